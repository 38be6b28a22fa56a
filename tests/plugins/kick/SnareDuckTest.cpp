#include "KickTrack.h"
#include "layers/SnareDuck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ambrelo
{
namespace
{
/** The chain's use: own hits noted from the incoming audio at its position, the duck applied
    `delay` samples later in the chain (its alignment delay) to the same audio, with the Snare's
    stream read at that earlier position. */
test::KickTrack runDuck (SnareDuck& duck, const test::KickTrack& t, float depthDb, int delay = 1808)
{
    duck.prepare (48000.0);
    auto in = t;
    auto out = t;
    float* inCh[2] = { in.left.data(), in.right.data() };
    float* outCh[2] = { out.left.data(), out.right.data() };
    const int n = t.size();
    for (int i = 0; i < n + delay; ++i)
    {
        if (i % 512 == 0)
        {
            duck.snapToZero();
            duck.update (depthDb);
        }
        if (i < n)
            duck.noteOwnHit (inCh, 2, i, i);
        if (const int j = i - delay; j >= 0)
            duck.apply (outCh, 2, j, t.snareRef[(size_t) j], j);
    }
    return out;
}

std::vector<std::int64_t> notedHits (const SnareDuck& duck)
{
    std::vector<std::int64_t> h;
    for (const auto x : duck.hitTimes)
        if (x != SnareDuck::noHit)
            h.push_back (x);
    std::sort (h.begin(), h.end());
    return h;
}

/** One kick at 100 ms and one snare hit `snareAfterMs` after it, bleeding into the kick microphone. */
test::KickTrack kickThenSnare (double snareAfterMs)
{
    test::HitTrainSettings k;
    k.seconds = 1.0;
    k.firstHitMs = 100.0;
    k.intervalMs = 2000.0;
    k.bleedLevel = 0.0f;
    auto s = k;
    s.drum = test::Drum::snare;
    s.firstHitMs = 100.0 + snareAfterMs;
    const auto kick = test::makeHitTrain (k);
    const auto snare = test::makeHitTrain (s);
    test::KickTrack t;
    t.left = kick.left;
    t.right = kick.right;
    for (size_t i = 0; i < t.left.size(); ++i)
    {
        t.left[i] += 0.3f * snare.drumOnly[i];
        t.right[i] += 0.3f * snare.drumOnly[i];
    }
    t.snareRef = snare.drumOnly;
    t.kickOnsets = kick.onsets;
    t.snareOnsets = snare.onsets;
    return t;
}
} // namespace

TEST (SnareDuck, LeavesTheSignalAloneWithoutDepthOrStream)
{
    const auto t = test::makeKickTrack();
    auto silentStream = t;
    std::fill (silentStream.snareRef.begin(), silentStream.snareRef.end(), 0.0f);
    struct Case { const char* what; const test::KickTrack* track; float depth; };
    for (const auto& c : { Case { "snareDuck 0", &t, 0.0f }, Case { "no snare stream", &silentStream, 12.0f } })
    {
        SnareDuck duck;
        const auto out = runDuck (duck, *c.track, c.depth);
        EXPECT_EQ (out.left, t.left) << c.what;
        EXPECT_EQ (out.right, t.right) << c.what;
        EXPECT_EQ (duck.duckDb, 0.0f) << c.what;
    }
}

TEST (SnareDuck, DucksSnareBleedBetweenKicksButNeverTheKicksAttack)
{
    const auto t = test::makeKickTrack();
    SnareDuck duck;
    const auto out = runDuck (duck, t, 12.0f);

    // Every kick is noted (within its first 2 ms), no snare hit is.
    const auto hits = notedHits (duck);
    ASSERT_EQ (hits.size(), t.kickOnsets.size());
    for (size_t k = 0; k < hits.size(); ++k)
        EXPECT_NEAR ((double) hits[k], t.kickOnsets[k] + test::ms (1.0), test::ms (1.0)) << k;

    // From 15 ms before to 40 ms after each of them the kick is untouched.
    for (const auto h : hits)
        for (int i = (int) h - test::ms (15.0); i <= (int) h + test::ms (40.0); ++i)
            ASSERT_EQ (out.left[(size_t) i], t.left[(size_t) i]) << i - h;

    // The snare's hits come out well down in the snare bands (by about the depth at a band's centre).
    const auto before = test::snareBand (t.left), after = test::snareBand (out.left);
    for (const int s : t.snareOnsets)
    {
        const int from = s + test::ms (1.0), to = s + test::ms (60.0);
        EXPECT_LT (test::toDb (test::rms (after, from, to)) - test::toDb (test::rms (before, from, to)), -8.0f) << s;
    }
}

TEST (SnareDuck, SnareHitsNearAKickAreSpared)
{
    struct Case { double snareAfterMs; bool ducked; };
    for (const auto c : { Case { 10.0, false }, Case { 60.0, true } })
    {
        const auto t = kickThenSnare (c.snareAfterMs);
        SnareDuck duck;
        const auto out = runDuck (duck, t, 12.0f);
        ASSERT_EQ (notedHits (duck).size(), 1u);
        const int kick = (int) notedHits (duck)[0];
        const int snare = t.snareOnsets[0];
        if (! c.ducked)
        {
            for (int i = kick - test::ms (15.0); i <= kick + test::ms (40.0); ++i)
                ASSERT_EQ (out.left[(size_t) i], t.left[(size_t) i]) << i - kick;
        }
        const auto before = test::snareBand (t.left), after = test::snareBand (out.left);
        // Up to the guard's end for the early hit; the first 25 ms of the late one.
        const int to = c.ducked ? snare + test::ms (25.0) : kick + test::ms (40.0);
        const float change = test::toDb (test::rms (after, snare, to)) - test::toDb (test::rms (before, snare, to));
        if (c.ducked)
            EXPECT_LT (change, -8.0f);
        else
            EXPECT_EQ (change, 0.0f);
    }
}

TEST (SnareDuck, GuardAroundTheKicksOwnHitFadesIn5Ms)
{
    SnareDuck duck;
    duck.prepare (48000.0);
    const std::int64_t kick = 100000;
    duck.hitTimes[0] = kick;
    // At 48 kHz: 15 ms before to 40 ms after is closed, 5 ms fades on either side.
    const std::pair<double, float> cases[] = { { -30.0, 1.0f }, { -20.0, 1.0f }, { -18.0, 0.6f }, { -17.0, 0.4f }, { -15.0, 0.0f },
                                               { 0.0, 0.0f }, { 10.0, 0.0f }, { 40.0, 0.0f }, { 42.0, 0.4f }, { 44.0, 0.8f },
                                               { 45.0, 1.0f }, { 60.0, 1.0f } };
    for (const auto& [ms, weight] : cases)
        EXPECT_NEAR (duck.ownHitWeight (kick + test::ms (ms)), weight, 1.0e-6f) << ms << " ms";

    // Two kicks: the closer one counts.
    duck.hitTimes[1] = kick + test::ms (50.0);
    EXPECT_NEAR (duck.ownHitWeight (kick + test::ms (42.0)), 0.0f, 1.0e-6f);
}

TEST (SnareDuck, ASnareOnsetInTheKickMicrophoneIsNoOwnHit)
{
    // The 70 Hz key sees little of a snare: 6 ms in, its 150 Hz+ energy rules it out.
    test::HitTrainSettings s;
    s.drum = test::Drum::snare;
    s.hitLevel = 0.5f;
    s.intervalMs = 400.0;
    const auto snare = test::makeHitTrain (s);
    test::KickTrack t;
    t.left = snare.left;
    t.right = snare.right;
    t.snareRef.assign (t.left.size(), 0.0f);
    SnareDuck duck;
    runDuck (duck, t, 12.0f);
    EXPECT_TRUE (notedHits (duck).empty());
    EXPECT_GT (duck.ownDetector.level, 0.0f); // it was heard, and turned down
}
TEST (SnareDuck, BandsRunInLanesExactlyAsTheirFiltersWould)
{
    // Without a cut the four bands run side by side in one register: their state must be what
    // each band's own filter reaches on the same samples.
    const auto t = test::makeKickTrack();
    SnareDuck duck;
    duck.prepare (48000.0);
    duck.update (0.0f);
    std::array<IirPair, 4> ref;
    for (size_t b = 0; b < ref.size(); ++b)
        ref[b].setCoefficients (duck.bands[b].coefficients);
    auto out = t;
    float* ch[2] = { out.left.data(), out.right.data() };
    for (int i = 0; i < t.size(); ++i)
    {
        duck.apply (ch, 2, i, 0.0f, i);
        for (auto& r : ref)
        {
            r.processSample (0, t.left[(size_t) i]);
            r.processSample (1, t.right[(size_t) i]);
        }
    }
    duck.lanesToBands();
    for (size_t b = 0; b < ref.size(); ++b)
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ (duck.bands[b].filters[c].s1, ref[b].filters[c].s1) << b << " " << c;
            EXPECT_EQ (duck.bands[b].filters[c].s2, ref[b].filters[c].s2) << b << " " << c;
        }

    // A duck that comes and goes hands the state between the lanes and the filters: handing it
    // over on every sample changes nothing.
    const auto k = kickThenSnare (60.0);
    SnareDuck a, b;
    auto outA = k, outB = k;
    float* chA[2] = { outA.left.data(), outA.right.data() };
    float* chB[2] = { outB.left.data(), outB.right.data() };
    for (auto* d : { &a, &b })
    {
        d->prepare (48000.0);
        d->update (12.0f);
    }
    for (int i = 0; i < k.size(); ++i)
    {
        a.apply (chA, 2, i, k.snareRef[(size_t) i], i);
        b.apply (chB, 2, i, k.snareRef[(size_t) i], i);
        b.lanesToBands();
    }
    EXPECT_EQ (outA.left, outB.left);
    EXPECT_EQ (outA.right, outB.right);
    EXPECT_LT (test::rms (outA.left, 0, k.size()), test::rms (k.left, 0, k.size())); // it did duck
}
TEST (SnareDuck, OwnHitsHeldBackUntilTheDuckReachesThemAreTheHitsInPlace)
{
    // The chain notes own hits over a whole chunk before it ducks that chunk: the hits it holds
    // back and adds at their samples give the duck every sample as noting them in place does.
    const auto t = kickThenSnare (60.0);
    SnareDuck a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    auto x = t, y = t;
    float* xa[2] = { x.left.data(), x.right.data() };
    float* xb[2] = { y.left.data(), y.right.data() };
    int added = 0;
    for (int start = 0; start < t.size(); start += 512)
    {
        const int end = std::min (t.size(), start + 512);
        for (auto* d : { &a, &b })
            d->update (9.0f);
        for (int i = start; i < end; ++i)
        {
            a.noteOwnHit (xa, 2, i, i);
            a.apply (xa, 2, i, t.snareRef[(size_t) i], i - 40);
        }
        std::vector<std::pair<int, std::int64_t>> hits;
        for (int i = start; i < end; ++i)
            if (const auto h = b.noteOwnHitHeld (xb, 2, i, i); h != SnareDuck::noHit)
                hits.emplace_back (i, h);
        added += (int) hits.size();
        size_t next = 0;
        for (int i = start; i < end; ++i)
        {
            for (; next < hits.size() && hits[next].first == i; ++next)
                b.addOwnHit (hits[next].second);
            b.apply (xb, 2, i, t.snareRef[(size_t) i], i - 40);
        }
        a.snapToZero();
        b.snapToZero();
    }
    EXPECT_GE (added, 1);
    EXPECT_EQ (notedHits (a), notedHits (b));
    for (int i = 0; i < t.size(); ++i)
    {
        ASSERT_EQ (x.left[(size_t) i], y.left[(size_t) i]) << i;
        ASSERT_EQ (x.right[(size_t) i], y.right[(size_t) i]) << i;
    }
}
} // namespace ambrelo

