#include "TomProcessor.h"
#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

namespace
{
// Every switch off and every stage without a switch at rest. The low cut has no switch.
constexpr std::pair<const char*, float> tomModulesOff[] = {
    { "eqOn", 0 }, { "gateOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 },
    { "syncOn", 0 }, { "limOn", 0 }, { "nevadaOn", 0 }, { "stickOn", 0 }, { "ameOn", 0 },
    { "bleed", 0 }, { "slam", 0 }, { "orgasm", 0 }, { "input", 0 },
};

constexpr std::pair<const char*, float> tomModulesOn[] = {
    { "eqOn", 1 }, { "gateOn", 1 }, { "dynOn", 1 }, { "transOn", 1 }, { "revOn", 1 }, { "satOn", 1 },
    { "syncOn", 1 }, { "limOn", 1 }, { "nevadaOn", 1 }, { "stickOn", 1 }, { "ameOn", 1 },
    { "kanava", 100 }, { "revVolume", 100 }, { "mix", 70 }, { "orgasm", 80 }, { "tomType", 2 },
};
} // namespace

TEST (TomLatency, FollowsRateAndBlockSize)
{
    struct { double sr; int block; int latency; } cases[] = {
        { 48000, 512, 240 + 256 + 240 + 1024 + 96 },   // 1856
        { 44100, 256, 220 + 256 + 220 + 1024 + 88 },   // 1808
        { 96000, 2048, 480 + 256 + 480 + 2048 + 192 }, // 3456
        { 192000, 512, 960 + 256 + 960 + 1024 + 384 },
        { 48000, 1, 1856 },
        { 192000, 8192, 960 + 256 + 960 + 8192 + 384 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sr) + " Hz / " + std::to_string (c.block));
        EXPECT_EQ (TomProcessor::latencyFor (c.sr, c.block), c.latency);
        TomProcessor tom;
        tom.prepareToPlay (c.sr, c.block);
        EXPECT_EQ (tom.getLatencySamples(), c.latency);
    }
}

// The low cut always runs, so the impulse comes out as its response: the first sample that is not
// silent is exactly one latency late, on both sides, and the right side is the left's scaled copy.
TEST (TomLatency, WithEveryModuleOffAnImpulseStartsExactlyOneLatencyLater)
{
    struct { double sr; int block; } cases[] = { { 48000, 512 }, { 44100, 256 }, { 96000, 2048 }, { 192000, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        TomProcessor tom;
        ambrelo::test::setPlain (tom, tomModulesOff);
        tom.prepareToPlay (c.sr, c.block);
        const int latency = tom.getLatencySamples();
        juce::MidiBuffer midi;
        int first[2] = { -1, -1 };
        float firstValue[2] {};
        for (int pos = 0; pos < latency + 2 * c.block; pos += c.block)
        {
            juce::AudioBuffer<float> block (2, c.block);
            block.clear();
            if (pos == 0)
                block.setSample (0, 0, 1.0f), block.setSample (1, 0, -0.5f);
            tom.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                    if (first[ch] < 0 && block.getSample (ch, i) != 0.0f)
                        first[ch] = pos + i, firstValue[ch] = block.getSample (ch, i);
        }
        EXPECT_EQ (first[0], latency);
        EXPECT_EQ (first[1], latency);
        EXPECT_GT (firstValue[0], 0.9f); // b0 of the two low-cut sections
        EXPECT_NEAR (firstValue[1], -0.5f * firstValue[0], 1.0e-6f);
    }
}

TEST (TomLatency, NoSwitchChangesTheReportedLatency)
{
    TomProcessor tom;
    for (const auto& [id, v] : tomModulesOn)
    {
        ambrelo::test::setPlain (tom, id, v);
        tom.prepareToPlay (48000, 512);
        EXPECT_EQ (tom.getLatencySamples(), 1856) << id;
    }
    ambrelo::test::setPlain (tom, tomModulesOff);
    tom.prepareToPlay (48000, 512);
    EXPECT_EQ (tom.getLatencySamples(), 1856);
}

// The Tom's own room response loads with its fade-in and band: the chamber is in after preparation.
TEST (TomLatency, PreparationLoadsTheChamber)
{
    TomProcessor tom;
    tom.prepareToPlay (48000, 512);
    EXPECT_TRUE (tom.chamber.loaded);
    EXPECT_TRUE (tom.chamber.wetLimited);
    EXPECT_GE (tom.chamber.convolution.getCurrentIRSize(), 1000);
}
