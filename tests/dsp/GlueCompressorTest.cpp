#include "dsp/GlueCompressor.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using ambrelo::EnvFollower;
using ambrelo::GlueCompressor;
using namespace ambrelo::test;

const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** The Overhead's glue (ratio 4, 3 / 300 ms) or the Snare Bottom's and Hihat + Cymbal's (ratio 6,
    1 / 300 ms), prepared as their owners prepare it. */
void prepare (GlueCompressor& glue, double sr, float ratio = 4.0f)
{
    glue.prepare (sr);
    glue.ratio = ratio;
    glue.kneeDb = 3.0f;
    glue.link = 1.0f;
    glue.setMode (1);
    if (ratio != 4.0f)
        glue.setTimes (1.0f, 300.0f);
}

/** Runs the block over the signal in place, the meter after every sample frame. */
std::vector<float> run (GlueCompressor& glue, std::vector<float>& l, std::vector<float>& r, int from = 0)
{
    std::vector<float> meter (l.size());
    float* ch[2] = { l.data(), r.data() };
    for (int i = from; i < (int) l.size(); ++i)
    {
        glue.process (ch, 2, i);
        meter[(size_t) i] = glue.grMeterDb.load (std::memory_order_relaxed);
    }
    return meter;
}

int ms (double t, double sr) { return (int) std::lround (t * 0.001 * sr); }

float gainDb (const std::vector<float>& out, const std::vector<float>& in, int begin, int end)
{
    return toDb (rms (out, begin, end) / rms (in, begin, end));
}

TEST (GlueCompressor, SwitchedOffPassesBitForBitChangesNothingAndReadsNoReduction)
{
    for (float off : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (off);
        GlueCompressor glue;
        prepare (glue, 48000.0);
        glue.amountDb = 6.0f;
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 1.5 });
        auto l = hits.left, r = hits.right;
        const int switchAt = hits.onsets[1] + ms (3.0, 48000.0);
        std::vector<float> headL (l.begin(), l.begin() + switchAt), headR (r.begin(), r.begin() + switchAt);
        run (glue, headL, headR);
        ASSERT_GT (glue.grMeterDb.load(), 2.0f);

        const float levelKept = glue.level[0].value, slowKept = glue.slowLevel.value, prevKept = glue.prevOut[1];
        glue.amountDb = off;
        run (glue, l, r, switchAt);
        for (size_t i = (size_t) switchAt; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], hits.left[i]) << i;
            ASSERT_EQ (r[i], hits.right[i]) << i;
        }
        EXPECT_EQ (glue.grMeterDb.load(), 0.0f);
        EXPECT_EQ (glue.level[0].value, levelKept);
        EXPECT_EQ (glue.slowLevel.value, slowKept);
        EXPECT_EQ (glue.prevOut[1], prevKept);
    }
}

TEST (GlueCompressor, BelowMinus60DbOfSlowLevelTheGainIsExactlyOne)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        GlueCompressor glue;
        prepare (glue, sr, 6.0f);
        glue.amountDb = 12.0f;
        const int n = (int) sr;
        auto quiet = sine (n, sr, 1000.0, 2.0e-4f); // -74 dBFS
        std::vector<float> x = quiet;
        x.insert (x.end(), (size_t) n, 0.0f);
        auto l = x, r = x;
        const auto meter = run (glue, l, r);
        EXPECT_EQ (l, x);
        EXPECT_EQ (r, x);
        EXPECT_EQ (*std::max_element (meter.begin(), meter.end()), 0.0f);
    }
}

// A steady tone: level and slow level converge, so the reduction settles at the amount; an
// amount under half the knee (0.5 dB at ratio 4: 0.67 dB over) lands on the knee's curve.
TEST (GlueCompressor, SteadyToneSettlesAtTheAmount)
{
    struct Case { float amount, ratio, settled; };
    const float kneeValue = 2.1667f * 2.1667f * 0.75f / 6.0f;
    for (const auto& c : { Case { 2.0f, 4.0f, 2.0f }, Case { 6.0f, 4.0f, 6.0f }, Case { 12.0f, 4.0f, 12.0f },
                           Case { 3.0f, 6.0f, 3.0f }, Case { 9.0f, 6.0f, 9.0f }, Case { 0.5f, 4.0f, kneeValue } })
        for (double sr : { 44100.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.amount << " dB, ratio " << c.ratio << " at " << sr);
            GlueCompressor glue;
            prepare (glue, sr, c.ratio);
            glue.amountDb = c.amount;
            const int n = 3 * (int) sr;
            const auto x = sine (n, sr, 1000.0, 0.25f);
            auto l = x, r = x;
            const auto meter = run (glue, l, r);
            EXPECT_NEAR (meter.back(), c.settled, 0.1f);
            EXPECT_NEAR (gainDb (l, x, n - (int) sr / 2, n), -c.settled, 0.1f);
            EXPECT_EQ (l, r);
        }
}

