/*
 * Checks that the latency KickProcessor reports follows sample rate and block size, stays put when
 * modules are switched, and equals the delay an impulse really takes through processBlock.
 */
#include "KickProcessor.h"
#include "KickSetup.h"
#include "support/LatencyChecks.h"

#include <gtest/gtest.h>

TEST (KickLatency, FollowsRateAndBlockSize)
{
    // The second term is the larger of 1024 and the block size, 256 is fixed, and the rest grow
    // with the rate. A block of 1 at 48000 Hz therefore still gives 288 + 1024 + 240 + 96 + 256 =
    // 1904.
    const ambrelo::test::LatencyCase cases[] = {
        { 48000, 512, 288 + 1024 + 240 + 96 + 256 },
        { 44100, 256, 265 + 1024 + 220 + 88 + 256 },
        { 96000, 2048, 576 + 2048 + 480 + 192 + 256 },
        { 48000, 1, 1904 },
        { 48000, 1025, 288 + 1025 + 240 + 96 + 256 }, // blocks above 1024 raise the look-back
        { 192000, 8192, 1152 + 8192 + 960 + 384 + 256 },
    };
    ambrelo::test::expectLatencies<KickProcessor> (cases);
}

TEST (KickLatency, WithEveryModuleOffAnImpulseComesOutExactlyOneLatencyLater)
{
    struct { double sr; int block; } cases[] = { { 48000, 512 }, { 44100, 256 }, { 96000, 2048 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        KickProcessor kick;
        ambrelo::test::setPlain (kick, ambrelo::test::allModulesOff);
        kick.prepareToPlay (c.sr, c.block);
        const int latency = kick.getLatencySamples();
        juce::MidiBuffer midi;
        int found = -1;
        for (int pos = 0; pos < latency + 2 * c.block; pos += c.block)
        {
            juce::AudioBuffer<float> block (2, c.block);
            block.clear();
            if (pos == 0)
                block.setSample (0, 0, 1.0f), block.setSample (1, 0, -0.5f);
            kick.processBlock (block, midi);
            for (int i = 0; i < c.block; ++i)
                if (block.getSample (0, i) != 0.0f)
                {
                    // Fails on a second nonzero left sample, so the impulse may not smear or
                    // repeat. At 48000 Hz with blocks of 512, latency 1904 puts it at i = 368 of
                    // the block starting at 1536.
                    EXPECT_EQ (found, -1);
                    found = pos + i;
                    EXPECT_EQ (block.getSample (0, i), 1.0f);
                    EXPECT_EQ (block.getSample (1, i), -0.5f);
                }
        }
        EXPECT_EQ (found, latency);
    }
}

TEST (KickLatency, NoSwitchChangesTheReportedLatency)
{
    KickProcessor kick;
    ambrelo::test::expectNoSwitchMovesTheLatency (kick, ambrelo::test::allModulesOn, ambrelo::test::allModulesOff, 1904);
}
