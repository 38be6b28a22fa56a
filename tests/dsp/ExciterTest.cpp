#include "dsp/CpuFeatures.h"
#include "dsp/Exciter.h"
#include "dsp/IirPairRun.h"

#include "support/AllocationCounter.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using ambrelo::Exciter;
using ambrelo::IirPair;
using namespace ambrelo::test;

constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** The three owners' bands. */
struct Band
{
    const char* owner;
    double lowHz, highHz;
};
constexpr Band tomBand { "tom", 2200.0, 7000.0 };
constexpr Band bands[] = { tomBand, { "snare", 1800.0, 6000.0 }, { "snare bottom", 3000.0, 9000.0 } };

void run (Exciter& exciter, std::vector<float>& l, std::vector<float>& r)
{
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        exciter.process (channels, 2, i);
}

/** What the exciter added to x. */
std::vector<float> added (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> d (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        d[i] = out[i] - in[i];
    return d;
}

std::vector<float> lowPassed (const std::vector<float>& x, double sr, float hz)
{
    IirPair a, b;
    a.setLowPass (sr, hz, 0.5412f);
    b.setLowPass (sr, hz, 1.3066f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = b.processSample (0, a.processSample (0, x[i]));
    return y;
}

bool sameDesign (const IirPair& actual, const IirPair& expected)
{
    const float* a = actual.coefficients->getRawCoefficients();
    const float* e = expected.coefficients->getRawCoefficients();
    for (int k = 0; k < 5; ++k)
        if (a[k] != e[k])
            return false;
    return true;
}

TEST (Exciter, AmountIsTheClampedPercentTimesFourPointEight)
{
    struct Case { float percent, amount; };
    for (auto c : { Case { 0.0f, 0.0f }, Case { 65.0f, 3.12f }, Case { 100.0f, 4.8f }, Case { 250.0f, 4.8f },
                    Case { -10.0f, 0.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
        EXPECT_FLOAT_EQ (Exciter::amountFor (c.percent), c.amount) << c.percent;
}

TEST (Exciter, PrepareClampsTheCornersToFractionsOfTheRate)
{
    // The owners' bands sit far below the clamps at every rate we run; the last two rows show
    // where 0.35, 0.4 and 0.45 times the rate take over.
    struct Case { double rate, lowHz, highHz; float low, high, postHigh, postLow; };
    for (auto c : { Case { 44100.0, 2200.0, 7000.0, 2200.0f, 7000.0f, 5950.0f, 14000.0f },
                    Case { 48000.0, 1800.0, 6000.0, 1800.0f, 6000.0f, 5100.0f, 14000.0f },
                    Case { 192000.0, 3000.0, 9000.0, 3000.0f, 9000.0f, 7650.0f, 14000.0f },
                    Case { 44100.0, 20000.0, 21000.0, 15435.0f, 17640.0f, 17640.0f, 14000.0f },
                    Case { 22050.0, 9000.0, 12000.0, 7717.5f, 8820.0f, 8820.0f, 9922.5f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, band " << c.lowHz << " .. " << c.highHz);
        Exciter ex;
        ex.amount = 1.0f;
        ex.active = true;
        ex.prepare (c.rate, c.lowHz, c.highHz);
        EXPECT_EQ (ex.amount, 1.0f);
        EXPECT_TRUE (ex.active);

        IirPair e[7];
        e[0].setHighPass (c.rate, c.low, 0.5412f);
        e[1].setHighPass (c.rate, c.low, 1.3066f);
        e[2].setLowPass (c.rate, c.high, 0.5412f);
        e[3].setLowPass (c.rate, c.high, 1.3066f);
        e[4].setHighPass (c.rate, c.postHigh, 0.5412f);
        e[5].setHighPass (c.rate, c.postHigh, 1.3066f);
        e[6].setLowPass (c.rate, c.postLow, 0.7071f);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (sameDesign (ex.bandFilters[(size_t) k], e[k])) << "band filter " << k;
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE (sameDesign (ex.postFilters[(size_t) k], e[4 + k])) << "post filter " << k;

        EXPECT_EQ (ex.envelope.attackCoef, 0.0f);
        EXPECT_EQ (ex.envelope.releaseCoef, ambrelo::EnvFollower::coefficient (300.0f, c.rate));
        EXPECT_FLOAT_EQ (ex.tanhHalf, (float) std::tanh (0.5));
        EXPECT_FLOAT_EQ (ex.slopeHalf, (float) (1.0 - std::tanh (0.5) * std::tanh (0.5)));
    }
}

TEST (Exciter, AmountZeroPassesBitForBitAndRestartsClean)
{
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 1.5 });
    const int half = hits.size() / 2;
    Exciter ex;
    ex.prepare (48000.0, tomBand.lowHz, tomBand.highHz);
    ex.amount = 4.8f;
    auto l = hits.left, r = hits.right;
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < half; ++i)
        ex.process (channels, 2, i);
    ASSERT_TRUE (ex.active);
    EXPECT_GT (ex.envelope.value, 0.0f);

    // The first frame at amount 0 clears the state; none of them touches the signal.
    ex.amount = 0.0f;
    for (int i = half; i < half + 4800; ++i)
    {
        ex.process (channels, 2, i);
        ASSERT_EQ (l[(size_t) i], hits.left[(size_t) i]) << i;
        ASSERT_EQ (r[(size_t) i], hits.right[(size_t) i]) << i;
        ASSERT_FALSE (ex.active);
        ASSERT_EQ (ex.envelope.value, 0.0f);
        ASSERT_EQ (ex.lastInput[0], 0.5f);
        ASSERT_EQ (ex.shaper[1].lastX, 0.5f);
    }

    // Back at a positive amount it sounds exactly as a freshly prepared one.
    Exciter fresh;
    fresh.prepare (48000.0, tomBand.lowHz, tomBand.highHz);
    fresh.amount = ex.amount = 2.4f;
    auto fl = hits.left, fr = hits.right;
    float* freshChannels[2] = { fl.data(), fr.data() };
    for (int i = half + 4800; i < hits.size(); ++i)
    {
        ex.process (channels, 2, i);
        fresh.process (freshChannels, 2, i);
        ASSERT_EQ (l[(size_t) i], fl[(size_t) i]) << i;
        ASSERT_EQ (r[(size_t) i], fr[(size_t) i]) << i;
    }
}

TEST (Exciter, DigitalSilenceAddsNothing)
{
    for (double sr : rates)
    {
        Exciter ex;
        ex.prepare (sr, tomBand.lowHz, tomBand.highHz);
        ex.amount = 4.8f;
        std::vector<float> l (20000, 0.0f), r (20000, 0.0f);
        run (ex, l, r);
        EXPECT_TRUE (ex.active);
        EXPECT_EQ (peak (l, 0, 20000), 0.0f) << sr;
        EXPECT_EQ (peak (r, 0, 20000), 0.0f) << sr;
    }
}

TEST (Exciter, AddsHarmonicsOfTheBandNotTheBandItself)
{
    // A 3 kHz tone in the Tom's band: the bias gives even harmonics as well as odd ones, and
    // the tangent removal with the post high-pass keeps the tone itself out.
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        Exciter ex;
        ex.prepare (sr, tomBand.lowHz, tomBand.highHz);
        ex.amount = 4.8f;
        const int n = (int) sr;
        auto l = sine (n, sr, 3000.0, 0.3f), r = l;
        run (ex, l, r);
        const auto d = added (l, sine (n, sr, 3000.0, 0.3f));
        const int from = n / 4;
        const float second = toneLevel (d, sr, 6000.0, from);
        const float third = toneLevel (d, sr, 9000.0, from);
        const float fundamental = toneLevel (d, sr, 3000.0, from);
        EXPECT_GT (toDb (second / 0.3f), -30.0f);
        EXPECT_GT (toDb (third / 0.3f), -30.0f);
        EXPECT_GT (toDb (second / fundamental), 20.0f);
        EXPECT_EQ (l, r);
    }
}

TEST (Exciter, NormalisationMakesTheDepthIndependentOfLevel)
{
    // Above the envelope floor the block is scale-free: a hit train eight times quieter (bleed
    // included) gets an added signal eight times quieter, for every owner's band.
    for (const auto& band : bands)
        for (double sr : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << band.owner << " at " << sr);
            const auto loud = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 1.5,
                                              .hitLevel = 0.8f, .bleedLevel = 0.04f });
            const auto soft = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 1.5,
                                              .hitLevel = 0.1f, .bleedLevel = 0.005f });
            std::vector<float> out[2][2] = { { loud.left, loud.right }, { soft.left, soft.right } };
            for (auto& o : out)
            {
                Exciter ex;
                ex.prepare (sr, band.lowHz, band.highHz);
                ex.amount = 4.8f;
                run (ex, o[0], o[1]);
            }
            const auto dLoud = added (out[0][0], loud.left), dSoft = added (out[1][0], soft.left);
            for (int onset : loud.onsets)
            {
                const int end = onset + (int) (0.2 * sr);
                EXPECT_NEAR (toDb (rms (dLoud, onset, end) / rms (dSoft, onset, end)), toDb (8.0f), 0.05f) << onset;
            }
        }
}