TEST (GlueCompressor, GainComputerKnee)
{
    struct Case { float over, knee, expected; };
    const float v = 0.75f, maxDb = 10.0f;
    for (const auto& c : { Case { -1.0f, 0.0f, 0.0f }, Case { 2.0f, 0.0f, 1.5f }, Case { 2.0f, -1.0f, 1.5f },
                           Case { -2.0f, 3.0f, 0.0f }, Case { -1.5f, 3.0f, 0.0f }, Case { 0.0f, 3.0f, 0.28125f },
                           Case { 1.5f, 3.0f, 1.125f }, Case { 1.5001f, 3.0f, 1.125075f }, Case { 4.0f, 3.0f, 3.0f },
                           Case { 40.0f, 3.0f, maxDb } })
        EXPECT_NEAR (GlueCompressor::reductionDb (c.over, v, c.knee, maxDb), c.expected, 1.0e-5f) << c.over << " over, knee " << c.knee;
}

// A loud hit after a quiet passage: with an attack well under the slow level's, the level jumps
// while the slow level lags, and the reduction is held at amount + 6 dB, never more. (In stereo
// the slow level advances twice per frame, so its 5 ms attack acts like 2.5 ms: at the default
// 3 ms attack the level never gets far ahead of it.)
TEST (GlueCompressor, LoudHitAfterQuietPassageIsHeldAtAmountPlusSix)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        GlueCompressor glue;
        prepare (glue, sr);
        glue.setTimes (0.1f, 300.0f);
        glue.amountDb = 4.0f;
        const int quiet = 2 * (int) sr, n = quiet + ms (300.0, sr);
        auto x = sine (n, sr, 1000.0, 0.01f); // -40 dBFS, then a +30 dB jump
        const auto loud = sine (n, sr, 1000.0, 0.3f);
        std::copy (loud.begin() + quiet, loud.end(), x.begin() + quiet);
        auto l = x, r = x;
        const auto meter = run (glue, l, r);
        EXPECT_NEAR (meter[(size_t) quiet - 1], 4.0f, 0.1f);
        const auto top = std::max_element (meter.begin() + quiet, meter.end());
        EXPECT_EQ (*top, 10.0f);
        EXPECT_LT (top - meter.begin() - quiet, ms (2.0, sr));
        EXPECT_NEAR (meter.back(), 4.0f, 0.2f);
    }
}

// On a snare track under cymbal bleed, as the Overhead (ratio 4, 3 ms) and the Hihat + Cymbal
// (ratio 6, 1 ms) run it: the first hit after silence, against a slow level still rising from
// nothing, is reduced most; every later hit by about the amount; its decay, which falls below the
// slow level, by less, so the hits come down against their decays. Linked stereo: one gain.
TEST (GlueCompressor, CompressesSnareHitsAgainstTheirDecay)
{
    const float amount = 4.0f;
    for (float ratio : { 4.0f, 6.0f })
        for (double sr : rates)
        {
            SCOPED_TRACE (testing::Message() << "ratio " << ratio << " at " << sr);
            const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 3.0, .bleedLevel = 0.05f });
            GlueCompressor glue;
            prepare (glue, sr, ratio);
            glue.amountDb = amount;
            auto l = hits.left, r = hits.right;
            const auto meter = run (glue, l, r);
            ASSERT_TRUE (allFinite (l) && allFinite (r));
            const auto range = std::minmax_element (meter.begin(), meter.end());
            EXPECT_GE (*range.first, 0.0f);
            EXPECT_LE (*range.second, amount + 6.0f);

            const auto hitMax = [&] (size_t h)
            { return *std::max_element (meter.begin() + hits.onsets[h], meter.begin() + hits.onsets[h] + ms (30.0, sr)); };
            for (size_t h = 1; h < hits.onsets.size(); ++h)
            {
                const int o = hits.onsets[h];
                EXPECT_GT (hitMax (0), hitMax (h)) << h;
                EXPECT_GT (hitMax (h), 0.8f * amount) << h;
                const int tailFrom = o + ms (300.0, sr), tailTo = std::min (hits.size(), o + ms (490.0, sr));
                EXPECT_GT (gainDb (l, hits.left, tailFrom, tailTo) - gainDb (l, hits.left, o, o + ms (30.0, sr)), 1.0f) << h;
                EXPECT_LT (meter[(size_t) tailTo - 1], 0.5f * amount) << h;
            }
            for (int i = 0; i < hits.size(); i += 7)
            {
                if (std::abs (hits.left[(size_t) i]) > 1.0e-3f && std::abs (hits.right[(size_t) i]) > 1.0e-3f)
                {
                    ASSERT_NEAR (l[(size_t) i] / hits.left[(size_t) i], r[(size_t) i] / hits.right[(size_t) i], 1.0e-5f) << i;
                }
            }
        }
}

