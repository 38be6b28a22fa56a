#include "dsp/DynamicCut.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/LevelGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using ambrelo::DynamicCut;
using namespace ambrelo::test;

const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** Every instance the plug-ins run: band, Q and the fast envelope times each owner sets. */
struct Instance
{
    const char* name;
    float centreHz, q, fastAttackMs, fastReleaseMs;
};
const Instance instances[] = {
    { "Overhead Harsh", 3500.0f, 0.9f, 2.0f, 60.0f },
    { "Overhead Wash", 8000.0f, 0.7f, 20.0f, 300.0f },
    { "Snare Bottom overhead tone", 3200.0f, 0.9f, 2.0f, 60.0f },
    { "Hihat Harsh", 3200.0f, 0.9f, 2.0f, 120.0f },
    { "Hihat Sizzle", 11000.0f, 1.0f, 2.0f, 60.0f },
    { "Drum Bus Tame", 4000.0f, 0.6f, 5.0f, 200.0f },
};

void prepare (DynamicCut& cut, double sr, const Instance& in)
{
    cut.prepare (sr, in.centreHz, in.q);
    cut.fast.setTimes (in.fastAttackMs, in.fastReleaseMs, cut.sampleRate);
}

/** Runs the block over the signal in place, the meter after every sample frame. */
std::vector<float> run (DynamicCut& cut, std::vector<float>& l, std::vector<float>& r, int from = 0)
{
    std::vector<float> meter (l.size());
    float* ch[2] = { l.data(), r.data() };
    for (int i = from; i < (int) l.size(); ++i)
    {
        cut.process (ch, 2, i);
        meter[(size_t) i] = cut.grMeterDb.load (std::memory_order_relaxed);
    }
    return meter;
}

int ms (double t, double sr) { return (int) std::lround (t * 0.001 * sr); }

TEST (DynamicCut, SwitchedOffPassesBitForBitKeepsItsEnvelopesAndReadsNoCut)
{
    for (float off : { 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (off);
        DynamicCut cut;
        prepare (cut, 48000.0, instances[0]);
        cut.amountDb = 12.0f;
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 1.5 });
        auto l = hits.left, r = hits.right;
        // Switched off 10 ms into the second hit, while it is being cut.
        const int switchAt = hits.onsets[1] + ms (10.0, 48000.0);
        std::vector<float> headL (l.begin(), l.begin() + switchAt), headR (r.begin(), r.begin() + switchAt);
        run (cut, headL, headR);
        ASSERT_GT (cut.grMeterDb.load(), 3.0f);

        const float fastKept = cut.fast.value, slowKept = cut.slow.value;
        cut.amountDb = off;
        run (cut, l, r, switchAt);
        for (size_t i = (size_t) switchAt; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], hits.left[i]) << i;
            ASSERT_EQ (r[i], hits.right[i]) << i;
        }
        EXPECT_EQ (cut.grMeterDb.load(), 0.0f);
        EXPECT_EQ (cut.fast.value, fastKept);
        EXPECT_EQ (cut.slow.value, slowKept);

        // Switched on again it resumes from the kept envelopes, not from silence.
        cut.amountDb = 12.0f;
        float* ch[2] = { l.data(), r.data() };
        cut.process (ch, 2, 0);
        EXPECT_GT (cut.slow.value, 0.99f * slowKept);
    }
}

// A sustained tone in the band is a hit that never ends: once the envelopes settle the band is
// down by nearly the whole amount (the fast envelope's short attack keeps it a little under the
// slow one on the peaks), while a tone far below the band passes.
TEST (DynamicCut, SteadyToneInTheBandIsCutByTheWholeAmount)
{
    const float amount = 9.0f;
    for (const auto& in : instances)
        for (double sr : rates)
        {
            SCOPED_TRACE (testing::Message() << in.name << " at " << sr);
            DynamicCut cut;
            prepare (cut, sr, in);
            cut.amountDb = amount;
            const int n = (int) sr;
            const double centre = std::min ((double) in.centreHz, 0.45 * sr);
            const double low = 150.0;
            const auto tone = sine (n, sr, centre, 0.3f), under = sine (n, sr, low, 0.3f);
            std::vector<float> x ((size_t) n);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = tone[i] + under[i];
            auto l = x, r = x;
            const auto meter = run (cut, l, r);

            EXPECT_GT (meter.back(), 0.85f * amount);
            EXPECT_LE (meter.back(), amount);
            const int settled = n / 2;
            const auto settledCut = std::minmax_element (meter.begin() + settled, meter.end());
            EXPECT_LT (*settledCut.second - *settledCut.first, 0.5f);
            // At the centre the band is the tone itself: it comes down by what the meter shows.
            EXPECT_NEAR (toDb (toneLevel (l, sr, centre, settled) / toneLevel (x, sr, centre, settled)), -meter.back(), 0.15f);
            EXPECT_NEAR (toDb (toneLevel (l, sr, low, settled) / toneLevel (x, sr, low, settled)), 0.0f, 0.1f);
            EXPECT_EQ (l, r);
        }
}