namespace ambrelo
{
// The chunk form of the own-hit noting finds the hits noteOwnHitHeld finds sample by sample and
// leaves the keys, envelopes and detector as it does, a NaN and an infinity among the samples.
TEST (SnareDuck, OwnHitsNotedOverAChunkAreThoseNotedSampleBySample)
{
    auto t = test::makeKickTrack ({ .seconds = 3.0 });
    t.left[30000] = std::nanf ("");
    t.right[60001] = INFINITY;
    for (int channels : { 2, 1 })
    {
        SnareDuck a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        const float* x[2] = { t.left.data(), t.right.data() };
        std::vector<std::pair<int, std::int64_t>> bySample, byChunk, chunkHits;
        chunkHits.reserve (1024);
        const std::int64_t origin = 1000;
        for (int start = 0; start < t.size(); start += 300)
        {
            const int n = std::min (300, t.size() - start);
            for (int i = 0; i < n; ++i)
                if (const auto h = a.noteOwnHitHeld (const_cast<float* const*> (x), channels, start + i, origin + start + i);
                    h != SnareDuck::noHit)
                    bySample.emplace_back (start + i, h);
            const float* piece[2] = { x[0] + start, x[1] + start };
            chunkHits.clear();
            b.noteOwnHitsHeld (piece, channels, n, origin + start, chunkHits);
            for (const auto& [i, h] : chunkHits)
                byChunk.emplace_back (start + i, h);
        }
        EXPECT_GE (bySample.size(), 3u);
        EXPECT_EQ (bySample, byChunk);
        EXPECT_EQ (a.ownKey.filters[0].s1, b.ownKey.filters[0].s1);
        EXPECT_EQ (a.ownKey.filters[0].s2, b.ownKey.filters[0].s2);
        EXPECT_EQ (a.ownHigh.filters[0].s1, b.ownHigh.filters[0].s1);
        EXPECT_EQ (a.ownHigh.filters[0].s2, b.ownHigh.filters[0].s2);
        EXPECT_EQ (a.ownKeyEnv.value, b.ownKeyEnv.value);
        EXPECT_EQ (a.ownHighEnv.value, b.ownHighEnv.value);
        EXPECT_EQ (a.ownDetector.fast.value, b.ownDetector.fast.value);
        EXPECT_EQ (a.ownDetector.capture, b.ownDetector.capture);
        EXPECT_EQ (a.pendingHit, b.pendingHit);
    }
}
} // namespace ambrelo

