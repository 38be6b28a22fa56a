#include "blocks/LoudLimiter.h"
#include "dsp/EnvFollower.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

/** Loud at a depth in dB, as the processor sets it. */
void setDepth (LoudLimiter& loud, float depthDb)
{
    loud.ceilingFactor = std::pow (10.0f, -depthDb / 20.0f);
    loud.makeup = std::pow (10.0f, depthDb / 20.0f);
}

struct Stereo
{
    std::vector<float> l, r;
};

Stereo run (LoudLimiter& loud, const std::vector<float>& left, const std::vector<float>& right, float engage)
{
    Stereo out { left, right };
    float* ch[2] = { out.l.data(), out.r.data() };
    for (int i = 0; i < (int) out.l.size(); ++i)
        loud.process (ch, 2, i, engage);
    return out;
}
} // namespace

TEST (LoudLimiter, LookAheadAndBandTimesFollowTheRate)
{
    struct Case
    {
        double sr;
        int lookahead;
    };
    for (const auto& c : { Case { 44100.0, 88 }, Case { 48000.0, 96 }, Case { 96000.0, 192 }, Case { 192000.0, 384 } })
    {
        SCOPED_TRACE (c.sr);
        LoudLimiter loud;
        loud.prepare (c.sr, 512, 2);
        EXPECT_EQ (loud.lookahead(), c.lookahead);
        EXPECT_EQ (loud.inputDelay[0].delay, c.lookahead);
        const float release[3] = { 120.0f, 40.0f, 20.0f };
        for (int b = 0; b < 3; ++b)
        {
            EXPECT_EQ (loud.bands[(size_t) b].lookahead(), c.lookahead);
            EXPECT_FLOAT_EQ (loud.bands[(size_t) b].releaseCoef, EnvFollower::coefficient (release[b], c.sr));
            EXPECT_FLOAT_EQ (loud.bands[(size_t) b].attackCoef, (float) std::exp (-1.0 / (0.0005 * c.sr)));
        }
    }
}

// Engage 0: exactly the input, one look-ahead late.
TEST (LoudLimiter, DisengagedIsTheInputDelayedByTheLookAhead)
{
    LoudLimiter loud;
    loud.prepare (48000.0, 512, 2);
    setDepth (loud, 8.0f);
    const auto left = whiteNoise (4800, 0.9f, 1), right = whiteNoise (4800, 0.9f, 2);
    const auto out = run (loud, left, right, 0.0f);
    for (int i = 0; i < 4800; ++i)
    {
        ASSERT_EQ (out.l[(size_t) i], i < 96 ? 0.0f : left[(size_t) (i - 96)]) << i;
        ASSERT_EQ (out.r[(size_t) i], i < 96 ? 0.0f : right[(size_t) (i - 96)]) << i;
    }
}

// Loud 0 % engaged: no limiting and unity make-up, only the crossovers' phase, the DC blocker and
// the look-ahead; the bands sum flat.
TEST (LoudLimiter, AtZeroDepthTheBandsSumFlat)
{
    const double sr = 48000.0;
    LoudLimiter loud;
    loud.prepare (sr, 512, 2);
    const auto in = whiteNoise (9600, 0.5f, 4);
    const auto out = run (loud, in, in, 1.0f);

    juce::dsp::LinkwitzRileyFilter<float> low, high;
    for (auto* f : { &low, &high })
        f->prepare ({ sr, 512, 1 });
    low.setCutoffFrequency (150.0f);
    high.setCutoffFrequency (3000.0f);
    DelayLine delay;
    delay.setSize (96);
    const float dcCoef = (float) (1.0 - juce::MathConstants<double>::twoPi * 8.0 / sr);
    float dcIn = 0.0f, dcOut = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        float a = 0.0f, rest = 0.0f, b = 0.0f, c = 0.0f;
        low.processSample (0, in[i], a, rest);
        high.processSample (0, rest, b, c);
        const float s = delay.process (a + b + c);
        const float y = s - dcIn + dcOut * dcCoef;
        dcIn = s;
        dcOut = y;
        worst = std::max (worst, std::abs (out.l[i] - y));
    }
    // Only the final clamp to a ceiling that decayed for one look-ahead of its 2 s release differs.
    EXPECT_LT (worst, 2.0e-3f);
    EXPECT_GT (loud.grMeterDb.load(), -0.05f);
}

// Loud 100 %: a steady tone is held at its own peak envelope (limited by 8 dB, raised by 8 dB),
// while quieter material under a recent loud peak comes out 8 dB louder.
TEST (LoudLimiter, FullDepthRaisesWhatIsUnderTheCeilingAndHoldsPeaks)
{
    const double sr = 48000.0;
    LoudLimiter loud;
    loud.prepare (sr, 512, 2);
    setDepth (loud, 8.0f);
    const int n = (int) (0.5 * sr);
    auto in = sine (n, sr, 1000.0, 0.8f);
    const auto quiet = sine (n, sr, 1000.0, 0.1f);
    in.insert (in.end(), quiet.begin(), quiet.end());
    const auto out = run (loud, in, in, 1.0f);

    const int loudTail = (int) (0.3 * sr);
    EXPECT_NEAR (toDb (peak (out.l, loudTail, n)), toDb (0.8f), 0.6f);
    const int quietTail = n + (int) (0.2 * sr);
    EXPECT_NEAR (toDb (rms (out.l, quietTail, 2 * n)) - toDb (rms (quiet, (int) (0.2 * sr), n)), 8.0f, 0.5f);
}

TEST (LoudLimiter, FullScaleNoiseStaysBoundedAndSilenceKeepsTheCeilingFloor)
{
    LoudLimiter loud;
    loud.prepare (44100.0, 512, 2);
    setDepth (loud, 8.0f);
    const auto noise = whiteNoise (44100, 1.0f, 9);
    const auto out = run (loud, noise, noise, 1.0f);
    // Each band is held to its own peak envelope; three bands of full-scale noise stay near it.
    EXPECT_LT (peak (out.l, 0, (int) out.l.size()), 3.5f);
    EXPECT_TRUE (allFinite (out.l));

    loud.reset();
    const std::vector<float> silence (4410, 0.0f);
    const auto quiet = run (loud, silence, silence, 1.0f);
    for (const auto& b : loud.bands)
        EXPECT_EQ (b.ceiling, 0.001f);
    EXPECT_EQ (peak (quiet.l, 0, 4410), 0.0f);
}

TEST (LoudLimiter, MonoRunsChannelZeroAloneWithoutAllocating)
{
    LoudLimiter loud;
    loud.prepare (48000.0, 512, 2);
    setDepth (loud, 4.0f);
    auto x = makeHitTrain ({ .seconds = 0.5 }).left;
    float* ch[2] = { x.data(), nullptr };
    AllocationCounter counter;
    for (int i = 0; i < (int) x.size(); ++i)
        loud.process (ch, 1, i, 0.5f);
    EXPECT_EQ (counter.total(), 0);
    EXPECT_TRUE (allFinite (x));
}
} // namespace ambrelo