TEST (Exciter, NoiseBelowTheFloorIsNotBlownUpToFullDrive)
{
    // Normalised, the added signal follows the input level one to one; below a band peak of
    // 0.001 the gain stops at 1200 and the added curvature falls with the square of the level.
    struct Case { float quiet, loud, expectedDb; };
    for (auto c : { Case { 0.01f, 0.1f, 20.0f }, Case { 1.0e-5f, 1.0e-4f, 40.0f } })
    {
        float level[2] {};
        for (int k = 0; k < 2; ++k)
        {
            Exciter ex;
            ex.prepare (48000.0, tomBand.lowHz, tomBand.highHz);
            ex.amount = 4.8f;
            const float a = k == 0 ? c.quiet : c.loud;
            auto l = sine (48000, 48000.0, 4000.0, a), r = l;
            run (ex, l, r);
            level[k] = toneLevel (added (l, sine (48000, 48000.0, 4000.0, a)), 48000.0, 8000.0, 12000);
        }
        EXPECT_NEAR (toDb (level[1] / level[0]), c.expectedDb, 0.5f) << c.quiet;
    }
}

TEST (Exciter, EnvelopeFollowsARisingPeakAtOnceAndReleasesIn300ms)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        Exciter ex;
        ex.prepare (sr, tomBand.lowHz, tomBand.highHz);
        ex.amount = 4.8f;
        // The band's own filters, run alongside, give the peak the envelope must hold.
        Exciter probe;
        probe.prepare (sr, tomBand.lowHz, tomBand.highHz);

        const int burst = (int) (0.05 * sr), n = (int) (0.8 * sr);
        auto l = sine (n, sr, 4000.0, 0.5f);
        std::fill (l.begin() + burst, l.end(), 0.0f);
        std::vector<float> r (l.size(), 0.0f);
        float* channels[2] = { l.data(), r.data() };
        float held = 0.0f;
        for (int i = 0; i < burst; ++i)
        {
            float x = l[(size_t) i];
            for (auto& f : probe.bandFilters)
                x = f.processSample (0, x);
            const float previous = ex.envelope.value;
            ex.process (channels, 2, i);
            if (std::abs (x) > previous)
            {
                ASSERT_EQ (ex.envelope.value, std::abs (x)) << i;
            }
            held = ex.envelope.value;
        }
        EXPECT_NEAR (held, 0.5f, 0.05f);

        for (int i = burst; i < n; ++i)
            ex.process (channels, 2, i);
        // 0.75 s after the burst: e^(-0.75 / 0.3) of the held peak (the band's own ring is over
        // long before).
        EXPECT_NEAR (ex.envelope.value / held, std::exp (-(double) (n - burst) / (0.3 * sr)), 0.002) << sr;
    }
}