// The reduction is decided from the ratio of the two levels wherever it is plainly none or all of
// amount + 6 dB, and from their logarithm only in between: on hits that swing through every
// region, each sample's reduction must equal the decibel arithmetic on the same levels bit for
// bit. Mono, so the slow level advances once per sample and the meter is that channel's reduction.
TEST (GlueCompressor, ReductionEqualsTheDecibelArithmeticOnEveryLevel)
{
    struct Case
    {
        float ratio, kneeDb, amountDb;
    };
    const Case cases[] = { { 4.0f, 3.0f, 4.0f }, { 6.0f, 3.0f, 12.0f }, { 4.0f, 0.0f, 1.0f }, { 1.02f, 3.0f, 6.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << k.ratio << " knee " << k.kneeDb << " amount " << k.amountDb);
        // Snare hits, then a loud burst after a near-silent second (all of it), then a near-silent
        // two seconds after the burst (none of it).
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 48000.0, .seconds = 2.0, .bleedLevel = 0.02f });
        auto x = hits.left;
        const auto quiet = whiteNoise (48000, 0.002f, 5), loud = whiteNoise (9600, 0.8f, 6);
        for (const auto* part : { &quiet, &loud, &quiet, &quiet })
            x.insert (x.end(), part->begin(), part->end());
        GlueCompressor glue;
        prepare (glue, 48000.0, k.ratio);
        glue.kneeDb = k.kneeDb;
        glue.amountDb = k.amountDb;
        glue.setTimes (0.1f, 300.0f); // a fast attack, so the burst's onset reaches the limit
        float* ch[1] = { x.data() };
        const float v = 1.0f - 1.0f / k.ratio;
        int none = 0, full = 0, between = 0;
        for (int i = 0; i < (int) x.size(); ++i)
        {
            glue.process (ch, 1, i);
            const float l = glue.level[0].value, s = glue.slowLevel.value;
            float expected = 0.0f;
            if (s > 1.0e-6f)
            {
                const float diffDb = l >= 1.0e-10f ? 10.0f * ambrelo::vmath::log10 (l / s) : -100.0f - 10.0f * ambrelo::vmath::log10 (s);
                expected = GlueCompressor::reductionDb (diffDb + k.amountDb / v, v, k.kneeDb, k.amountDb + 6.0f);
            }
            ASSERT_EQ (glue.grMeterDb.load(), expected) << i;
            none += expected == 0.0f;
            full += expected == k.amountDb + 6.0f;
            between += expected > 0.0f && expected < k.amountDb + 6.0f;
        }
        // The signal reaches every region, so each decision is exercised (the gentlest ratio
        // cannot reach the limit, nor fall under the knee).
        EXPECT_GT (between, 0);
        if (k.ratio > 2.0f)
        {
            EXPECT_GT (none, 0);
            EXPECT_GT (full, 0);
        }
    }
}

