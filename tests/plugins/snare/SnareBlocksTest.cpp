#include "blocks/BandComp.h"
#include "blocks/BodyTone.h"

#include "support/AllocationCounter.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

HitTrain snareTrain (double sr, double seconds = 2.0, float level = 0.8f)
{
    return makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = seconds, .hitLevel = level });
}

// The body band compressor as the Snare sets it up at its defaults.
BandComp bodyComp (double sr, float depth, float ratio)
{
    BandComp b;
    b.prepare (sr);
    b.setBand (sr, 194.1f, 194.1f / 33.0f);
    b.setTimes (5.49f, 11.4f, sr);
    b.setCompression (depth, ratio);
    return b;
}

template <typename F>
void forEachFrame (std::vector<float>& l, std::vector<float>& r, F&& f)
{
    float* ch[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        f (ch, i);
}
} // namespace

// The lift in the linear domain is the dB gain law: reduction = clamp(depth + k (fastDb - slowDb),
// 0, depth) with the slow level above -60 dB and a ratio above 1, else no reduction.
TEST (BandComp, LiftFollowsTheGainLaw)
{
    struct Case
    {
        float fast, slow, depth, ratio;
    };
    const Case cases[] = {
        { 0.5f, 0.1f, 6.0f, 4.0f },     // a hit well above its slow level: no lift
        { 0.1f, 0.1f, 6.0f, 4.0f },     // at the slow level: none either
        { 0.05f, 0.1f, 6.0f, 4.0f },    // 6 dB under: part of the depth
        { 0.001f, 0.1f, 6.0f, 4.0f },   // far under: the full depth
        { 0.05f, 0.1f, 12.0f, 10.0f },
        { 0.05f, 0.1f, 0.0f, 4.0f },    // no depth: never lifted
        { 0.05f, 0.1f, 6.0f, 1.0f },    // ratio 1: a static boost by the depth
        { 0.0f, 0.0009f, 6.0f, 4.0f },  // slow level under -60 dB: the full depth
        { 0.0f, 0.01f, 6.0f, 4.0f },    // silence after a hit: fastDb floored at -100
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fast << " " << c.slow << " " << c.depth << " " << c.ratio);
        BandComp b;
        b.setCompression (c.depth, c.ratio);
        const auto db = [] (float v) { return v > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (v)) : -100.0f; };
        float r = 0.0f;
        if (db (c.slow) > -60.0f && c.ratio > 1.0f)
        {
            const float k = 1.0f - 1.0f / c.ratio;
            r = std::clamp ((db (c.fast) - (db (c.slow) - c.depth / k)) * k, 0.0f, c.depth);
        }
        const float expected = std::pow (10.0f, (c.depth - r) / 20.0f) - 1.0f;
        EXPECT_NEAR (b.lift (c.fast, c.slow), expected, 1.0e-5f + 1.0e-5f * expected);
    }
}