// Digital silence with every state at rest skips the band, oversampling and shaping: the frames
// come out as silence, and hits after it exactly as from a fresh exciter holding the same
// envelope value.
TEST (Exciter, HitsAfterDigitalSilenceComeOutAsFromAFreshExciter)
{
    const auto first = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.5 });
    const auto second = makeHitTrain ({ .drum = ambrelo::test::Drum::tom, .seconds = 0.5 });
    Exciter used, fresh;
    for (auto* ex : { &used, &fresh })
    {
        ex->prepare (48000.0, tomBand.lowHz, tomBand.highHz);
        ex->amount = 3.0f;
    }
    auto l = first.left, r = first.right;
    l.resize (l.size() + 48000, 0.0f);
    r.resize (l.size(), 0.0f);
    float* channels[2] = { l.data(), r.data() };
    // Once at rest, the envelope keeps falling as it would on the full path.
    ambrelo::EnvFollower envelope;
    int restingFrom = -1;
    for (int i = 0; i < (int) l.size(); ++i)
    {
        if (restingFrom < 0 && used.restsOn (channels, 2, i))
        {
            restingFrom = i;
            envelope = used.envelope;
        }
        if (restingFrom >= 0)
            envelope.process (0.0f);
        used.process (channels, 2, i);
        if (i % 512 == 511)
            used.snapToZero();
    }
    EXPECT_GT (restingFrom, first.size()) << "rests only in the silence";
    EXPECT_LT (restingFrom, (int) l.size() - 4800) << "reaches rest within the silence";
    EXPECT_EQ (used.envelope.value, envelope.value);
    for (size_t i = l.size() - 4800; i < l.size(); ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f) << i;

    fresh.envelope.value = used.envelope.value;
    auto usedL = second.left, usedR = second.right, freshL = second.left, freshR = second.right;
    run (used, usedL, usedR);
    run (fresh, freshL, freshR);
    EXPECT_EQ (usedL, freshL);
    EXPECT_EQ (usedR, freshR);
}