// A single burst after long silence is cut at once, and the cut is gone a few tens of
// milliseconds after it while the slow envelope still holds its peak.
TEST (DynamicCut, BurstAfterSilenceIsCutAtOnceAndReleasedWithinTensOfMilliseconds)
{
    const float amount = 12.0f;
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        DynamicCut cut;
        prepare (cut, sr, instances[0]);
        cut.amountDb = amount;
        const int start = ms (1000.0, sr), end = start + ms (20.0, sr), n = end + ms (500.0, sr);
        const auto tone = sine (n, sr, 3500.0, 0.5f);
        std::vector<float> x ((size_t) n, 0.0f);
        std::copy (tone.begin() + start, tone.begin() + end, x.begin() + start);
        auto l = x, r = x;
        const auto meter = run (cut, l, r);

        EXPECT_EQ (*std::max_element (meter.begin(), meter.begin() + start), 0.0f);
        EXPECT_GT (meter[(size_t) (start + ms (1.0, sr))], 0.8f * amount);
        EXPECT_GT (*std::min_element (meter.begin() + start + ms (2.0, sr), meter.begin() + end), 0.95f * amount);
        EXPECT_LT (toDb (rms (l, start + ms (5.0, sr), end) / rms (x, start + ms (5.0, sr), end)), -0.95f * amount);
        // The fast envelope falls below 45 % of the slow one about 48 ms after the burst.
        EXPECT_GT (meter[(size_t) (end + ms (20.0, sr))], 0.0f);
        EXPECT_EQ (meter[(size_t) (end + ms (70.0, sr))], 0.0f);
        EXPECT_GT (cut.slow.value, 0.5f * 0.5f);
    }
}

/** The band around 3500 Hz of x, as a listener would isolate it. */
std::vector<float> harshBand (const std::vector<float>& x, double sr)
{
    ambrelo::IirPair bp;
    bp.setBandPass (sr, 3500.0f, 0.9f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = bp.processSample (0, x[i]);
    return y;
}

// The Overhead's "Harsh" on a snare track under cymbal bleed: each hit's band is cut by most of
// the amount within 10 ms and for as long as the hit rings, while between hits the bleed passes
// bit for bit.
TEST (DynamicCut, CutsSnareHitsAndLeavesTheBleedBetweenThem)
{
    const float amount = 12.0f;
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 3.0, .bleedLevel = 0.05f });
        DynamicCut cut;
        prepare (cut, sr, instances[0]);
        cut.amountDb = amount;
        auto l = hits.left, r = hits.right;
        const auto meter = run (cut, l, r);
        ASSERT_TRUE (allFinite (l) && allFinite (r));
        EXPECT_LE (*std::max_element (meter.begin(), meter.end()), amount);

        const auto bandIn = harshBand (hits.left, sr), bandOut = harshBand (l, sr);
        for (size_t h = 0; h < hits.onsets.size(); ++h)
        {
            const int o = hits.onsets[h];
            EXPECT_GT (*std::max_element (meter.begin() + o, meter.begin() + o + ms (10.0, sr)), 0.6f * amount) << h;
            EXPECT_GT (*std::min_element (meter.begin() + o + ms (10.0, sr), meter.begin() + o + ms (60.0, sr)), 0.2f * amount) << h;
            EXPECT_LT (toDb (rms (bandOut, o, o + ms (20.0, sr)) / rms (bandIn, o, o + ms (20.0, sr))), -1.2f) << h;
            const int quietFrom = o + ms (300.0, sr), quietTo = std::min (hits.size(), o + ms (490.0, sr));
            EXPECT_EQ (*std::max_element (meter.begin() + quietFrom, meter.begin() + quietTo), 0.0f) << h;
            EXPECT_TRUE (std::equal (l.begin() + quietFrom, l.begin() + quietTo, hits.left.begin() + quietFrom)) << h;
        }
    }
}

