#include "HihatProcessor.h"
#include "HihatSetup.h"
#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

using ambrelo::test::hihatModulesOff;
using ambrelo::test::hihatModulesOn;

TEST (HihatLatency, LookbackTamerLimiterAndSyncRange)
{
    struct { double sr; int block; int latency; int duckLead; } cases[] = {
        { 48000, 512, 1024 + 1024 + 96 + 336, 288 },     // 2480
        { 44100, 256, 1024 + 1024 + 88 + 309, 265 },     // 2445
        { 96000, 2048, 2048 + 2048 + 192 + 672, 576 },   // 4960: the tamer's frame doubles
        { 192000, 512, 1024 + 4096 + 384 + 1344, 1152 }, // 6848
        { 88200, 64, 1024 + 2048 + 176 + 617, 529 },
        { 48000, 1, 2480, 288 },
        { 48000, 8192, 8192 + 1024 + 96 + 336, 288 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sr) + " Hz / " + std::to_string (c.block));
        EXPECT_EQ (HihatProcessor::latencyFor (c.sr, c.block), c.latency);
        HihatProcessor hihat;
        hihat.prepareToPlay (c.sr, c.block);
        EXPECT_EQ (hihat.getLatencySamples(), c.latency);
        EXPECT_EQ (hihat.duckLead, c.duckLead);
        EXPECT_EQ (hihat.tamerLatency, hihat.nevada.fftSize);
    }
    EXPECT_EQ (HihatProcessor::latencyFor (48000, 512), 2480);
    EXPECT_EQ (HihatProcessor::latencyFor (44100, 256), 2445);
    EXPECT_EQ (HihatProcessor::latencyFor (96000, 2048), 4960);
}

// With every switch off the chain only delays: an impulse comes out whole, exactly one latency
// late, on both channels and on a mono track.
TEST (HihatLatency, WithEveryModuleOffAnImpulseComesOutExactlyOneLatencyLater)
{
    struct { double sr; int block; int channels; } cases[] = {
        { 48000, 512, 2 }, { 44100, 256, 2 }, { 96000, 2048, 2 }, { 192000, 512, 2 }, { 48000, 512, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sr) + " Hz, channels " + std::to_string (c.channels));
        HihatProcessor hihat;
        if (c.channels == 1)
        {
            auto layout = hihat.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (hihat.setBusesLayout (layout));
        }
        ambrelo::test::setPlain (hihat, hihatModulesOff);
        hihat.prepareToPlay (c.sr, c.block);
        const int latency = hihat.getLatencySamples();
        juce::MidiBuffer midi;
        int first[2] = { -1, -1 };
        float value[2] {};
        for (int pos = 0; pos < latency + 2 * c.block; pos += c.block)
        {
            juce::AudioBuffer<float> block (c.channels, c.block);
            block.clear();
            if (pos == 0)
            {
                block.setSample (0, 0, 1.0f);
                if (c.channels > 1)
                    block.setSample (1, 0, -0.5f);
            }
            hihat.processBlock (block, midi);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.block; ++i)
                    if (first[ch] < 0 && block.getSample (ch, i) != 0.0f)
                        first[ch] = pos + i, value[ch] = block.getSample (ch, i);
        }
        EXPECT_EQ (first[0], latency);
        EXPECT_NEAR (value[0], 1.0f, 1.0e-6f);
        if (c.channels > 1)
        {
            EXPECT_EQ (first[1], latency);
            EXPECT_EQ (value[1], -0.5f * value[0]);
        }
    }
}

TEST (HihatLatency, NoSwitchChangesTheReportedLatency)
{
    HihatProcessor hihat;
    for (const auto& [id, v] : hihatModulesOn)
    {
        ambrelo::test::setPlain (hihat, id, v);
        hihat.prepareToPlay (48000, 512);
        EXPECT_EQ (hihat.getLatencySamples(), 2480) << id;
    }
    ambrelo::test::setPlain (hihat, hihatModulesOff);
    hihat.prepareToPlay (48000, 512);
    EXPECT_EQ (hihat.getLatencySamples(), 2480);
}
