#include "blocks/ResonanceTamer.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using ambrelo::ResonanceTamer;
using namespace ambrelo::test;

/** Runs the tamer over a stereo signal in place, sample by sample as the chain does. */
void run (ResonanceTamer& t, std::vector<float>& l, std::vector<float>& r, int m = 2)
{
    float* ch[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        t.processSample (ch, m, i);
}

std::vector<float> plus (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

/** A sine on the centre of a bin of the 1024-point frame at 48 kHz (bin k sits at k * 46.875 Hz). */
double binCentre (double hz)
{
    return std::round (hz / 46.875) * 46.875;
}

/** Decaying noise bursts every 250 ms: broadband hits with no ringing partial. */
std::vector<float> noiseHits (int n, double sr, float level)
{
    auto x = whiteNoise (n, level, 5);
    const int period = (int) (0.25 * sr);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] *= (float) std::exp (-(i % period) / (0.03 * sr));
    return x;
}
} // namespace

TEST (ResonanceTamer, FrameSizeAndLatencyFollowTheRate)
{
    struct { double sr; int n; } cases[] = {
        { 44100, 1024 }, { 48000, 1024 }, { 88200, 2048 }, { 96000, 2048 }, { 176400, 4096 }, { 192000, 4096 },
        { 0, 1024 }, { -1, 1024 },
    };
    ResonanceTamer fresh;
    EXPECT_EQ (fresh.fftSize, 1024); // unprepared
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        ResonanceTamer t;
        t.prepare (c.sr);
        EXPECT_EQ (t.fftSize, c.n);
        EXPECT_EQ (t.hop, c.n / 4);
        EXPECT_EQ (t.numBins, c.n / 2 + 1);
        EXPECT_EQ (t.sampleRate, c.sr > 0 ? c.sr : 48000.0);
    }
}

// At amount 0 the block is a plain delay of one frame: silence first, then the input, on each
// channel apart; a mono call leaves the second channel alone.
TEST (ResonanceTamer, AtAmountZeroTheOutputIsTheInputOneFrameLate)
{
    for (double sr : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        ResonanceTamer t;
        t.prepare (sr);
        t.amount = 0.0f;
        const int n = 6 * t.fftSize + 77;
        const auto left = plus (cymbal (n, 0.3f, 1), sine (n, sr, 5000.0, 0.4f));
        const auto right = whiteNoise (n, 0.5f, 2);
        auto l = left, r = right;
        run (t, l, r);
        const int latency = t.fftSize;
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (l[(size_t) i], 0.0f) << i;
        for (int i = latency; i < n; ++i)
        {
            ASSERT_NEAR (l[(size_t) i], left[(size_t) (i - latency)], 2.0e-6f) << i;
            ASSERT_NEAR (r[(size_t) i], right[(size_t) (i - latency)], 2.0e-6f) << i;
        }

        // Mono: channel 0 delayed the same way, channel 1 untouched.
        t.reset();
        l = left, r = right;
        run (t, l, r, 1);
        EXPECT_EQ (r, right);
        for (int i = latency; i < n; ++i)
            ASSERT_NEAR (l[(size_t) i], left[(size_t) (i - latency)], 2.0e-6f) << i;
    }
}

// A steady partial standing well above a cymbal's noise floor where cymbals ring is pressed by
// the amount's ceiling (4 + 14 amount dB) within a few hundred milliseconds; below 800 Hz it is
// left alone.
TEST (ResonanceTamer, PressesASteadyResonanceByTheCeilingOfItsAmount)
{
    constexpr double sr = 48000.0;
    const int n = (int) (1.5 * sr);
    const auto floor = whiteNoise (n, 0.01f, 3);
    struct { double hz; float amount; float expectDb; } cases[] = {
        { binCentre (5000.0), 1.0f, -18.0f },
        { binCentre (5000.0), 0.3f, -8.2f },
        { binCentre (2500.0), 0.5f, -11.0f },
        { binCentre (500.0), 1.0f, 0.0f },  // weight 0
        { 5010.0, 1.0f, -18.0f },           // between two bins
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        SCOPED_TRACE (c.amount);
        ResonanceTamer t;
        t.prepare (sr);
        t.amount = c.amount;
        const auto tone = sine (n, sr, c.hz, 0.3f);
        auto l = plus (tone, floor), r = l;
        run (t, l, r);
        // Settled from 0.6 s on (the excess is smoothed over 100 ms); the input is one frame earlier.
        const int from = (int) (0.6 * sr);
        const float in = toneLevel (plus (tone, floor), sr, c.hz, from - t.fftSize);
        const float out = toneLevel (l, sr, c.hz, from);
        EXPECT_NEAR (toDb (out / in), c.expectDb, 1.0f);
        EXPECT_GE (toDb (out / in), -18.0f - 0.5f); // never past the ceiling
        EXPECT_TRUE (allFinite (l));
    }
}