TEST (Exciter, MonoUsesTheFirstChannelsStateOnly)
{
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 1.0 });
    Exciter mono, stereo;
    for (auto* ex : { &mono, &stereo })
    {
        ex->prepare (48000.0, tomBand.lowHz, tomBand.highHz);
        ex->amount = 3.0f;
    }
    auto m = hits.left;
    float* monoChannels[1] = { m.data() };
    auto l = hits.left, r = hits.left;
    for (int i = 0; i < hits.size(); ++i)
        mono.process (monoChannels, 1, i);
    run (stereo, l, r);

    // With both channels equal the stereo peak is the mono one, so channel 0 is the same.
    EXPECT_EQ (m, l);

    // The second channel's states are still the reset ones: zero in gives exactly zero out.
    EXPECT_EQ (mono.lastInput[1], 0.5f);
    EXPECT_EQ (mono.shaper[1].lastX, 0.5f);
    EXPECT_EQ (mono.shaper[1].lastF, ambrelo::AdaaTanh::antiderivative (0.5));
    for (auto& f : mono.bandFilters)
        EXPECT_EQ (f.processSample (1, 0.0f), 0.0f);
    for (auto& f : mono.postFilters)
        EXPECT_EQ (f.processSample (1, 0.0f), 0.0f);
    EXPECT_EQ (mono.oversamplers[1].process (0.0f, [] (float u) { return u; }), 0.0f);
    EXPECT_NE (mono.lastInput[0], 0.5f);
}

TEST (Exciter, BrightensDrumHitsAtEveryRate)
{
    // On snare hits under cymbal bleed the added signal lies above the band's lower corner,
    // follows every hit and scales with the amount.
    for (const auto& band : bands)
        for (double sr : rates)
        {
            SCOPED_TRACE (testing::Message() << band.owner << " at " << sr);
            const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 2.0 });
            std::vector<float> out[2] = { hits.left, hits.right }, half[2] = { hits.left, hits.right };
            Exciter ex, halfEx;
            ex.prepare (sr, band.lowHz, band.highHz);
            halfEx.prepare (sr, band.lowHz, band.highHz);
            ex.amount = 4.8f;
            halfEx.amount = 2.4f;
            run (ex, out[0], out[1]);
            run (halfEx, half[0], half[1]);
            ASSERT_TRUE (allFinite (out[0]) && allFinite (out[1]));

            const auto d = added (out[0], hits.left), dHalf = added (half[0], hits.left);
            const auto low = lowPassed (d, sr, (float) band.lowHz * 0.5f);
            for (int onset : hits.onsets)
            {
                const int end = onset + (int) (0.1 * sr);
                const float a = rms (d, onset, end);
                EXPECT_GT (toDb (a / rms (hits.left, onset, end)), -30.0f) << onset;
                EXPECT_LT (toDb (a / rms (hits.left, onset, end)), 0.0f) << onset;
                EXPECT_LT (toDb (rms (low, onset, end) / a), -30.0f) << onset;
                EXPECT_NEAR (toDb (a / rms (dHalf, onset, end)), toDb (2.0f), 0.01f) << onset;
            }
        }
}