// On a snare with cymbal bleed: between hits the body band comes up by the depth, on the hits it
// is held back; with no depth the signal passes untouched, with ratio 1 it is a static boost.
TEST (BandComp, SwellsBetweenHitsAndHoldsTheHits)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        const auto hits = snareTrain (sr);

        auto none = bodyComp (sr, 0.0f, 3.28f);
        auto l = hits.left, r = hits.right;
        forEachFrame (l, r, [&] (float** ch, int i) { none.process (ch, 2, i); });
        EXPECT_EQ (l, hits.left);

        // Ratio 1: the band added back at (10^(6/20) - 1), exactly a static band boost.
        auto stat = bodyComp (sr, 6.0f, 1.0f);
        IirPair band;
        band.setBandPass (sr, 194.1f, 194.1f / 33.0f);
        l = hits.left;
        r = hits.right;
        forEachFrame (l, r, [&] (float** ch, int i) { stat.process (ch, 2, i); });
        const float h = std::pow (10.0f, 6.0f / 20.0f) - 1.0f;
        for (int i = 0; i < hits.size(); ++i)
            ASSERT_NEAR (l[(size_t) i], hits.left[(size_t) i] + h * band.processSample (0, hits.left[(size_t) i]), 1.0e-5f);

        // Compressing: the lift while the hit's body rings is far smaller than 200 ms later.
        auto comp = bodyComp (sr, 6.0f, 4.0f);
        l = hits.left;
        r = hits.right;
        std::vector<float> lift ((size_t) hits.size());
        forEachFrame (l, r, [&] (float** ch, int i) {
            comp.process (ch, 2, i);
            lift[(size_t) i] = comp.lift (comp.fast.value, comp.slow.value);
        });
        int checked = 0;
        for (int onset : hits.onsets)
        {
            const int later = onset + (int) (0.2 * sr);
            if (onset < (int) (0.6 * sr) || later >= hits.size())
                continue; // let the slow envelope learn the level first
            float least = 1.0e9f;
            for (int i = onset; i < onset + (int) (0.08 * sr); ++i)
                least = std::min (least, lift[(size_t) i]);
            EXPECT_LT (least, 0.25f * lift[(size_t) later]) << onset;
            EXPECT_GT (lift[(size_t) later], 0.3f);
            ++checked;
        }
        EXPECT_GT (checked, 0);
        EXPECT_TRUE (allFinite (l) && allFinite (r));
    }
}

// The band-pass is designed again only when its frequency, Q or rate moves; a design leaves the
// state ringing.
// The lift skips the power where it is certainly clamped: everywhere it is the plain law's value.
TEST (BandComp, LiftIsThePlainLawAtEveryRatio)
{
    const float settings[][2] = { { 1.54f, 3.28f }, { 4.95f, 7.15f }, { 12.0f, 10.0f }, { 0.01f, 1.01f }, { 6.0f, 1.0001f } };
    for (const auto& d : settings)
    {
        SCOPED_TRACE (testing::Message() << d[0] << " dB " << d[1] << ":1");
        BandComp b;
        b.setCompression (d[0], d[1]);
        const float maxLift = std::pow (10.0f, d[0] / 20.0f);
        const float k = 1.0f - 1.0f / d[1];
        const float slow = 0.1f;
        for (float fast = 1.0e-6f; fast < 0.11f; fast *= 1.0001f)
        {
            const float r = std::max (fast, 1.0e-5f) / slow;
            const float expected = r >= 1.0f ? 0.0f : std::min (ambrelo::vmath::pow (r, -k), maxLift) - 1.0f;
            ASSERT_EQ (b.lift (fast, slow), expected) << fast;
        }
    }
}

// The block run against the per-sample one, bit for bit, in runs of any length, mono and stereo.
TEST (BandComp, BlockRunIsTheSampleRun)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto a = snareTrain (48000.0, 1.0), b = a;
        b.left[20000] = a.left[20000] = std::numeric_limits<float>::quiet_NaN();
        BandComp perSample = bodyComp (48000.0, 4.95f, 7.15f), block = bodyComp (48000.0, 4.95f, 7.15f);
        float* ca[2] = { a.left.data(), a.right.data() };
        for (int i = 0; i < a.size(); ++i)
            perSample.process (ca, channels, i);
        for (int start = 0, run = 1; start < b.size(); start += run, run = run % 500 + 61)
        {
            const int n = std::min (run, b.size() - start);
            float* cb[2] = { b.left.data() + start, b.right.data() + start };
            block.processBlock (cb, channels, n);
        }
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
        EXPECT_EQ (perSample.fast.value, block.fast.value);
        EXPECT_EQ (perSample.slow.value, block.slow.value);
    }
}

TEST (BandComp, RedesignsOnlyOnAChange)
{
    auto b = bodyComp (48000.0, 6.0f, 4.0f);
    const auto before = *b.band.coefficients;
    b.band.coefficients->coefficients.set (0, 0.123f); // marks the object: an equal setBand keeps it
    b.setBand (48000.0, 194.1f, 194.1f / 33.0f);
    EXPECT_EQ (b.band.coefficients->coefficients[0], 0.123f);
    {
        AllocationCounter counter;
        b.setBand (48000.0, 250.0f, 250.0f / 33.0f);
        EXPECT_EQ (counter.total(), 0);
    }
    EXPECT_NE (b.band.coefficients->coefficients[0], 0.123f);
    EXPECT_NE (b.band.coefficients->coefficients[0], before.coefficients[0]);
}

