#include "dsp/BandCompressor.h"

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
using ambrelo::BandCompressor;
using namespace ambrelo::test;

constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** The Overhead's "Rockies" band at its defaults: band-pass 200 Hz, Q 0.4, peak 3 / 120 ms,
    lift 1.7 dB, depth 4 dB, ratio 4. */
void setUpRockies (BandCompressor& comp, double sr)
{
    comp.prepare (sr);
    comp.band.setBandPass (sr, std::min ((float) (0.45 * sr), 200.0f), 0.4f);
    comp.peak.setTimes (3.0f, 120.0f, sr);
    comp.liftDb = 1.7f;
    comp.depthDb = 4.0f;
    comp.ratio = 4.0f;
}

/** Output and meter after every sample, on copies. */
struct Run
{
    std::vector<float> left, right, meterDb;
};

Run run (BandCompressor& comp, std::vector<float> l, std::vector<float> r)
{
    Run out;
    out.meterDb.resize (l.size());
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
    {
        comp.process (channels, 2, i);
        out.meterDb[(size_t) i] = comp.grMeterDb.load();
    }
    out.left = std::move (l);
    out.right = std::move (r);
    return out;
}

TEST (BandCompressor, PrepareSetsTheEnvelopesAndClearsTheState)
{
    BandCompressor comp;
    setUpRockies (comp, 48000.0);
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.3 });
    run (comp, hits.left, hits.right);
    ASSERT_GT (comp.slowPeak.value, 0.0f);

    comp.prepare (96000.0);
    EXPECT_EQ (comp.peak.attackCoef, ambrelo::EnvFollower::coefficient (3.0f, 96000.0));
    EXPECT_EQ (comp.peak.releaseCoef, ambrelo::EnvFollower::coefficient (120.0f, 96000.0));
    EXPECT_EQ (comp.slowPeak.attackCoef, ambrelo::EnvFollower::coefficient (5.0f, 96000.0));
    EXPECT_EQ (comp.slowPeak.releaseCoef, ambrelo::EnvFollower::coefficient (2000.0f, 96000.0));
    EXPECT_EQ (comp.peak.value, 0.0f);
    EXPECT_EQ (comp.slowPeak.value, 0.0f);
    EXPECT_EQ (comp.grMeterDb.load(), 0.0f);
    // The band's state is cleared too: silence in, silence out.
    float z[2] = { 0.0f, 0.0f };
    float* channels[2] = { &z[0], &z[1] };
    comp.process (channels, 2, 0);
    EXPECT_EQ (z[0], 0.0f);
}

TEST (BandCompressor, NoLiftAndNoDepthAddNothingWhileTheBandRuns)
{
    // The band filter keeps running with both settings at 0, so turning the lift up later picks
    // up exactly where an instance that had it on all along would be.
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 1.2 });
    const int half = hits.size() / 2;
    BandCompressor off, on;
    setUpRockies (off, 48000.0);
    setUpRockies (on, 48000.0);
    off.liftDb = off.depthDb = 0.0f;
    on.depthDb = 0.0f;

    std::vector<float> l (hits.left.begin(), hits.left.begin() + half), r (hits.right.begin(), hits.right.begin() + half);
    const auto quiet = run (off, l, r);
    EXPECT_EQ (quiet.left, l);
    EXPECT_EQ (quiet.right, r);
    EXPECT_EQ (*std::max_element (quiet.meterDb.begin(), quiet.meterDb.end()), 0.0f);
    run (on, l, r);

    off.liftDb = 1.7f;
    std::vector<float> l2 (hits.left.begin() + half, hits.left.end()), r2 (hits.right.begin() + half, hits.right.end());
    EXPECT_EQ (run (off, l2, r2).left, run (on, l2, r2).left);
}