TEST (Exciter, NonFiniteInputLeavesNoTrace)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 2.0 });
        const auto clean = hits;
        const int bad = hits.onsets[0] + 200;
        hits.left[(size_t) bad] = std::numeric_limits<float>::quiet_NaN();
        hits.right[(size_t) bad] = std::numeric_limits<float>::infinity();
        hits.left[(size_t) bad + 7] = -std::numeric_limits<float>::infinity();

        Exciter ex, reference;
        for (auto* e : { &ex, &reference })
        {
            e->prepare (sr, tomBand.lowHz, tomBand.highHz);
            e->amount = 4.8f;
        }
        auto l = hits.left, r = hits.right, cl = clean.left, cr = clean.right;
        run (ex, l, r);
        run (reference, cl, cr);
        EXPECT_TRUE (allFinite (l) && allFinite (r));
        const int last = hits.onsets.back(), end = last + (int) (0.2 * sr);
        EXPECT_NEAR (toDb (rms (added (l, clean.left), last, end) / rms (added (cl, clean.left), last, end)), 0.0f, 0.1f);
        EXPECT_NEAR (toDb (rms (added (r, clean.right), last, end) / rms (added (cr, clean.right), last, end)), 0.0f, 0.1f);

        // Near-overflow samples come out finite too (the envelope then holds the drive down
        // until its release has brought it back).
        std::vector<float> huge (64, 3.0e38f), other (64, -3.0e38f);
        for (size_t k = 0; k < 64; k += 2)
            huge[k] = -3.0e38f;
        run (ex, huge, other);
        EXPECT_TRUE (allFinite (huge) && allFinite (other));

        // Switched off, a finite signal still passes bit for bit but nothing non-finite does.
        ex.amount = 0.0f;
        std::vector<float> off { 0.25f, std::numeric_limits<float>::quiet_NaN(), 1.0e-40f, -std::numeric_limits<float>::infinity() };
        auto offR = off;
        float* channels[2] = { off.data(), offR.data() };
        for (int i = 0; i < 4; ++i)
            ex.process (channels, 2, i);
        EXPECT_EQ (off, (std::vector<float> { 0.25f, 0.0f, 1.0e-40f, 0.0f }));
    }
}

/** Every value an exciter carries from frame to frame, bit for bit. */
void expectSameState (const Exciter& a, const Exciter& b, int pos)
{
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    for (size_t k = 0; k < a.bandFilters.size(); ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (bits (a.bandFilters[k].filters[c].s1), bits (b.bandFilters[k].filters[c].s1)) << pos;
            ASSERT_EQ (bits (a.bandFilters[k].filters[c].s2), bits (b.bandFilters[k].filters[c].s2)) << pos;
        }
    for (size_t k = 0; k < a.postFilters.size(); ++k)
        ASSERT_NO_FATAL_FAILURE (expectSamePair (a.postFilters[k], b.postFilters[k], pos));
    ASSERT_NO_FATAL_FAILURE (expectSameOversamplers (a.oversamplers, b.oversamplers, pos));
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_NO_FATAL_FAILURE (expectSameShaper (a.shaper[c], b.shaper[c], pos));
        ASSERT_EQ (bits (a.lastInput[c]), bits (b.lastInput[c])) << pos;
    }
    ASSERT_EQ (bits (a.envelope.value), bits (b.envelope.value)) << pos;
    ASSERT_EQ (a.active, b.active) << pos;
}

