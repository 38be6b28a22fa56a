#include "KickTrack.h"
#include "layers/BlastDetector.h"
#include "layers/KeyPeak.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrelo
{
namespace
{
struct BlastRun
{
    test::KickTrack out;
    std::vector<int> reports;      // samples on which a hit was counted
    std::vector<char> active;      // after detect, per sample
    std::vector<float> mix;        // after apply, per sample
};

/** Tight kicks at a steady interval, `hits` of them, then silence. They start 250 ms in: the
    time from a reset to the first hit counts as an interval too. */
test::KickTrack fastKicks (double intervalMs, int hits)
{
    test::KickTrackSettings s;
    s.kickIntervalMs = intervalMs;
    s.kickDecayMs = 15.0;
    s.snareBleed = 0.0f;
    s.cymbalBleed = 0.0f;
    s.seconds = (50.0 + intervalMs * hits + 600.0) * 0.001;
    auto t = test::makeKickTrack (s);
    const int end = t.kickOnsets[(size_t) hits - 1] + test::ms (intervalMs);
    for (int i = end; i < t.size(); ++i)
        t.left[(size_t) i] = t.right[(size_t) i] = 0.0f;
    t.kickOnsets.resize ((size_t) hits);
    const int lead = test::ms (200.0);
    for (auto* x : { &t.left, &t.right })
        x->insert (x->begin(), (size_t) lead, 0.0f);
    for (auto& onset : t.kickOnsets)
        onset += lead;
    t.snareRef.assign (t.left.size(), 0.0f);
    return t;
}

/** Both passes of the chain per chunk: detect early, apply late. */
BlastRun runBlast (const test::KickTrack& t)
{
    BlastDetector blast;
    blast.prepare (48000.0, 512);
    BlastRun r;
    r.out = t;
    r.active.resize ((size_t) t.size());
    r.mix.resize ((size_t) t.size());
    test::runChunks (r.out.left, r.out.right, 512, [&] (float* const* ch, int numChannels, int start, int n)
                     {
                         for (int i = 0; i < n; ++i)
                         {
                             blast.detect (ch, numChannels, i);
                             if (blast.sinceHit == 0)
                                 r.reports.push_back (start + i);
                             r.active[(size_t) (start + i)] = blast.active ? 1 : 0;
                         }
                         for (int i = 0; i < n; ++i)
                         {
                             blast.apply (ch, numChannels, i);
                             r.mix[(size_t) (start + i)] = blast.mix;
                         }
                     });
    return r;
}

int firstActive (const BlastRun& r)
{
    for (int i = 0; i < (int) r.active.size(); ++i)
        if (r.active[(size_t) i] != 0)
            return i;
    return -1;
}
} // namespace

TEST (BlastDetector, ThreeShortIntervalsInARowStartABlast)
{
    // The fourth hit completes the third short interval.
    struct Case { double intervalMs; int activeFromHit; };
    for (const auto c : { Case { 120.0, -1 }, Case { 100.0, -1 }, Case { 80.0, 3 }, Case { 65.0, 3 } })
    {
        SCOPED_TRACE (std::to_string (c.intervalMs) + " ms");
        const auto t = fastKicks (c.intervalMs, 8);
        const auto r = runBlast (t);
        ASSERT_EQ (r.reports.size(), t.kickOnsets.size());
        const int from = firstActive (r);
        if (c.activeFromHit < 0)
        {
            EXPECT_EQ (from, -1);
            EXPECT_EQ (r.out.left, t.left); // never active, never touched
        }
        else
            EXPECT_EQ (from, r.reports[(size_t) c.activeFromHit]);
    }
}

TEST (BlastDetector, TurnsTheLowTailDownAfterAHoldOf20Ms)
{
    const auto t = fastKicks (80.0, 10);
    const auto r = runBlast (t);
    const int start = firstActive (r);
    ASSERT_GT (start, 0);
    // Untouched until the blast begins.
    for (int i = 0; i < start; ++i)
        ASSERT_EQ (r.out.left[(size_t) i], t.left[(size_t) i]) << i;

    for (size_t k = 5; k < r.reports.size(); ++k)
    {
        const int hit = r.reports[k];
        // The hold keeps the hit whole for 20 ms ...
        for (int i = hit; i < hit + test::ms (20.0); ++i)
            ASSERT_EQ (r.out.left[(size_t) i], t.left[(size_t) i]) << k << ", " << i - hit;
        // ... then the low tail goes down (the one-pole's phase lag keeps the cut near 8 dB at
        // the kick's 55 Hz), by over 4 dB late in the interval.
        const int from = hit + test::ms (60.0), to = hit + test::ms (76.0);
        EXPECT_LT (test::rms (r.out.left, from, to), 0.63f * test::rms (t.left, from, to)) << k;
    }
}

TEST (BlastDetector, EndsAfter300MsWithoutAHitAndFadesOutIn30Ms)
{
    const auto t = fastKicks (80.0, 8);
    const auto r = runBlast (t);
    const int last = r.reports.back();
    const int timeout = test::ms (300.0);
    EXPECT_EQ (r.active[(size_t) (last + timeout)], 1);
    const int end = last + timeout + 1;
    EXPECT_EQ (r.active[(size_t) end], 0);

    EXPECT_FLOAT_EQ (r.mix[(size_t) end - 1], 1.0f);
    const int fade = test::ms (30.0);
    EXPECT_GT (r.mix[(size_t) (end + fade - 2)], 0.0f);
    EXPECT_NEAR (r.mix[(size_t) (end + fade - 1)], 0.0f, 1.0e-5f);
}
} // namespace ambrelo