// processRun holds the weighting and the levels in locals for a run of samples: it must give what
// process gives sample by sample, output, filter states, levels and meter, bit for bit; across
// runs of uneven length, switched on and off, linked and not, mono and stereo, with the feedback
// detector, and through a NaN that clears the weighting.
TEST (GlueCompressor, RunEqualsProcessSampleBySample)
{
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    struct Case
    {
        float ratio, link;
        int channels, feedback;
    };
    const Case cases[] = { { 4.0f, 1.0f, 2, 0 }, { 6.0f, 0.0f, 2, 0 }, { 4.0f, 0.5f, 2, 1 }, { 4.0f, 1.0f, 1, 0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << k.ratio << " link " << k.link << ", " << k.channels
                                         << " channels, feedback " << k.feedback);
        GlueCompressor a, b;
        for (auto* g : { &a, &b })
        {
            prepare (*g, 48000.0, k.ratio);
            g->link = k.link;
            g->feedback = k.feedback;
        }
        auto la = hits.left, ra = hits.right;
        la[9000] = std::numeric_limits<float>::quiet_NaN();
        auto lb = la, rb = ra;
        float* cha[2] = { la.data(), ra.data() };
        int pos = 0;
        for (size_t r = 0; pos < hits.size(); ++r)
        {
            const int n = std::min (runs[r % std::size (runs)], hits.size() - pos);
            a.amountDb = b.amountDb = r % 5 == 4 ? 0.0f : 6.0f;
            for (int i = pos; i < pos + n; ++i)
                a.process (cha, k.channels, i);
            float* chb[2] = { lb.data() + pos, rb.data() + pos };
            b.processRun (chb, k.channels, n);
            pos += n;
            ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
            ASSERT_EQ (a.slowLevel.value, b.slowLevel.value) << pos;
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (a.level[c].value, b.level[c].value) << pos;
                ASSERT_EQ (a.prevOut[c], b.prevOut[c]) << pos;
                ASSERT_EQ (a.weightA.filters[c].s1, b.weightA.filters[c].s1) << pos;
                ASSERT_EQ (a.weightA.filters[c].s2, b.weightA.filters[c].s2) << pos;
                ASSERT_EQ (a.weightB.filters[c].s1, b.weightB.filters[c].s1) << pos;
                ASSERT_EQ (a.weightB.filters[c].s2, b.weightB.filters[c].s2) << pos;
            }
        }
        for (int i = 0; i < hits.size(); ++i)
        {
            ASSERT_EQ (la[(size_t) i], lb[(size_t) i]) << i;
            ASSERT_EQ (ra[(size_t) i], rb[(size_t) i]) << i;
        }
    }
}

// Left loud, right 20 dB quieter. Unlinked, the right channel's own level stays far below the
// shared slow level: it passes untouched while the left is compressed. Linked, both get the
// left's gain; half-linked, the right gets part of it.
TEST (GlueCompressor, StereoLinkSharesTheReduction)
{
    struct Case { float link; float rightLow, rightHigh; };
    const double sr = 48000.0;
    const int n = 2 * (int) sr;
    const auto left = sine (n, sr, 1000.0, 0.3f), right = sine (n, sr, 1000.0, 0.03f);
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.5f, 1.0f, 5.0f }, Case { 1.0f, 6.0f, 6.0f } })
    {
        SCOPED_TRACE (c.link);
        GlueCompressor glue;
        prepare (glue, sr);
        glue.link = c.link;
        glue.amountDb = 6.0f;
        auto l = left, r = right;
        const auto meter = run (glue, l, r);
        const int from = n / 2;
        EXPECT_NEAR (gainDb (l, left, from, n), -6.0f, 0.15f);
        EXPECT_NEAR (meter.back(), 6.0f, 0.15f);
        const float rightGr = -gainDb (r, right, from, n);
        EXPECT_GE (rightGr, c.rightLow - 0.15f);
        EXPECT_LE (rightGr, c.rightHigh + 0.15f);
        if (c.link == 0.0f)
        {
            EXPECT_EQ (r, right);
        }
    }
}