TEST (BandCompressor, RestsAtTheLiftAndSettlesAtLiftMinusDepth)
{
    // A tone at the band's centre (where the band-pass has unity gain and no phase shift): quiet
    // (below -60 dB) it gets the resting lift; sustained at -10 dBFS the threshold floats to
    // where the reduction is the whole depth.
    struct Case
    {
        const char* name;
        double rate;
        float bandHz, q, liftDb, depthDb, ratio, quietDb, steadyDb;
    };
    std::vector<Case> cases;
    for (double sr : rates)
        cases.push_back ({ "Rockies defaults", sr, 200.0f, 0.4f, 1.7f, 4.0f, 4.0f, 1.7f, -2.3f });
    cases.push_back ({ "Kansas defaults", 48000.0, 600.0f, 1.0f, 2.8f, 6.0f, 4.0f, 2.8f, -3.2f });
    cases.push_back ({ "depth alone, ratio 2", 48000.0, 600.0f, 1.0f, 0.0f, 6.0f, 2.0f, 0.0f, -6.0f });
    cases.push_back ({ "lift alone", 48000.0, 200.0f, 0.4f, 3.0f, 0.0f, 4.0f, 3.0f, 3.0f });
    cases.push_back ({ "ratio 1 does not compress", 48000.0, 200.0f, 0.4f, 2.0f, 6.0f, 1.0f, 2.0f, 2.0f });
    cases.push_back ({ "highest ratio", 48000.0, 1200.0f, 1.0f, 6.0f, 12.0f, 10.0f, 6.0f, -6.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " at " << c.rate);
        for (auto [level, expected, tolerance] : { std::tuple { 5.0e-4f, c.quietDb, 0.02f }, std::tuple { 0.3f, c.steadyDb, 0.25f } })
        {
            BandCompressor comp;
            comp.prepare (c.rate);
            comp.band.setBandPass (c.rate, c.bandHz, c.q);
            comp.peak.setTimes (3.0f, 120.0f, c.rate);
            comp.liftDb = c.liftDb;
            comp.depthDb = c.depthDb;
            comp.ratio = c.ratio;
            const int n = (int) (3.0 * c.rate);
            const auto x = sine (n, c.rate, c.bandHz, level);
            const auto out = run (comp, x, x);
            const int tail = n - (int) (0.5 * c.rate);
            EXPECT_NEAR (toDb (toneLevel (out.left, c.rate, c.bandHz, tail) / toneLevel (x, c.rate, c.bandHz, tail)), expected, tolerance) << level;
            EXPECT_NEAR (out.meterDb.back(), c.liftDb - expected, tolerance) << level;
        }
    }
}

TEST (BandCompressor, PullsTheBandBackOnDrumHitsAndRelaxesBetween)
{
    // Snare hits (190 Hz body) through the Rockies band at every rate: each hit's band is pulled
    // down by most of the depth, and before the next hit the reduction has relaxed.
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 3.0 });
        BandCompressor comp;
        setUpRockies (comp, sr);
        const auto out = run (comp, hits.left, hits.right);
        ASSERT_TRUE (allFinite (out.left) && allFinite (out.right));
        for (float m : out.meterDb)
            ASSERT_TRUE (m >= 0.0f && m <= comp.depthDb);

        const int ms = (int) (sr / 1000.0);
        for (size_t h = 1; h < hits.onsets.size(); ++h)
        {
            const int onset = hits.onsets[h];
            const float most = *std::max_element (out.meterDb.begin() + onset, out.meterDb.begin() + onset + 60 * ms);
            EXPECT_GT (most, 0.6f * comp.depthDb) << h;
            EXPECT_LT (out.meterDb[(size_t) (onset - ms)], 1.0f) << h;
        }
    }
}

TEST (BandCompressor, MeterReadsZeroOnceSwitchedOff)
{
    // An owner switches the block off by zeroing its depth (and lift): the meter drops to 0 on
    // the next sample, not left at the last reduction.
    BandCompressor comp;
    setUpRockies (comp, 48000.0);
    const auto x = sine (48000, 48000.0, 200.0, 0.3f);
    auto l = x, r = x;
    float* channels[2] = { l.data(), r.data() };
    int i = 0;
    for (; i < 24000; ++i)
        comp.process (channels, 2, i);
    ASSERT_GT (comp.grMeterDb.load(), 3.0f);
    struct Off
    {
        float depthDb, ratio;
    };
    for (const auto& off : { Off { 0.0f, 4.0f }, Off { 4.0f, 1.0f }, Off { std::numeric_limits<float>::quiet_NaN(), 4.0f } })
    {
        comp.depthDb = off.depthDb;
        comp.ratio = off.ratio;
        comp.process (channels, 2, i++);
        EXPECT_EQ (comp.grMeterDb.load(), 0.0f);
        setUpRockies (comp, 48000.0);
        for (int k = 0; k < 4800; ++k)
            comp.process (channels, 2, i++);
        ASSERT_GT (comp.grMeterDb.load(), 3.0f);
    }
    comp.reset();
    EXPECT_EQ (comp.grMeterDb.load(), 0.0f);
}

TEST (BandCompressor, NonFiniteInputLeavesNoTrace)
{
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 3.0 });
    auto bad = hits;
    bad.left[1000] = std::numeric_limits<float>::quiet_NaN();
    bad.right[1001] = std::numeric_limits<float>::infinity();
    bad.left[2000] = -std::numeric_limits<float>::infinity();
    BandCompressor comp, reference;
    setUpRockies (comp, 48000.0);
    setUpRockies (reference, 48000.0);
    const auto out = run (comp, bad.left, bad.right);
    const auto clean = run (reference, hits.left, hits.right);
    ASSERT_TRUE (allFinite (out.left) && allFinite (out.right) && allFinite (out.meterDb));
    const int last = hits.onsets.back();
    EXPECT_NEAR (toDb (rms (out.left, last, hits.size()) / rms (clean.left, last, hits.size())), 0.0f, 0.05f);
    EXPECT_NEAR (out.meterDb.back(), clean.meterDb.back(), 0.05f);

    // Finite but at the edge of the range, with the largest lift: no overflow to infinity.
    comp.liftDb = 6.0f;
    const auto edge = run (comp, std::vector<float> (200, 3.4e38f), std::vector<float> (200, -3.4e38f));
    EXPECT_TRUE (allFinite (edge.left) && allFinite (edge.right));
}