namespace ambrelo
{
// The tail cut over a chunk leaves the audio and the cut's state as apply does sample by sample,
// through a blast, its end and its fade.
TEST (BlastDetector, TailCutOverAChunkIsApplySampleBySample)
{
    const auto t = fastKicks (90.0, 10);
    BlastDetector a, b;
    a.prepare (48000.0, 512);
    b.prepare (48000.0, 512);
    auto x = t, y = t;
    bool cut = false;
    for (int start = 0; start < t.size(); start += 512)
    {
        const int n = std::min (512, t.size() - start);
        float* xa[2] = { x.left.data() + start, x.right.data() + start };
        float* xb[2] = { y.left.data() + start, y.right.data() + start };
        for (int i = 0; i < n; ++i)
        {
            a.detect (xa, 2, i);
            b.detect (xb, 2, i);
        }
        for (int i = 0; i < n; ++i)
            a.apply (xa, 2, i);
        b.applyRange (xb, 2, n);
        cut = cut || a.mix > 0.0f;
        ASSERT_EQ (a.mix, b.mix) << start;
        ASSERT_EQ (a.tailEnv, b.tailEnv) << start;
        ASSERT_EQ (a.holdCounter, b.holdCounter) << start;
        ASSERT_EQ (a.lowState[0], b.lowState[0]) << start;
        ASSERT_EQ (a.lowState[1], b.lowState[1]) << start;
    }
    EXPECT_TRUE (cut);
    EXPECT_EQ (x.left, y.left);
    EXPECT_EQ (x.right, y.right);
}
} // namespace ambrelo

