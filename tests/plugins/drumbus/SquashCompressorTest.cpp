#include "blocks/SquashCompressor.h"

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

void setUp (SquashCompressor& s, double sr, float amountDb, float ratio, int mode)
{
    s.prepare (sr, 512);
    s.setMode (mode);
    s.setTimes (0.5f, 30.0f);
    s.amountDb = amountDb;
    s.ratio = ratio;
}

/** Runs a stereo signal (the same on both sides) through the compressor; returns the left output. */
std::vector<float> run (SquashCompressor& s, const std::vector<float>& in)
{
    std::vector<float> l = in, r = in;
    float* ch[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        s.process (ch, 2, i);
    return l;
}

std::vector<float> mixOf (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> m (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        m[i] = a[i] + b[i];
    return m;
}
} // namespace

// The gain law: overshoot O = F - (S - amount / k) with k = 1 - 1 / ratio; hard knee k·max(O, 0),
// soft knee quadratic inside ±knee/2; capped at amount + 6; nothing while S is at -60 dB or below.
TEST (SquashCompressor, GainReductionFollowsTheLaw)
{
    struct Case
    {
        int mode;
        float amount, ratio, fastDb, slowDb, expected;
    };
    const float k4 = 0.75f;
    const float k20 = 0.95f;
    const Case cases[] = {
        { 1, 6.0f, 4.0f, -20.0f, -20.0f, 6.0f },              // fast at slow: the amount, hard knee
        { 1, 6.0f, 4.0f, -18.0f, -20.0f, 6.0f + 2.0f * k4 },   // 2 dB above: more
        { 1, 6.0f, 4.0f, -10.0f, -20.0f, 12.0f },              // 10 dB above: capped at amount + 6
        { 1, 6.0f, 4.0f, -40.0f, -20.0f, 0.0f },               // well below: none
        { 1, 20.0f, 20.0f, 0.0f, -30.0f, 26.0f },              // capped at amount + 6
        { 1, 6.0f, 4.0f, 0.0f, -60.0f, 0.0f },                 // slow at -60 dB: idle
        { 1, 0.0f, 4.0f, 0.0f, -20.0f, 0.0f },                 // no amount
        // Soft knee 6 dB: O = -3 gives 0, O = +3 gives 3 k, O = 0 gives 1.5^2... = 9 k / 12.
        { 0, 6.0f, 4.0f, -20.0f - 6.0f / k4 - 3.0f, -20.0f, 0.0f },
        { 0, 6.0f, 4.0f, -20.0f - 6.0f / k4 + 3.0f, -20.0f, 3.0f * k4 },
        { 0, 6.0f, 4.0f, -20.0f - 6.0f / k4, -20.0f, 9.0f * k4 / 12.0f },
        { 2, 10.0f, 20.0f, -20.0f, -20.0f, 10.0f },           // Brit: a hard knee
        { 2, 10.0f, 20.0f, -20.0f - 10.0f / k20 + 1.0f, -20.0f, k20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " F " << c.fastDb << " S " << c.slowDb);
        SquashCompressor s;
        setUp (s, 48000.0, c.amount, c.ratio, c.mode);
        EXPECT_NEAR (s.gainReductionDb (c.fastDb, c.slowDb), c.expected, 1.0e-3f);
    }
}

// With no amount the stage is the crossover's two bands summed, the meter reads 0 and the
// envelopes keep their values.
TEST (SquashCompressor, WithoutAnAmountItIsTheCrossoverSum)
{
    SquashCompressor s;
    setUp (s, 48000.0, 0.0f, 4.0f, 1);
    s.fast.value = 0.25f;
    s.slow.value = 0.125f;
    const auto in = whiteNoise (4800, 0.5f, 3);
    const auto out = run (s, in);

    juce::dsp::LinkwitzRileyFilter<float> reference;
    reference.prepare ({ 48000.0, 512, 2 });
    reference.setCutoffFrequency (80.0f);
    for (size_t i = 0; i < in.size(); ++i)
    {
        float low = 0.0f, high = 0.0f;
        reference.processSample (0, in[i], low, high);
        ASSERT_FLOAT_EQ (out[i], low + high) << i;
    }
    EXPECT_EQ (s.grMeterDb.load(), 0.0f);
    EXPECT_EQ (s.fast.value, 0.25f);
    EXPECT_EQ (s.slow.value, 0.125f);
}

// A steady tone: the fast level meets the slow one, so a hard knee settles at the amount,
// whatever the absolute level.
TEST (SquashCompressor, SteadyToneSettlesAtTheAmountAtAnyLevel)
{
    for (const float level : { 0.5f, 0.05f })
        for (const double sr : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << level << " at " << sr);
            SquashCompressor s;
            setUp (s, sr, 6.0f, 4.0f, 1);
            const auto in = sine ((int) (3.0 * sr), sr, 1000.0, level);
            const auto out = run (s, in);
            EXPECT_NEAR (s.grMeterDb.load(), 6.0f, 0.3f);
            const int tail = (int) (2.5 * sr);
            EXPECT_NEAR (toDb (rms (out, tail, (int) out.size())) - toDb (rms (in, tail, (int) in.size())), -6.0f, 0.4f);
        }
}