TEST (SnareBlocks, NonFiniteInputNeverComesOutAndTheBlocksRecover)
{
    const double sr = 48000.0;
    auto hits = snareTrain (sr, 1.5);
    for (int i = 20000; i < 20010; ++i)
    {
        hits.left[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        hits.right[(size_t) i] = std::numeric_limits<float>::infinity();
    }
    auto comp = bodyComp (sr, 6.0f, 4.0f);
    BodyTone tone;
    tone.prepare (sr);
    tone.setTone (194.1f, 6.06f);

    auto l = hits.left, r = hits.right;
    AllocationCounter counter;
    forEachFrame (l, r, [&] (float** ch, int i) {
        comp.process (ch, 2, i);
        tone.process (ch, 2, i);
    });
    EXPECT_EQ (counter.total(), 0);
    EXPECT_TRUE (allFinite (l) && allFinite (r));
    // The hits after the bad samples are treated again: the tone comes back.
    EXPECT_GT (tone.amplitude, 0.0f);
    EXPECT_GT (comp.slow.value, 0.0f);
}

// The run form against the per-sample one, bit for bit, output and state, in runs of any length
// (longer than its inner pieces too), mono and stereo, through a frequency change and bad samples.
TEST (BodyTone, RunIsTheSampleRun)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto a = snareTrain (48000.0, 2.0), b = a;
        b.left[30000] = a.left[30000] = std::numeric_limits<float>::quiet_NaN();
        b.right[30001] = a.right[30001] = -std::numeric_limits<float>::infinity();
        b.left[100] = a.left[100] = -0.0f; // the resting tone leaves the sign of a zero
        BodyTone perSample, run;
        for (auto* t : { &perSample, &run })
        {
            t->prepare (48000.0);
            t->setTone (194.1f, 6.06f);
        }
        float* ca[2] = { a.left.data(), a.right.data() };
        for (int i = 0; i < a.size(); ++i)
        {
            if (i == 50000)
                perSample.setTone (251.7f, 12.0f);
            perSample.process (ca, channels, i);
        }
        for (int start = 0, len = 1; start < b.size(); start += len, len = len % 700 + 97)
        {
            const int n = std::min (len, b.size() - start);
            if (start <= 50000 && 50000 < start + n) // the change where the per-sample run made it
            {
                float* head[2] = { b.left.data() + start, b.right.data() + start };
                run.processRun (head, channels, 50000 - start);
                run.setTone (251.7f, 12.0f);
                float* tail[2] = { b.left.data() + 50000, b.right.data() + 50000 };
                run.processRun (tail, channels, start + n - 50000);
                continue;
            }
            float* cb[2] = { b.left.data() + start, b.right.data() + start };
            run.processRun (cb, channels, n);
        }
        for (int i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ (bitsOf (a.left[(size_t) i]), bitsOf (b.left[(size_t) i])) << i;
            ASSERT_EQ (bitsOf (a.right[(size_t) i]), bitsOf (b.right[(size_t) i])) << i;
        }
        EXPECT_EQ (perSample.phase1, run.phase1);
        EXPECT_EQ (perSample.phase2, run.phase2);
        EXPECT_EQ (perSample.sin1, run.sin1);
        EXPECT_EQ (perSample.cos2, run.cos2);
        EXPECT_EQ (bitsOf (perSample.level), bitsOf (run.level));
        EXPECT_EQ (bitsOf (perSample.envelope), bitsOf (run.envelope));
        EXPECT_EQ (bitsOf (perSample.amplitude), bitsOf (run.amplitude));
        EXPECT_EQ (perSample.detector.fast.value, run.detector.fast.value);
        EXPECT_EQ (perSample.detector.lockout, run.detector.lockout);
    }
}