TEST (BandCompressor, ProcessAndUpdateAllocateNothing)
{
    BandCompressor comp;
    setUpRockies (comp, 48000.0);
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.2 });
    float* channels[2] = { hits.left.data(), hits.right.data() };
    AllocationCounter counter;
    comp.band.setBandPass (48000.0, 750.0f, 1.0f); // the owner's redesign on a "kansasFreq" change
    comp.peak.setTimes (10.0f, 300.0f, 48000.0);
    comp.liftDb = 2.0f;
    for (int i = 0; i < hits.size(); ++i)
        comp.process (channels, 2, i);
    comp.snapToZero();
    comp.reset();
    EXPECT_EQ (counter.total(), 0);
}

// processRun holds the band in lanes and the envelopes in locals for a run of samples: it must give
// what process gives sample by sample, output, band state, envelopes and meter, bit for bit; across
// runs of uneven length, lifted, compressed and switched off, mono and stereo, and through a NaN,
// an infinity, a denormal and a sample so large that the band overflows and clears.
TEST (BandCompressor, RunEqualsProcessSampleBySample)
{
    const auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        BandCompressor a, b;
        setUpRockies (a, 48000.0);
        setUpRockies (b, 48000.0);
        auto la = hits.left, ra = hits.right;
        la[9000] = std::numeric_limits<float>::quiet_NaN();
        ra[15000] = std::numeric_limits<float>::infinity();
        la[21000] = std::numeric_limits<float>::denorm_min();
        la[30000] = ra[30000] = 3.0e38f;
        auto lb = la, rb = ra;
        float* cha[2] = { la.data(), ra.data() };
        int pos = 0;
        for (size_t k = 0; pos < hits.size(); ++k)
        {
            const int n = std::min (runs[k % std::size (runs)], hits.size() - pos);
            const float settings[][2] = { { 1.7f, 4.0f }, { 0.0f, 0.0f }, { 6.0f, 12.0f }, { 0.0f, 4.0f }, { 3.0f, 0.0f } };
            a.liftDb = b.liftDb = settings[k % std::size (settings)][0];
            a.depthDb = b.depthDb = settings[k % std::size (settings)][1];
            for (int i = pos; i < pos + n; ++i)
                a.process (cha, channels, i);
            float* chb[2] = { lb.data() + pos, rb.data() + pos };
            b.processRun (chb, channels, n);
            pos += n;
            ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
            ASSERT_EQ (a.peak.value, b.peak.value) << pos;
            ASSERT_EQ (a.slowPeak.value, b.slowPeak.value) << pos;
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

// reductionDb decides the clear cases (under the knee, at or above the slow level) without the
// division: it must give what the full formula gives, bit for bit, up to the knee and to 1.
TEST (BandCompressor, ReductionEqualsTheFullFormula)
{
    const float settings[][2] = { { 4.0f, 4.0f }, { 12.0f, 10.0f }, { 0.01f, 1.5f }, { 6.0f, 2.0f } };
    for (const auto& [depthDb, ratio] : settings)
    {
        BandCompressor comp;
        comp.prepare (48000.0);
        comp.depthDb = depthDb;
        comp.ratio = ratio;
        const float slope = 1.0f - 1.0f / ratio;
        const float knee = std::pow (10.0f, -depthDb / (20.0f * slope));
        auto grid = levelGrid();
        for (float s : { 0.002f, 0.3f })
            for (float q = knee; q < std::nextafter (knee, 2.0f) * 1.00001f; q = std::nextafter (q, 2.0f))
            {
                grid.emplace_back (q * s, s);
                grid.emplace_back (std::nextafter (q * s, 0.0f), s);
                grid.emplace_back (std::nextafter (std::nextafter (q * s, 0.0f), 0.0f), s);
            }
        for (const auto& [v, slow] : grid)
        {
            float full = 0.0f;
            if (slow > 1.0e-3f)
            {
                const float q = std::max (v, 1.0e-5f) / slow;
                if (q <= knee)
                    full = 0.0f;
                else if (q >= 1.0f)
                    full = depthDb;
                else
                    full = std::clamp (slope * 20.0f * ambrelo::vmath::log10 (q) + depthDb, 0.0f, depthDb);
            }
            const float r = comp.reductionDb (v, slow);
            ASSERT_EQ (r, full) << depthDb << " " << ratio << " " << v << " " << slow;
            ASSERT_EQ (std::signbit (r), std::signbit (full));
        }
    }
}
} // namespace