// processRun runs each stage over a piece of frames with both channels in lanes: output and
// every state must be those of process frame by frame, bit for bit; across runs of uneven length
// (longer than a piece too), switched on and off, mono and stereo, from and into digital silence
// at rest, and through a NaN, an infinity and a near-overflow sample that reset filters on the way.
TEST (Exciter, RunEqualsProcessFrameByFrame)
{
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.05f });
    auto left = hits.left, right = hits.right;
    // A stretch of digital silence long enough for the exciter to come to rest, then the hits again.
    left.insert (left.end(), 30000, 0.0f);
    right.insert (right.end(), 30000, 0.0f);
    left.insert (left.end(), hits.left.begin(), hits.left.end());
    right.insert (right.end(), hits.right.begin(), hits.right.end());
    left[9000] = std::numeric_limits<float>::quiet_NaN();
    right[15000] = std::numeric_limits<float>::infinity();
    left[21000] = 3.0e38f;
    right[21001] = -3.0e38f;
    const int total = (int) left.size();
    const int runs[] = { 1, 7, 512, 3, 1000, 64, 257, 256 };
    for (const auto& band : bands)
        for (int channels : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << band.owner << ", " << channels << " channels");
            Exciter a, b;
            for (auto* ex : { &a, &b })
                ex->prepare (48000.0, band.lowHz, band.highHz);
            auto la = left, ra = right, lb = left, rb = right;
            float* cha[2] = { la.data(), ra.data() };
            int pos = 0;
            for (size_t k = 0; pos < total; ++k)
            {
                const int n = std::min (runs[k % std::size (runs)], total - pos);
                a.amount = b.amount = Exciter::amountFor (k % 9 == 8 ? 0.0f : 60.0f);
                if (channels > 0 && (k == 5 || k == 6))
                    for (auto* ex : { &a, &b })
                    {
                        // An oversampler state at the edge of the range, and one already broken:
                        // the oversampler must start clean where process starts it clean.
                        ex->oversamplers[0].up[0].s1 = 3.0e38f;
                        ex->oversamplers[(size_t) std::max (channels, 1) - 1].down[1].s2 = std::numeric_limits<float>::quiet_NaN();
                    }
                for (int i = pos; i < pos + n; ++i)
                    a.process (cha, channels, i);
                float* chb[2] = { lb.data() + pos, rb.data() + pos };
                b.processRun (chb, channels, n);
                pos += n;
                a.snapToZero();
                b.snapToZero();
                expectSameState (a, b, pos);
            }
            for (int i = 0; i < total; ++i)
            {
                ASSERT_EQ (std::bit_cast<std::uint32_t> (la[(size_t) i]), std::bit_cast<std::uint32_t> (lb[(size_t) i])) << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (ra[(size_t) i]), std::bit_cast<std::uint32_t> (rb[(size_t) i])) << i;
            }
        }
}

// processRun with a head runs the head's filters with the band filters and writes their output
// back as it goes: output and every state (the head's too) must be those of runPairs on the head
// and then processRun, bit for bit; over runs of uneven length, switched on and off, mono and
// stereo, from digital silence at rest into hits, and through non-finite input and a broken head
// state.
TEST (Exciter, RunAfterAHeadEqualsTheHeadThenTheRun)
{
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::tom, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.05f });
    auto left = hits.left, right = hits.right;
    left.insert (left.begin(), 2000, 0.0f);
    right.insert (right.begin(), 2000, 0.0f);
    left.insert (left.end(), 30000, 0.0f);
    right.insert (right.end(), 30000, 0.0f);
    left.insert (left.end(), hits.left.begin(), hits.left.end());
    right.insert (right.end(), hits.right.begin(), hits.right.end());
    left[9000] = std::numeric_limits<float>::quiet_NaN();
    right[15000] = -std::numeric_limits<float>::infinity();
    left[21000] = 3.0e38f;
    const int total = (int) left.size();
    const int runs[] = { 1, 5, 128, 2, 700, 64, 257, 256, 3 };
    for (const auto& band : bands)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << band.owner << ", " << channels << " channels");
            Exciter a, b;
            IirPair headA[2], headB[2];
            for (auto* h : { headA, headB })
            {
                h[0].setPeak (48000.0, 4000.0f, 1.2f, 2.0f);
                h[1].setHighShelf (48000.0, 9000.0f, 0.7071f, 1.6f);
            }
            for (auto* ex : { &a, &b })
                ex->prepare (48000.0, band.lowHz, band.highHz);
            IirPair* const pa[] = { &headA[0], &headA[1] };
            IirPair* const pb[] = { &headB[0], &headB[1] };
            auto la = left, ra = right, lb = left, rb = right;
            int pos = 0;
            for (size_t k = 0; pos < total; ++k)
            {
                const int n = std::min (runs[k % std::size (runs)], total - pos);
                a.amount = b.amount = Exciter::amountFor (k % 11 == 10 ? 0.0f : 65.0f);
                if (k == 7)
                    for (auto* h : { headA, headB })
                        h[1].filters[(size_t) channels - 1].s1 = std::numeric_limits<float>::quiet_NaN();
                float* cha[2] = { la.data() + pos, ra.data() + pos };
                float* chb[2] = { lb.data() + pos, rb.data() + pos };
                ambrelo::runPairs (pa, cha, channels, n);
                a.processRun (cha, channels, n);
                b.processRun (chb, channels, n, pb);
                pos += n;
                a.snapToZero();
                b.snapToZero();
                expectSameState (a, b, pos);
                for (int h = 0; h < 2; ++h)
                    ASSERT_NO_FATAL_FAILURE (expectSamePair (headA[h], headB[h], pos));
            }
            for (int i = 0; i < total; ++i)
            {
                ASSERT_EQ (std::bit_cast<std::uint32_t> (la[(size_t) i]), std::bit_cast<std::uint32_t> (lb[(size_t) i])) << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (ra[(size_t) i]), std::bit_cast<std::uint32_t> (rb[(size_t) i])) << i;
            }
        }
}

