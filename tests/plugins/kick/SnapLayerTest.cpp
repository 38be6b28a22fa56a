/*
 * Checks the snap layer's level, its noise burst on each kick and its decay time. runSnap passes a
 * kick track through one layer, keeps what was added to either side, counts the sounding samples
 * and finally takes the next number from the layer's generator. randomAfter replays the same seed,
 * so comparing the two numbers shows whether the layer drew as often as it sounded.
 */
#include "KickTrack.h"
#include "layers/ClickLayer.h"
#include "layers/SnapLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
namespace
{
struct SnapRun
{
    std::vector<float> left, right;
    /** Samples on which the snap sounded (and so drew a random number). */
    int sounding = 0;
    /** The layer's next random number after the run. */
    int nextRandom = 0;
};

SnapRun runSnap (const test::KickTrack& t, float snap, float tightMs)
{
    SnapLayer layer;
    layer.prepare (48000.0);
    auto out = t;
    SnapRun r;
    test::runChunks (out.left, out.right, 512, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         layer.update (snap, tightMs, false);
                         for (int i = 0; i < n; ++i)
                         {
                             layer.detect (ch, numChannels, i);
                             layer.process (ch, numChannels, i);
                             // Counted once per sample whatever the number of channels, to match
                             // one random number shared by both sides.
                             r.sounding += (layer.amount > 0.0f && layer.envelope >= SnapLayer::silentEnvelope) ? 1 : 0;
                         }
                         layer.snapToZero();
                     });
    r.left.resize ((size_t) t.size());
    r.right.resize ((size_t) t.size());
    for (int i = 0; i < t.size(); ++i)
    {
        r.left[(size_t) i] = out.left[(size_t) i] - t.left[(size_t) i];
        r.right[(size_t) i] = out.right[(size_t) i] - t.right[(size_t) i];
    }
    // Taken last, because drawing it advances the generator.
    r.nextRandom = layer.noise.nextInt();
    return r;
}

int randomAfter (int draws)
{
    juce::Random fresh (SnapLayer::noiseSeed);
    // Each nextFloat moves the generator on one step, so a draw too many or too few in the layer
    // shows up as a different nextInt.
    for (int k = 0; k < draws; ++k)
        fresh.nextFloat();
    return fresh.nextInt();
}
} // namespace

TEST (SnapLayer, Level)
{
    // The values fit 0.33 * (snap / 100)^1.3, so 50 gives about 0.134; below 0 and above 100 the
    // level stays at the ends.
    const std::pair<float, float> cases[] = { { -5.0f, 0.0f }, { 0.0f, 0.0f }, { 50.0f, 0.33f * std::pow (0.5f, 1.3f) }, { 100.0f, 0.33f }, { 130.0f, 0.33f } };
    for (const auto& [snap, level] : cases)
        EXPECT_NEAR (SnapLayer::amountFor (snap), level, 1.0e-6f) << snap;
}

TEST (SnapLayer, MonoBurstOnEveryKickDrawingNoiseOnlyWhileItSounds)
{
    const auto t = test::makeKickTrack();
    const auto r = runSnap (t, 80.0f, 20.0f);
    // The same snap on both sides.
    for (int i = 0; i < t.size(); ++i)
        ASSERT_NEAR (r.left[(size_t) i], r.right[(size_t) i], 1.0e-6f) << i;
    for (const int onset : t.kickOnsets)
    {
        EXPECT_GT (test::rms (r.left, onset, onset + test::ms (20.0)), 0.005f);
        // Exactly zero, not merely quiet: by 150 ms the burst must have stopped, and with kicks
        // 500 ms apart the window ends where the next one begins.
        EXPECT_EQ (test::peak (r.left, onset + test::ms (150.0), onset + test::ms (500.0)), 0.0f);
    }
    ASSERT_GT (r.sounding, 0);
    EXPECT_LT (r.sounding, t.size() / 4);
    EXPECT_EQ (r.nextRandom, randomAfter (r.sounding));

    // Every instance starts from the same noise.
    EXPECT_EQ (runSnap (t, 80.0f, 20.0f).left, r.left);
}

TEST (SnapLayer, ZeroSnapAddsNothingAndDrawsNoNoise)
{
    const auto r = runSnap (test::makeKickTrack(), 0.0f, 20.0f);
    EXPECT_EQ (test::peak (r.left, 0, (int) r.left.size()), 0.0f);
    EXPECT_EQ (r.sounding, 0);
    EXPECT_EQ (r.nextRandom, randomAfter (0));
}

TEST (SnapLayer, DecaysWithTheClicksTightTime)
{
    for (const float tight : { 1.0f, 10.0f, 40.0f })
    {
        SnapLayer snap;
        ClickLayer click;
        snap.prepare (48000.0);
        click.prepare (48000.0, 90.0);
        snap.update (50.0f, tight, false);
        click.update (50.0f, tight, 0.0f, 2500.0, 200.0, false);
        EXPECT_EQ (snap.decayCoef, click.voice.decayCoef) << tight;
    }
    // And it shows: the burst of a tight 40 ms lasts about four times one of 10 ms.
    const auto t = test::makeKickTrack();
    const int shortBurst = runSnap (t, 80.0f, 10.0f).sounding;
    const int longBurst = runSnap (t, 80.0f, 40.0f).sounding;
    // An exponential decay reaches a fixed floor in a time proportional to its time constant, so
    // 40 ms against 10 ms gives 4; the tolerance allows 3.6 to 4.4.
    EXPECT_NEAR ((double) longBurst / shortBurst, 4.0, 0.4);
}
} // namespace ambrelo