TEST (GlueCompressor, TimesAreFlooredButStoredAsGiven)
{
    struct Case { float attack, release, attackUsed, releaseUsed; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (double sr : { 44100.0, 192000.0 })
        for (const auto& c : { Case { 3.0f, 300.0f, 3.0f, 300.0f }, Case { 0.03f, 5.0f, 0.03f, 5.0f },
                               Case { 0.01f, 1.0f, 0.03f, 5.0f }, Case { 0.0f, -5.0f, 0.03f, 5.0f }, Case { nan, nan, 0.03f, 5.0f } })
        {
            SCOPED_TRACE (testing::Message() << c.attack << " / " << c.release << " ms at " << sr);
            GlueCompressor glue;
            glue.prepare (sr);
            const EnvFollower slowBefore = glue.slowLevel;
            glue.setTimes (c.attack, c.release);
            const auto same = [] (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); };
            EXPECT_TRUE (same (glue.attackMs, c.attack));
            EXPECT_TRUE (same (glue.releaseMs, c.release));
            for (const auto& l : glue.level)
            {
                EXPECT_EQ (l.attackCoef, EnvFollower::coefficient (c.attackUsed, sr));
                EXPECT_EQ (l.releaseCoef, EnvFollower::coefficient (c.releaseUsed, sr));
            }
            EXPECT_EQ (glue.slowLevel.attackCoef, slowBefore.attackCoef);
            EXPECT_EQ (glue.slowLevel.releaseCoef, slowBefore.releaseCoef);
            EXPECT_EQ (glue.slowLevel.attackCoef, EnvFollower::coefficient (5.0f, sr));
            EXPECT_EQ (glue.slowLevel.releaseCoef, EnvFollower::coefficient (2000.0f, sr));
        }

    // A later prepare keeps the stored times at the new rate.
    GlueCompressor glue;
    glue.setTimes (1.0f, 300.0f);
    glue.prepare (96000.0);
    EXPECT_EQ (glue.level[1].attackCoef, EnvFollower::coefficient (1.0f, 96000.0));
    EXPECT_EQ (glue.level[1].releaseCoef, EnvFollower::coefficient (300.0f, 96000.0));
}

// The weighting of both filters together: mode 1 turns the lows down and the highs up by 9 dB,
// mode 2 removes the lows and lifts the top by 3 dB, any other mode is flat.
TEST (GlueCompressor, SidechainWeightingByMode)
{
    struct Case { int mode; float at50, at1k, at15k, tolerance; };
    for (double sr : { 44100.0, 48000.0, 192000.0 })
        for (const auto& c : { Case { 1, -9.0f, 0.5f, 9.0f, 0.4f }, Case { 2, -24.1f, -2.5f, 3.0f, 0.4f },
                               Case { 0, 0.0f, 0.0f, 0.0f, 0.0f }, Case { 3, 0.0f, 0.0f, 0.0f, 0.0f }, Case { -1, 0.0f, 0.0f, 0.0f, 0.0f } })
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << sr);
            GlueCompressor glue;
            glue.prepare (sr);
            glue.feedback = 1;
            glue.setMode (c.mode);
            EXPECT_EQ (glue.sidechainMode, c.mode);
            EXPECT_EQ (glue.feedback, 0);
            const auto weightDb = [&] (double hz)
            { return (float) (20.0 * std::log10 (glue.weightA.getMagnitudeForFrequency (hz, sr) * glue.weightB.getMagnitudeForFrequency (hz, sr))); };
            EXPECT_NEAR (weightDb (50.0), c.at50, c.tolerance);
            EXPECT_NEAR (weightDb (1000.0), c.at1k, c.tolerance);
            EXPECT_NEAR (weightDb (15000.0), c.at15k, c.tolerance);
        }
}

// With feedback the detector hears the previous output: a first loud sample passes untouched,
// and a steady tone still settles at the amount.
TEST (GlueCompressor, FeedbackDetectorHearsThePreviousOutput)
{
    const double sr = 48000.0;
    const int n = 3 * (int) sr;
    const auto x = sine (n, sr, 1000.0, 0.25f);
    for (int fb : { 0, 1 })
    {
        SCOPED_TRACE (fb);
        GlueCompressor glue;
        prepare (glue, sr);
        glue.feedback = fb;
        glue.amountDb = 6.0f;
        std::vector<float> l (x.size()), r (x.size());
        std::transform (x.begin(), x.end(), l.begin(), [] (float v) { return v + 0.5f; }); // a loud first sample
        r = l;
        const auto in = l;
        const auto meter = run (glue, l, r);
        EXPECT_EQ (meter[0] == 0.0f, fb != 0);
        EXPECT_EQ (l[0] == in[0], fb != 0);
        EXPECT_NEAR (meter.back(), 6.0f, 0.2f);
    }
}

