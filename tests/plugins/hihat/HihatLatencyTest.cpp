/*
 * Checks the delay reported to the host against sums worked out by hand, then against the delay an
 * impulse really takes. Both must agree, and no module switch may move the figure. The shared
 * helpers prepare the processor and run the audio.
 */
#include "HihatProcessor.h"
#include "HihatSetup.h"
#include "support/LatencyChecks.h"

#include <gtest/gtest.h>

using ambrelo::test::hihatModulesOff;
using ambrelo::test::hihatModulesOn;

TEST (HihatLatency, LookbackTamerLimiterAndSyncRange)
{
    // The first term is the block size but at least 1024, the second the tamer's frame, which
    // grows with the rate. The last two are 2 ms and 7 ms rounded to whole samples: at 44100 Hz,
    // 88.2 gives 88 and 308.7 gives 309. duckLead is 6 ms, rounded likewise.
    struct { double sr; int block; int latency; int duckLead; } cases[] = {
        { 48000, 512, 1024 + 1024 + 96 + 336, 288 },     // 2480
        { 44100, 256, 1024 + 1024 + 88 + 309, 265 },     // 2445
        { 96000, 2048, 2048 + 2048 + 192 + 672, 576 },   // 4960: the tamer's frame doubles
        { 192000, 512, 1024 + 4096 + 384 + 1344, 1152 }, // 6848
        { 88200, 64, 1024 + 2048 + 176 + 617, 529 },
        { 48000, 1, 2480, 288 },
        { 48000, 8192, 8192 + 1024 + 96 + 336, 288 },
    };
    ambrelo::test::expectLatencies<HihatProcessor> (cases, [] (HihatProcessor& hihat, const auto& c) {
        EXPECT_EQ (hihat.duckLead, c.duckLead);
        EXPECT_EQ (hihat.tamerLatency, hihat.nevada.fftSize);
    });
    // The static function must give the same sums without a prepared instance.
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
            // The bus layout is changed before prepareToPlay, so that the preparation already sees
            // one channel.
            auto layout = hihat.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (hihat.setBusesLayout (layout));
        }
        ambrelo::test::setPlain (hihat, hihatModulesOff);
        hihat.prepareToPlay (c.sr, c.block);
        const int latency = hihat.getLatencySamples();
        const auto first = ambrelo::test::firstSoundOfAnImpulse (hihat, c.channels, c.block);
        EXPECT_EQ (first.at[0], latency);
        EXPECT_NEAR (first.value[0], 1.0f, 1.0e-6f);
        if (c.channels > 1)
        {
            EXPECT_EQ (first.at[1], latency);
            // The right channel carries the impulse at -0.5, so swapped or mixed channels would
            // show. Scaling by -0.5 is exact in floating point, hence the strict comparison.
            EXPECT_EQ (first.value[1], -0.5f * first.value[0]);
        }
    }
}

TEST (HihatLatency, NoSwitchChangesTheReportedLatency)
{
    HihatProcessor hihat;
    // 2480 is the table's sum for 48 kHz and blocks of 512.
    ambrelo::test::expectNoSwitchMovesTheLatency (hihat, hihatModulesOn, hihatModulesOff, 2480);
}