// Broadband hits have no narrow peak: they pass at their level, at the default and at full strength.
TEST (ResonanceTamer, LetsBroadbandHitsPass)
{
    constexpr double sr = 48000.0;
    const int n = (int) (2.0 * sr);
    const auto hits = noiseHits (n, sr, 0.5f);
    for (float amount : { 0.3f, 1.0f })
    {
        SCOPED_TRACE (amount);
        ResonanceTamer t;
        t.prepare (sr);
        t.amount = amount;
        auto l = hits, r = whiteNoise (n, 0.2f, 9);
        run (t, l, r);
        const float inRms = rms (hits, 0, n - t.fftSize);
        const float outRms = rms (l, t.fftSize, n);
        EXPECT_NEAR (toDb (outRms / inRms), 0.0f, 0.5f);
    }
}

// The reduction fades once the resonance stops ringing, and a bin without
// reduction has a gain of exactly 1.
TEST (ResonanceTamer, ReleasesWhenTheRingingStopsAndLeavesUnreducedBinsAtExactlyOne)
{
    constexpr double sr = 48000.0;
    const int n = (int) sr;
    const double hz = binCentre (6000.0);
    ResonanceTamer t;
    t.prepare (sr);
    t.amount = 0.6f;
    auto l = plus (sine (n, sr, hz, 0.3f), whiteNoise (n, 0.01f, 4)), r = l;
    run (t, l, r);
    const int k = (int) std::round (hz / 46.875);
    EXPECT_GT (t.smoothedReduction[(size_t) k], 10.0f);

    // The level falls at 60 ms per neper of power from 50 dB above the floor, then the excess
    // and the reduction follow: two seconds are plenty.
    auto quiet = whiteNoise (2 * n, 0.01f, 6), quietR = quiet;
    run (t, quiet, quietR);
    EXPECT_LT (t.smoothedReduction[(size_t) k], 0.5f);
    int unreduced = 0;
    for (int b = 0; b < t.numBins; ++b)
    {
        const float s = t.smoothedReduction[(size_t) b];
        if (s <= 1.0e-4f)
        {
            ++unreduced;
            ASSERT_EQ (t.binGain[(size_t) b], 1.0f) << b;
        }
        else
        {
            ASSERT_NEAR (t.binGain[(size_t) b], std::pow (10.0f, -s / 20.0f), 1.0e-6f) << b;
        }
    }
    EXPECT_GE (unreduced, 17); // at least every bin up to 800 Hz, where the weight is 0
}

// A NaN or an infinity enters the analysis as silence: the output is that of the same input with
// a 0 there, sample for sample, and the smoothed spectra stay finite.
TEST (ResonanceTamer, NonFiniteInputNeverEntersTheAnalysis)
{
    constexpr double sr = 48000.0;
    const int n = 8 * 1024;
    const auto base = plus (cymbal (n, 0.3f, 7), sine (n, sr, 5000.0, 0.3f));
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        ResonanceTamer a, b;
        a.prepare (sr);
        b.prepare (sr);
        a.amount = b.amount = 1.0f;
        auto la = base, ra = base, lb = base, rb = base;
        la[3000] = ra[3001] = bad;
        lb[3000] = rb[3001] = 0.0f;
        run (a, la, ra);
        run (b, lb, rb);
        EXPECT_EQ (la, lb);
        EXPECT_EQ (ra, rb);
        EXPECT_TRUE (allFinite (la) && allFinite (ra));
        for (int k = 0; k < a.numBins; ++k)
            ASSERT_TRUE (std::isfinite (a.smoothedPower[(size_t) k]) && std::isfinite (a.smoothedExcess[(size_t) k])
                         && std::isfinite (a.smoothedReduction[(size_t) k])) << k;
    }
}

TEST (ResonanceTamer, AllocatesNothingAfterPreparation)
{
    for (double sr : { 48000.0, 192000.0 })
    {
        ResonanceTamer t;
        t.prepare (sr);
        t.amount = 1.0f;
        auto l = cymbal (3 * 4096, 0.3f, 8), r = l;
        AllocationCounter counter;
        run (t, l, r);
        t.reset();
        run (t, l, r, 1);
        EXPECT_EQ (counter.total(), 0) << sr;
    }
}

// A second preparation at another rate leaves nothing of the last run: the output matches a fresh
// instance's.
TEST (ResonanceTamer, PreparingAgainStartsFromRest)
{
    const auto x = cymbal (20000, 0.3f, 10);
    ResonanceTamer used, fresh;
    used.prepare (96000.0);
    used.amount = fresh.amount = 1.0f;
    auto l = x, r = x;
    run (used, l, r);
    used.prepare (48000.0);
    fresh.prepare (48000.0);
    auto la = x, ra = x, lb = x, rb = x;
    run (used, la, ra);
    run (fresh, lb, rb);
    EXPECT_EQ (la, lb);
    EXPECT_EQ (ra, rb);
}