namespace ambrelo
{
// Without a depth the chunk form leaves the audio, the envelopes and the bands as apply does
// sample by sample; a duck switched on afterwards then sounds the same from either.
TEST (SnareDuck, ApplyWithoutDepthOverAChunkIsApplySampleBySample)
{
    auto t = test::makeKickTrack ({ .seconds = 2.0 });
    t.left[20000] = std::nanf ("");
    t.snareRef[40000] = INFINITY;
    SnareDuck a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    auto x = t, y = t;
    float* xa[2] = { x.left.data(), x.right.data() };
    const int half = t.size() / 2;
    for (int start = 0; start < t.size(); start += 400)
    {
        const int n = std::min (400, t.size() - start);
        const float depth = start < half ? 0.0f : 9.0f;
        a.update (depth);
        b.update (depth);
        for (int i = start; i < start + n; ++i)
            a.apply (xa, 2, i, t.snareRef[(size_t) i], i);
        float* xb[2] = { y.left.data() + start, y.right.data() + start };
        if (depth <= 0.0f)
            b.applyWithoutDepth (xb, 2, n, t.snareRef.data() + start);
        else
        {
            float* whole[2] = { y.left.data(), y.right.data() };
            for (int i = start; i < start + n; ++i)
                b.apply (whole, 2, i, t.snareRef[(size_t) i], i);
        }
        ASSERT_EQ (a.refFast.value, b.refFast.value) << start;
        ASSERT_EQ (a.refSlow.value, b.refSlow.value) << start;
        a.snapToZero();
        b.snapToZero();
    }
    EXPECT_EQ (x.left, y.left);
    EXPECT_EQ (x.right, y.right);
}
} // namespace ambrelo