// The body tone starts when the detector reports the hit, with amplitude clamp(capturePeak, 0,
// 1.5) * velocity, and stops about 0.37 s later.
TEST (BodyTone, IsolatedHitGivesOneDecayingTone)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        BodyTone tone;
        tone.prepare (sr);
        tone.setTone (194.1f, 6.06f);
        auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 1.2, .firstHitMs = 100.0, .intervalMs = 2000.0, .bleedLevel = 0.0f });
        auto l = hits.left, r = hits.right;
        int start = -1, stop = -1, lastTrigger = -1, triggers = 0;
        forEachFrame (l, r, [&] (float** ch, int i) {
            const float before = ch[0][i];
            const float envelopeBefore = tone.envelope;
            tone.process (ch, 2, i);
            if (tone.envelope > envelopeBefore)
            {
                lastTrigger = i;
                ++triggers;
            }
            if (ch[0][i] != before)
            {
                if (start < 0)
                    start = i;
                stop = i;
            }
        });
        EXPECT_LE (triggers, 2); // the wires may retrigger once after the 30 ms lock-out
        const int onset = hits.onsets.front();
        EXPECT_GE (start, onset);
        EXPECT_LE (start, onset + (int) (0.004 * sr));
        EXPECT_NEAR ((stop - lastTrigger) / sr, 0.37, 0.01);
        EXPECT_GT (tone.amplitude, 0.0f);
        EXPECT_LE (tone.amplitude, 1.5f);
        // The tone is at the body frequency: the difference to the dry hit carries 194 Hz.
        std::vector<float> added ((size_t) hits.size());
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = l[i] - hits.left[i];
        EXPECT_GT (toneLevel (added, sr, 194.1, start), 4.0f * toneLevel (added, sr, 400.0, start));
    }
}

// The tone's sines come from a rotation, not a sine call: they stay the sines of the phases over
// long tones at every rate, also when the frequency moves while the tone sounds.
TEST (BodyTone, ToneIsTheSineOfItsPhases)
{
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        BodyTone tone;
        tone.prepare (sr);
        tone.setTone (194.1f, 6.06f);
        auto hits = snareTrain (sr, 3.0);
        double worst = 0.0;
        int sounding = 0;
        forEachFrame (hits.left, hits.right, [&] (float** ch, int i) {
            if (i == hits.size() / 2)
                tone.setTone (251.7f, 9.0f);
            tone.process (ch, 2, i);
            if (tone.level < 0.00001f)
                return;
            ++sounding;
            // The phases are one step on from the ones just heard.
            worst = std::max ({ worst, std::abs (tone.sin1 - std::sin (tone.phase1)), std::abs (tone.cos1 - std::cos (tone.phase1)),
                                std::abs (tone.sin2 - std::sin (tone.phase2)), std::abs (tone.cos2 - std::cos (tone.phase2)) });
        });
        EXPECT_GT (sounding, hits.size() / 2);
        EXPECT_LT (worst, 1.0e-12);
    }
}

TEST (BodyTone, ToneSettingsFollowBodyFrequencyAndGain)
{
    struct Case
    {
        float hz, gainDb, expectedLevel, expectedHz;
    };
    const Case cases[] = {
        { 194.1f, 0.0f, 0.16f, 194.1f },
        { 194.1f, 15.0f, 0.4f, 194.1f },
        { 194.1f, 7.5f, 0.28f, 194.1f },
        { 20.0f, 20.0f, 0.4f, 60.0f }, // frequency held to 60 Hz .. 0.2 of the rate
    };
    for (const auto& c : cases)
    {
        BodyTone tone;
        tone.prepare (48000.0);
        tone.setTone (c.hz, c.gainDb);
        EXPECT_NEAR (tone.toneLevel, c.expectedLevel, 1.0e-6f);
        EXPECT_NEAR (tone.step1 * 48000.0 / 6.283185307179586, c.expectedHz, 1.0e-3);
        EXPECT_NEAR (tone.step2 / tone.step1, 1.48, 1.0e-9);
    }
}

} // namespace ambrelo
