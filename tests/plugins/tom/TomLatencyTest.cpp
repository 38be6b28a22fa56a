#include "TomProcessor.h"
#include "support/LatencyChecks.h"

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
    const ambrelo::test::LatencyCase cases[] = {
        { 48000, 512, 240 + 256 + 240 + 1024 + 96 },   // 1856
        { 44100, 256, 220 + 256 + 220 + 1024 + 88 },   // 1808
        { 96000, 2048, 480 + 256 + 480 + 2048 + 192 }, // 3456
        { 192000, 512, 960 + 256 + 960 + 1024 + 384 },
        { 48000, 1, 1856 },
        { 192000, 8192, 960 + 256 + 960 + 8192 + 384 },
    };
    ambrelo::test::expectLatencies<TomProcessor> (cases);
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
        const auto first = ambrelo::test::firstSoundOfAnImpulse (tom, 2, c.block);
        EXPECT_EQ (first.at[0], latency);
        EXPECT_EQ (first.at[1], latency);
        EXPECT_GT (first.value[0], 0.9f); // b0 of the two low-cut sections
        EXPECT_NEAR (first.value[1], -0.5f * first.value[0], 1.0e-6f);
    }
}

TEST (TomLatency, NoSwitchChangesTheReportedLatency)
{
    TomProcessor tom;
    ambrelo::test::expectNoSwitchMovesTheLatency (tom, tomModulesOn, tomModulesOff, 1856);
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