namespace ambrelo
{
// Following a leader that hears the same blast key, the detector counts the same hits, starts
// and ends the same blast (its 300 ms timeout included) and marks the same samples as it does
// on its own blast envelopes.
TEST (BlastDetector, FollowingALeaderDetectsAsAlone)
{
    const auto t = fastKicks (80.0, 8);
    BlastDetector alone, following, keyOwner; // keyOwner: the chain's shared blast key
    for (auto* b : { &alone, &following, &keyOwner })
        b->prepare (48000.0, 512);
    HitDetector leader = following.detector; // in blast mode, designed alike
    IirPair& key = keyOwner.blastKey;
    auto x = t;
    bool wasActive = false, ended = false;
    for (int start = 0; start < t.size(); start += 512)
    {
        const int n = std::min (512, t.size() - start);
        float* ch[2] = { x.left.data() + start, x.right.data() + start };
        for (int i = 0; i < n; ++i)
        {
            const float peak = peakOf (ch, 2, i);
            const float blastPeak = peakThrough (key, ch, 2, i);
            alone.detect (peak, blastPeak, i);
            leader.process (std::max (peak, 3.0f * blastPeak), blastPeak);
            following.detect (peak, blastPeak, i, leader);
            ASSERT_EQ (alone.sinceHit, following.sinceHit) << start + i;
            ASSERT_EQ (alone.active, following.active) << start + i;
            ended = ended || (wasActive && ! alone.active);
            wasActive = alone.active;
        }
        ASSERT_EQ (alone.hitMarks, following.hitMarks) << start;
        ASSERT_EQ (alone.markCoefs, following.markCoefs) << start;
        ASSERT_EQ (alone.count, following.count) << start;
        for (auto* b : { &alone, &following })
            std::fill (b->hitMarks.begin(), b->hitMarks.end(), (char) 0);
    }
    EXPECT_TRUE (ended);
}
} // namespace ambrelo

namespace ambrelo
{
// In mono too, the tail cut over a chunk is apply sample by sample: through the blast, and the
// quiet chunks before it and after its fade (the tail still falling, nothing cut).
TEST (BlastDetector, MonoTailCutOverAChunkIsApplySampleBySample)
{
    const auto t = fastKicks (90.0, 10);
    BlastDetector a, b;
    a.prepare (48000.0, 512);
    b.prepare (48000.0, 512);
    auto x = t, y = t;
    for (int start = 0; start < t.size(); start += 512)
    {
        const int n = std::min (512, t.size() - start);
        float* xa[1] = { x.left.data() + start };
        float* xb[1] = { y.left.data() + start };
        for (int i = 0; i < n; ++i)
        {
            a.detect (xa, 1, i);
            b.detect (xb, 1, i);
        }
        for (int i = 0; i < n; ++i)
            a.apply (xa, 1, i);
        b.applyRange (xb, 1, n);
        ASSERT_EQ (a.mix, b.mix) << start;
        ASSERT_EQ (a.tailEnv, b.tailEnv) << start;
        ASSERT_EQ (a.holdCounter, b.holdCounter) << start;
        ASSERT_EQ (a.lowState[0], b.lowState[0]) << start;
    }
    EXPECT_LT (b.tailEnv, 1.0f);
    EXPECT_EQ (x.left, y.left);
}
} // namespace ambrelo

namespace ambrelo
{
// A chunk with no blast sounding, fading or marked cuts nothing, yet its hold counts down and
// its tail falls to the floor as apply's do sample by sample.
TEST (BlastDetector, QuietChunkStillCountsTheHoldAndFallsTheTail)
{
    const auto t = fastKicks (300.0, 2);
    for (const int channels : { 1, 2 })
    {
        BlastDetector a, b;
        a.prepare (48000.0, 512);
        b.prepare (48000.0, 512);
        for (auto* d : { &a, &b })
        {
            d->tailEnv = 0.9f;
            d->cutCoef = 0.995f;
            d->holdCounter = 100;
        }
        auto x = t, y = t;
        for (int start = 0; start + 512 <= t.size(); start += 512)
        {
            float* xa[2] = { x.left.data() + start, x.right.data() + start };
            float* xb[2] = { y.left.data() + start, y.right.data() + start };
            for (int i = 0; i < 512; ++i)
                a.apply (xa, channels, i);
            b.applyRange (xb, channels, 512);
            ASSERT_EQ (a.tailEnv, b.tailEnv) << channels << " " << start;
            ASSERT_EQ (a.holdCounter, b.holdCounter) << channels << " " << start;
            ASSERT_EQ (a.lowState[0], b.lowState[0]) << channels << " " << start;
            ASSERT_EQ (a.lowState[1], b.lowState[1]) << channels << " " << start;
        }
        EXPECT_EQ (b.tailEnv, BlastDetector::tailFloor);
        EXPECT_EQ (x.left, y.left);
        EXPECT_EQ (x.right, y.right);
        EXPECT_EQ (y.left, t.left); // nothing was cut
    }
}
} // namespace ambrelo