TEST (GlueCompressor, MonoUsesTheFirstChannelOnly)
{
    GlueCompressor glue;
    prepare (glue, 48000.0);
    glue.amountDb = 6.0f;
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 1.0 });
    auto x = hits.left;
    float* ch[1] = { x.data() };
    float top = 0.0f;
    for (int i = 0; i < hits.size(); ++i)
    {
        glue.process (ch, 1, i);
        top = std::max (top, glue.grMeterDb.load());
    }
    // Mono, the slow level advances once per frame and lags the 3 ms detector on the first hit.
    EXPECT_GT (top, 6.5f);
    EXPECT_LE (top, 12.0f);
    EXPECT_EQ (glue.prevOut[1], 0.0f);
    EXPECT_EQ (glue.level[1].value, 0.0f);
    EXPECT_EQ (glue.weightA.processSample (1, 0.0f), 0.0f);
    EXPECT_EQ (glue.weightB.processSample (1, 0.0f), 0.0f);
}

// What releaseResources asks of it: the state is gone, the settings and designs stay, so the next
// run comes out as from a freshly prepared instance.
TEST (GlueCompressor, ResetClearsTheStateAndKeepsTheSettings)
{
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 96000.0, .seconds = 1.0 });
    GlueCompressor glue, fresh;
    prepare (glue, 96000.0, 6.0f);
    prepare (fresh, 96000.0, 6.0f);
    glue.amountDb = fresh.amountDb = 5.0f;
    auto l = hits.left, r = hits.right;
    run (glue, l, r);
    glue.reset();
    EXPECT_EQ (glue.grMeterDb.load(), 0.0f);
    EXPECT_EQ (glue.slowLevel.value, 0.0f);
    EXPECT_EQ (glue.prevOut[0], 0.0f);
    EXPECT_EQ (glue.ratio, 6.0f);
    EXPECT_EQ (glue.attackMs, 1.0f);

    auto gl = hits.left, gr = hits.right, fl = hits.left, fr = hits.right;
    run (glue, gl, gr);
    run (fresh, fl, fr);
    EXPECT_EQ (gl, fl);
    EXPECT_EQ (gr, fr);
}

TEST (GlueCompressor, NonFiniteAndHugeInputLeaveNoTrace)
{
    for (int fb : { 0, 1 })
        for (double sr : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << "feedback " << fb << " at " << sr);
            const auto clean = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 4.0, .bleedLevel = 0.05f });
            auto bad = clean;
            const int at = clean.onsets[2] + ms (2.0, sr);
            bad.left[(size_t) at] = std::numeric_limits<float>::quiet_NaN();
            bad.right[(size_t) at + 1] = std::numeric_limits<float>::infinity();
            bad.left[(size_t) at + 5] = -std::numeric_limits<float>::infinity();
            for (int k = 10; k < 20; ++k)
                bad.right[(size_t) (at + k)] = (k % 2 ? 3.0e38f : -3.0e38f);

            GlueCompressor glue, reference;
            prepare (glue, sr);
            prepare (reference, sr);
            glue.feedback = reference.feedback = fb;
            glue.amountDb = reference.amountDb = 4.0f;
            auto l = bad.left, r = bad.right, cl = clean.left, cr = clean.right;
            const auto meter = run (glue, l, r);
            run (reference, cl, cr);
            EXPECT_TRUE (allFinite (l) && allFinite (r) && allFinite (meter));
            EXPECT_TRUE (std::isfinite (glue.prevOut[0]) && std::isfinite (glue.prevOut[1]));
            EXPECT_EQ (l[(size_t) at], 0.0f);

            // The last hit comes out as from an instance that never saw the bad samples.
            const int last = clean.onsets.back();
            EXPECT_NEAR (gainDb (l, cl, last, last + ms (100.0, sr)), 0.0f, 0.2f);
        }
}

TEST (GlueCompressor, PrepareUpdateAndProcessAllocateNothing)
{
    auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 0.5 });
    GlueCompressor glue;
    AllocationCounter counter;
    glue.prepare (96000.0);
    glue.ratio = 6.0f;
    glue.setMode (1);
    glue.setTimes (1.0f, 300.0f);
    float* ch[2] = { hits.left.data(), hits.right.data() };
    for (int i = 0; i < hits.size(); ++i)
    {
        if (i % 512 == 0)
        {
            glue.amountDb = (float) (i / 512 % 4) * 3.0f;
            glue.setTimes (1.0f + (float) (i / 512), 300.0f);
            glue.setMode (i / 512 % 3);
        }
        glue.process (ch, 2, i);
    }
    glue.weightA.snapToZero();
    glue.weightB.snapToZero();
    glue.reset();
    EXPECT_EQ (counter.total(), 0);
}
} // namespace