// Below 80 Hz only the Sub share of the reduction applies.
TEST (SquashCompressor, SubShareSetsTheLowBandReduction)
{
    const double sr = 48000.0;
    const int n = (int) (3.0 * sr);
    const auto in = mixOf (sine (n, sr, 1000.0, 0.4f), sine (n, sr, 30.0, 0.4f));
    const int tail = (int) (2.0 * sr);
    for (const float sub : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (sub);
        SquashCompressor s;
        setUp (s, sr, 8.0f, 4.0f, 1);
        s.subAmount = sub;
        const auto out = run (s, in);
        const float gr = s.grMeterDb.load();
        EXPECT_NEAR (gr, 8.0f, 0.5f);
        EXPECT_NEAR (toDb (toneLevel (out, sr, 1000.0, tail) / 0.4f), -gr, 0.5f);
        EXPECT_NEAR (toDb (toneLevel (out, sr, 30.0, tail) / 0.4f), -gr * sub, 0.5f);
    }
}

TEST (SquashCompressor, ModesSetKneeAndTimingWithTheirFloors)
{
    const double sr = 48000.0;
    struct Case
    {
        int mode;
        float knee, attackMs, releaseMs, expectedAttack, expectedRelease;
    };
    const Case cases[] = {
        { -1, 6.0f, 10.0f, 100.0f, 10.0f, 100.0f },
        { 0, 6.0f, 0.5f, 30.0f, 0.5f, 30.0f },
        { 1, 0.0f, 30.0f, 800.0f, 30.0f, 800.0f },
        { 2, 0.0f, 0.5f, 30.0f, 0.25f, 18.0f },  // the Brit extremes, above both floors
        { 2, 0.0f, 0.1f, 5.0f, 0.1f, 5.0f },     // below them: 0.1 ms and 5 ms
        { 7, 0.0f, 10.0f, 100.0f, 5.0f, 60.0f }, // above 2 counts as Brit
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        SquashCompressor s;
        s.prepare (sr, 64);
        s.setTimes (c.attackMs, c.releaseMs);
        s.setMode (c.mode);
        EXPECT_EQ (s.kneeDb, c.knee);
        EXPECT_FLOAT_EQ (s.fast.attackCoef, EnvFollower::coefficient (c.expectedAttack, sr));
        EXPECT_FLOAT_EQ (s.fast.releaseCoef, EnvFollower::coefficient (c.expectedRelease, sr));
        EXPECT_EQ (s.attackMs, c.attackMs); // stored before the mode's factor
    }
}

TEST (SquashCompressor, ResetLeavesNothingOfTheLastRunAndProcessingAllocatesNothing)
{
    const auto in = makeHitTrain ({ .seconds = 1.0 }).left;
    SquashCompressor fresh;
    setUp (fresh, 48000.0, 10.0f, 8.0f, 2);
    SquashCompressor used;
    setUp (used, 48000.0, 10.0f, 8.0f, 2);
    std::vector<float> l = in, r = in;
    float* ch[2] = { l.data(), r.data() };
    {
        AllocationCounter counter;
        for (int i = 0; i < (int) l.size(); ++i)
            used.process (ch, 2, i);
        EXPECT_EQ (counter.total(), 0);
    }
    used.reset();
    EXPECT_EQ (run (used, in), run (fresh, in));
}
} // namespace ambrelo