// One instance prepared again and again, as a host calls prepareToPlay at other rates: each
// preparation designs the band afresh and clears what the last run left.
TEST (DynamicCut, BandCentreIsKeptBetween20HzAndPoint45OfTheRate)
{
    struct Case { double sr; float centre, designed; };
    DynamicCut cut;
    for (const auto& c : { Case { 44100.0, 11000.0f, 11000.0f }, Case { 44100.0, 21000.0f, 19845.0f },
                           Case { 48000.0, 30000.0f, 21600.0f }, Case { 192000.0, 11000.0f, 11000.0f },
                           Case { 48000.0, 20.0f, 20.0f }, Case { 48000.0, 5.0f, 20.0f }, Case { 96000.0, -100.0f, 20.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.centre << " Hz at " << c.sr);
        cut.amountDb = 6.0f;
        auto l = sine (2000, c.sr, c.designed, 0.5f), r = l;
        run (cut, l, r);
        cut.prepare (c.sr, c.centre, 0.9f);
        EXPECT_EQ (cut.sampleRate, c.sr);
        EXPECT_EQ (cut.fast.value, 0.0f);
        EXPECT_EQ (cut.slow.value, 0.0f);
        EXPECT_EQ (cut.grMeterDb.load(), 0.0f);
        EXPECT_EQ (cut.band.processSample (0, 0.0f), 0.0f);
        ambrelo::IirPair reference;
        reference.setBandPass (c.sr, c.designed, 0.9f);
        EXPECT_NEAR (cut.band.getMagnitudeForFrequency (c.designed, c.sr), 1.0, 1.0e-4);
        for (double probe : { 0.5 * c.designed, 2.0 * c.designed, 0.25 * c.sr })
            EXPECT_NEAR (cut.band.getMagnitudeForFrequency (probe, c.sr), reference.getMagnitudeForFrequency (probe, c.sr), 1.0e-6) << probe;
    }
}

// What releaseResources asks of it: the state is gone, the design and the owner's times stay, so
// the next run comes out as from a freshly prepared instance.
TEST (DynamicCut, ResetClearsTheStateAndKeepsTheDesign)
{
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 96000.0, .seconds = 1.0 });
    DynamicCut cut, fresh;
    prepare (cut, 96000.0, instances[1]);
    prepare (fresh, 96000.0, instances[1]);
    cut.amountDb = fresh.amountDb = 12.0f;
    auto l = hits.left, r = hits.right;
    run (cut, l, r);
    cut.reset();
    EXPECT_EQ (cut.grMeterDb.load(), 0.0f);
    EXPECT_EQ (cut.fast.value, 0.0f);
    EXPECT_EQ (cut.slow.value, 0.0f);

    auto cl = hits.left, cr = hits.right, fl = hits.left, fr = hits.right;
    run (cut, cl, cr);
    run (fresh, fl, fr);
    EXPECT_EQ (cl, fl);
    EXPECT_EQ (cr, fr);
}

TEST (DynamicCut, MonoUsesTheFirstFilterOnly)
{
    DynamicCut cut;
    prepare (cut, 48000.0, instances[0]);
    cut.amountDb = 12.0f;
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 1.0 });
    auto x = hits.left;
    float* ch[1] = { x.data() };
    for (int i = 0; i < hits.size(); ++i)
        cut.process (ch, 1, i);
    EXPECT_LT (rms (x, 0, hits.size()), rms (hits.left, 0, hits.size()));
    // A filter that never ran answers silence with silence; the first one still rings.
    EXPECT_EQ (cut.band.processSample (1, 0.0f), 0.0f);
    EXPECT_NE (cut.band.processSample (0, 0.0f), 0.0f);
}