// The piece's SSE2 form and its AVX-512 form (chosen where the processor has it) give the same
// output and states bit for bit: with and without a head, mono and stereo, over runs of uneven
// length, switched on and off, through non-finite input, a near-overflow sample and a broken
// oversampler state (the piece done again frame by frame).
TEST (Exciter, EveryVectorWidthGivesTheSameBits)
{
    using ambrelo::cpu::Width;
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::tom, .sampleRate = 48000.0, .seconds = 0.6, .bleedLevel = 0.05f });
    auto left = hits.left, right = hits.right;
    left[7000] = std::numeric_limits<float>::quiet_NaN();
    right[12000] = std::numeric_limits<float>::infinity();
    left[18000] = 3.0e38f;
    const int total = (int) left.size();
    const int runs[] = { 1, 2, 128, 3, 700, 64, 257, 256 };
    const Width widths[] = { Width::sse2, Width::avx, Width::avx512 };
    for (const bool withHead : { false, true })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << (withHead ? "head, " : "") << channels << " channels");
            Exciter ex[3];
            IirPair head[3][2];
            std::vector<float> l[3], r[3];
            for (int w = 0; w < 3; ++w)
            {
                ex[w].prepare (48000.0, tomBand.lowHz, tomBand.highHz);
                head[w][0].setPeak (48000.0, 4000.0f, 1.2f, 2.0f);
                head[w][1].setHighShelf (48000.0, 9000.0f, 0.7071f, 1.6f);
                l[w] = left;
                r[w] = right;
            }
            int pos = 0;
            for (size_t k = 0; pos < total; ++k)
            {
                const int n = std::min (runs[k % std::size (runs)], total - pos);
                for (int w = 0; w < 3; ++w)
                {
                    ambrelo::cpu::limitVectors (widths[w]);
                    ex[w].amount = Exciter::amountFor (k % 9 == 8 ? 0.0f : 65.0f);
                    if (k == 5)
                        ex[w].oversamplers[(size_t) channels - 1].down[1].s2 = std::numeric_limits<float>::quiet_NaN();
                    float* ch[2] = { l[w].data() + pos, r[w].data() + pos };
                    IirPair* const h[] = { &head[w][0], &head[w][1] };
                    if (withHead)
                        ex[w].processRun (ch, channels, n, h);
                    else
                        ex[w].processRun (ch, channels, n);
                    ex[w].snapToZero();
                }
                ambrelo::cpu::limitVectors (Width::avx512);
                pos += n;
                for (int w = 1; w < 3; ++w)
                {
                    expectSameState (ex[0], ex[w], pos);
                    for (int p = 0; p < 2; ++p)
                        ASSERT_NO_FATAL_FAILURE (expectSamePair (head[0][p], head[w][p], pos));
                }
            }
            for (int w = 1; w < 3; ++w)
                for (int i = 0; i < total; ++i)
                {
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (l[0][(size_t) i]), std::bit_cast<std::uint32_t> (l[w][(size_t) i])) << i;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (r[0][(size_t) i]), std::bit_cast<std::uint32_t> (r[w][(size_t) i])) << i;
                }
        }
}

TEST (Exciter, AllocatesNothingWhileRunning)
{
    Exciter ex;
    ex.prepare (96000.0, tomBand.lowHz, tomBand.highHz);
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = 96000.0, .seconds = 0.3 });
    AllocationCounter counter;
    ex.amount = Exciter::amountFor (80.0f);
    run (ex, hits.left, hits.right);
    float* mono[1] = { hits.left.data() };
    for (int i = 0; i < 1000; ++i)
        ex.process (mono, 1, i);
    float* stereo[2] = { hits.left.data(), hits.right.data() };
    ex.processRun (stereo, 2, hits.size());
    ex.processRun (mono, 1, 1000);
    ex.amount = Exciter::amountFor (0.0f);
    run (ex, hits.left, hits.right);
    ex.snapToZero();
    ex.reset();
    EXPECT_EQ (counter.total(), 0);
}
} // namespace