namespace ambrelo
{
// A stream that stays silent from the start leaves the envelopes at rest without running them;
// the first snare sound (here inside a chunk) starts them exactly where apply does, and a silent
// stretch after it lets them fall as apply does, in mono and stereo alike.
TEST (SnareDuck, ApplyWithoutDepthOnASilentStreamIsApplySampleBySample)
{
    for (const int channels : { 1, 2 })
    {
        constexpr int chunk = 700;
        auto t = test::makeKickTrack ({ .seconds = 1.5 });
        // The first sound inside a chunk, after the snare's first onset.
        const int firstSound = t.snareOnsets.at (0) + 123;
        std::fill_n (t.snareRef.begin(), firstSound, 0.0f);
        t.snareRef[4000] = -0.0f; // a zero all the same
        // Two whole chunks of silence later: the envelopes still fall through them.
        const int quiet = ((firstSound + 3000) / chunk + 1) * chunk;
        std::fill_n (t.snareRef.begin() + quiet, 2 * chunk, 0.0f);
        SnareDuck a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto x = t, y = t;
        float* xa[2] = { x.left.data(), x.right.data() };
        for (int start = 0; start < t.size(); start += chunk)
        {
            const int n = std::min (chunk, t.size() - start);
            for (int i = start; i < start + n; ++i)
                a.apply (xa, channels, i, t.snareRef[(size_t) i], i);
            float* xb[2] = { y.left.data() + start, y.right.data() + start };
            b.applyWithoutDepth (xb, channels, n, t.snareRef.data() + start);
            ASSERT_EQ (a.refFast.value, b.refFast.value) << channels << " " << start;
            ASSERT_EQ (a.refSlow.value, b.refSlow.value) << channels << " " << start;
            if (start + n <= firstSound)
                ASSERT_EQ (b.refSlow.value, 0.0f);
        }
        EXPECT_GT (b.refSlow.value, 0.0f);
        a.snapToZero();
        b.snapToZero();
        for (std::size_t k = 0; k < a.bands.size(); ++k)
            for (std::size_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ (a.bands[k].filters[c].s1, b.bands[k].filters[c].s1) << channels;
                EXPECT_EQ (a.bands[k].filters[c].s2, b.bands[k].filters[c].s2) << channels;
            }
        EXPECT_EQ (x.left, y.left) << channels;
        EXPECT_EQ (x.right, y.right) << channels;
    }
}
} // namespace ambrelo