// processRun holds the band and the envelopes in locals for a run of samples: it must give what
// process gives sample by sample, output, filter state, envelopes and meter, bit for bit; across
// runs of uneven length, switched on and off, mono and stereo, and through a NaN that clears the band.
TEST (DynamicCut, RunEqualsProcessSampleBySample)
{
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    for (const auto& in : instances)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << in.name << ", " << channels << " channels");
            DynamicCut a, b;
            prepare (a, 48000.0, in);
            prepare (b, 48000.0, in);
            auto la = hits.left, ra = hits.right;
            la[9000] = std::numeric_limits<float>::quiet_NaN();
            auto lb = la, rb = ra;
            float* cha[2] = { la.data(), ra.data() };
            int pos = 0;
            for (size_t k = 0; pos < hits.size(); ++k)
            {
                const int n = std::min (runs[k % std::size (runs)], hits.size() - pos);
                a.amountDb = b.amountDb = k % 5 == 4 ? 0.0f : 9.0f;
                for (int i = pos; i < pos + n; ++i)
                    a.process (cha, channels, i);
                float* chb[2] = { lb.data() + pos, rb.data() + pos };
                b.processRun (chb, channels, n);
                pos += n;
                ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
                ASSERT_EQ (a.fast.value, b.fast.value) << pos;
                ASSERT_EQ (a.slow.value, b.slow.value) << pos;
                for (size_t c = 0; c < 2; ++c)
                {
                    ASSERT_EQ (a.band.filters[c].s1, b.band.filters[c].s1) << pos;
                    ASSERT_EQ (a.band.filters[c].s2, b.band.filters[c].s2) << pos;
                }
            }
            for (int i = 0; i < hits.size(); ++i)
            {
                ASSERT_EQ (la[(size_t) i], lb[(size_t) i]) << i;
                ASSERT_EQ (ra[(size_t) i], rb[(size_t) i]) << i;
            }
        }
}

TEST (DynamicCut, NonFiniteAndHugeInputLeaveNoTrace)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        const auto clean = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 3.0, .bleedLevel = 0.05f });
        auto bad = clean;
        const int at = clean.onsets[2] + ms (2.0, sr);
        bad.left[(size_t) at] = std::numeric_limits<float>::quiet_NaN();
        bad.right[(size_t) at + 1] = std::numeric_limits<float>::infinity();
        bad.left[(size_t) at + 5] = -std::numeric_limits<float>::infinity();

        DynamicCut cut, reference;
        prepare (cut, sr, instances[0]);
        prepare (reference, sr, instances[0]);
        cut.amountDb = reference.amountDb = 12.0f;
        auto l = bad.left, r = bad.right, cl = clean.left, cr = clean.right;
        const auto meter = run (cut, l, r);
        const auto cleanMeter = run (reference, cl, cr);
        EXPECT_TRUE (allFinite (l) && allFinite (r) && allFinite (meter));
        EXPECT_EQ (l[(size_t) at], 0.0f);

        // The last hit is cut as in an instance that never saw the bad samples.
        const int last = clean.onsets.back();
        EXPECT_NEAR (toDb (rms (l, last, last + ms (100.0, sr)) / rms (cl, last, last + ms (100.0, sr))), 0.0f, 0.1f);
        EXPECT_NEAR (*std::max_element (meter.begin() + last, meter.end()),
                     *std::max_element (cleanMeter.begin() + last, cleanMeter.end()), 0.5f);

        // Finite but at the edge of the range: the band may overflow, the output must not.
        std::vector<float> huge ((size_t) ms (5.0, sr)), other (huge.size());
        for (size_t i = 0; i < huge.size(); ++i)
            huge[i] = other[i] = (i % 2 ? 3.0e38f : -3.0e38f);
        run (cut, huge, other);
        EXPECT_TRUE (allFinite (huge) && allFinite (other));
    }
}

TEST (DynamicCut, PrepareUpdateAndProcessAllocateNothing)
{
    auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 0.5 });
    DynamicCut cut;
    AllocationCounter counter;
    cut.prepare (96000.0, 8000.0f, 0.7f);
    cut.fast.setTimes (20.0f, 300.0f, cut.sampleRate);
    float* ch[2] = { hits.left.data(), hits.right.data() };
    for (int i = 0; i < hits.size(); ++i)
    {
        if (i % 512 == 0)
            cut.amountDb = (float) (i / 512 % 4) * 4.0f;
        cut.process (ch, 2, i);
    }
    cut.band.snapToZero();
    cut.reset();
    EXPECT_EQ (counter.total(), 0);
}

// hitShare skips the divisions where the ratio is surely under the start of the cut: it must give
// what the full formula gives, bit for bit, right up to the thresholds.
TEST (DynamicCut, HitShareEqualsTheFullFormula)
{
    for (const auto& [fv, sv] : levelGrid())
    {
        const float r = sv > 1.0e-6f ? std::clamp (fv / sv, 0.0f, 1.0f) : 0.0f;
        const float full = std::clamp ((r - 0.45f) / 0.55f, 0.0f, 1.0f);
        const float amountDb = 9.0f, t = DynamicCut::hitShare (fv, sv);
        ASSERT_EQ (std::min (amountDb * t * t * (3.0f - 2.0f * t), amountDb),
                   std::min (amountDb * full * full * (3.0f - 2.0f * full), amountDb))
            << fv << " " << sv;
        ASSERT_FALSE (std::signbit (t));
    }
}
} // namespace
