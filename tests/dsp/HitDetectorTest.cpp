#include "dsp/HitDetector.h"
#include "support/AllocationCounter.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
namespace
{
constexpr double sr = 48000.0;

/** Runs a key (and optional blast key) through the detector; returns (sample, velocity) of each report. */
std::vector<std::pair<int, float>> reports (HitDetector& d, const std::vector<float>& key, const std::vector<float>* blast = nullptr)
{
    std::vector<std::pair<int, float>> out;
    for (int i = 0; i < (int) key.size(); ++i)
    {
        const float v = d.process (key[(size_t) i], blast != nullptr ? (*blast)[(size_t) i] : -1.0f);
        if (v >= 0.0f)
            out.emplace_back (i, v);
    }
    return out;
}

std::vector<float> impulses (int n, std::initializer_list<int> at, float amplitude)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (int i : at)
        x[(size_t) i] = amplitude;
    return x;
}

std::vector<float> rectifiedPeak (const test::HitTrain& h)
{
    std::vector<float> k ((size_t) h.size());
    for (int i = 0; i < h.size(); ++i)
        k[(size_t) i] = std::max (std::abs (h.left[(size_t) i]), std::abs (h.right[(size_t) i]));
    return k;
}
} // namespace

TEST (HitDetector, IsolatedImpulseIsReportedOnTheLastCaptureSampleWithFullVelocity)
{
    struct Case { bool historyMode; float captureMs; int expectedSamples; };
    const Case cases[] = { { true, 6.0f, 288 }, { false, 3.0f, 144 }, { true, 2.0f, 96 }, { false, 0.0f, 1 }, { true, 0.01f, 1 } };
    for (const auto& c : cases)
    {
        HitDetector d;
        d.historyMode = c.historyMode;
        d.prepare (sr, c.captureMs, 60.0f);
        EXPECT_EQ (d.captureSamples, c.expectedSamples);
        const int onset = 1000;
        const auto r = reports (d, impulses (6000, { onset }, 0.5f));
        // In plain mode the fading tail of a lone impulse may count again after the lock-out
        // (the medium envelope never catches up with it); the first report is the one here.
        ASSERT_GE (r.size(), 1u) << c.captureMs;
        if (c.historyMode)
        {
            EXPECT_EQ (r.size(), 1u) << c.captureMs;
        }
        EXPECT_EQ (r[0].first, onset + c.expectedSamples - 1) << c.captureMs;
        EXPECT_FLOAT_EQ (r[0].second, 1.0f);
    }
}

// A second hit inside the 60 ms lock-out counts only in blast mode with a fresh blast-key peak,
// and only once 20 ms of the lock-out have passed.
TEST (HitDetector, LockOutAndBlastBreak)
{
    const int first = 1000;
    const int capture = 288; // 6 ms
    struct Case { const char* name; int gapMs; bool blastMode; bool blastKey; bool reported; };
    const Case cases[] = {
        { "30 ms, plain", 30, false, true, false },
        { "30 ms, blast mode without blast key", 30, true, false, false },
        { "30 ms, blast", 30, true, true, true },
        { "70 ms, plain (after the lock-out)", 70, false, false, true },
    };
    for (const auto& c : cases)
    {
        HitDetector d;
        d.historyMode = true;
        d.blastMode = c.blastMode;
        d.prepare (sr, 6.0f, 60.0f);
        const int second = first + c.gapMs * 48;
        const auto key = impulses (12000, { first, second }, 0.5f);
        const auto blast = c.blastKey ? impulses (12000, { first, second }, 0.5f) : std::vector<float> (12000, -1.0f);
        const auto r = reports (d, key, &blast);
        ASSERT_EQ (r.size(), c.reported ? 2u : 1u) << c.name;
        EXPECT_EQ (r[0].first, first + capture - 1) << c.name;
        if (c.reported)
        {
            EXPECT_EQ (r[1].first, second + capture - 1) << c.name;
        }
    }

    // 12 ms after the report (18 ms after the onset) the blast break is not yet allowed; the
    // capture starts once 20 ms of the lock-out have passed, while the onset still holds.
    HitDetector d;
    d.historyMode = true;
    d.blastMode = true;
    d.prepare (sr, 6.0f, 60.0f);
    const int early = first + capture - 1 + 12 * 48;
    const auto key = impulses (12000, { first, early }, 0.5f);
    const auto r = reports (d, key, &key);
    for (size_t k = 1; k < r.size(); ++k)
        EXPECT_GE (r[k].first - (first + capture - 1), d.blastMinGap + capture - 1);
}

TEST (HitDetector, AFollowerTakesItsLeadersBlastVerdictAsIfItRanItsOwn)
{
    // A blast run (hits 40 ms apart, inside the lock-out) on a key the follower hears at another
    // level: it reports what a detector running its own blast envelopes reports, and after
    // takeBlastState holds the same blast state.
    std::vector<float> key (24000, 0.0f), blast (24000, 0.0f);
    for (int h = 1000; h < 20000; h += 40 * 48)
        for (int j = 0; j < 200; ++j)
        {
            key[(size_t) (h + j)] = 0.6f * std::exp (-j / 60.0f);
            blast[(size_t) (h + j)] = 0.3f * std::exp (-j / 20.0f);
        }
    for (const bool blastMode : { true, false })
    {
        HitDetector leader, follower, own;
        for (auto* d : { &leader, &follower, &own })
        {
            d->historyMode = true;
            d->blastMode = blastMode;
            d->prepare (sr, 6.0f, 60.0f);
        }
        int reported = 0;
        for (size_t i = 0; i < key.size(); ++i)
        {
            leader.process (blast[i], blast[i]);
            const float f = follower.processFollowing (0.5f * key[i], leader);
            ASSERT_EQ (f, own.process (0.5f * key[i], blast[i])) << i << (blastMode ? " blast" : " plain");
            reported += f >= 0.0f ? 1 : 0;
        }
        EXPECT_GT (reported, blastMode ? 6 : 2);
        follower.takeBlastState (leader);
        EXPECT_EQ (follower.blastFast.value, own.blastFast.value);
        EXPECT_EQ (follower.blastSlow.value, own.blastSlow.value);
        EXPECT_EQ (follower.blastLevel, own.blastLevel);
        EXPECT_EQ (follower.blastHistory, own.blastHistory);
        EXPECT_EQ (follower.blastAge, own.blastAge);
    }
}

TEST (HitDetector, KeyBelowTheFloorNeverReports)
{
    test::HitTrainSettings s;
    s.hitLevel = 1.0f;
    auto h = test::makeHitTrain (s);
    auto key = rectifiedPeak (h);
    const float p = test::peak (key, 0, (int) key.size());
    for (auto& v : key)
        v *= 0.0039f / p;
    for (bool historyMode : { false, true })
    {
        HitDetector d;
        d.historyMode = historyMode;
        d.prepare (sr, 6.0f, 60.0f);
        EXPECT_TRUE (reports (d, key).empty()) << historyMode;
    }
}

TEST (HitDetector, QuietHitAfterLoudOnesGetsALowerVelocity)
{
    // Loud kicks, then one at a quarter of their level and one at a twentieth.
    test::HitTrainSettings s;
    s.seconds = 3.0;
    s.intervalMs = 250.0;
    s.bleedLevel = 0.0f;
    auto loud = test::makeHitTrain (s);
    auto key = rectifiedPeak (loud);
    const int n = (int) key.size();
    const int quiet = (int) (3.05 * sr), quieter = (int) (3.35 * sr);
    const int source = loud.onsets.front();
    key.resize ((size_t) (3.7 * sr), 0.0f);
    for (int i = 0; i < (int) (0.25 * sr); ++i)
    {
        key[(size_t) (quiet + i)] = 0.25f * key[(size_t) (source + i)];
        key[(size_t) (quieter + i)] = 0.05f * key[(size_t) (source + i)];
    }
    HitDetector d;
    d.historyMode = true;
    d.prepare (sr, 6.0f, 60.0f);
    float loudVelocity = -1.0f, quietVelocity = -1.0f, quieterVelocity = -1.0f;
    for (int i = 0; i < (int) key.size(); ++i)
    {
        const float v = d.process (key[(size_t) i], -1.0f);
        if (v < 0.0f)
            continue;
        if (i < n)
            loudVelocity = v;
        else if (i < quieter)
            quietVelocity = v;
        else
        {
            quieterVelocity = v;
            EXPECT_LT (d.capturePeak, 0.35f * d.level);
        }
    }
    EXPECT_FLOAT_EQ (loudVelocity, 1.0f);
    EXPECT_GE (quietVelocity, 0.0f);
    EXPECT_LT (quietVelocity, 1.0f);
    if (quieterVelocity >= 0.0f) // a hit this far under the level may not even count as one
    {
        EXPECT_EQ (quieterVelocity, 0.0f);
    }
}

TEST (HitDetector, HistoryOffsetIsFourMillisecondsUpToTheRing)
{
    struct Case { double rate; int offset; };
    for (const auto& c : { Case { 44100.0, 176 }, Case { 48000.0, 192 }, Case { 96000.0, 384 }, Case { 176400.0, 511 }, Case { 192000.0, 511 }, Case { 100.0, 1 } })
    {
        HitDetector d;
        d.prepare (c.rate, 6.0f, 60.0f);
        EXPECT_EQ (d.historyOffset, c.offset) << c.rate;
    }
}

// A kick track under cymbal bleed: one report per kick, shortly after its onset, none from the
// bleed once the envelopes have settled on it (from silence, the plain mode's medium envelope
// needs a few tens of milliseconds), in both modes and at several rates.
TEST (HitDetector, FindsEveryKickOfAHitTrainWithBleed)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (bool historyMode : { false, true })
        {
            test::HitTrainSettings s;
            s.sampleRate = rate;
            s.seconds = 4.0;
            s.intervalMs = 180.0;
            s.bleedLevel = 0.05f;
            s.firstHitMs = 300.0;
            const auto h = test::makeHitTrain (s);
            HitDetector d;
            d.historyMode = historyMode;
            d.prepare (rate, historyMode ? 6.0f : 3.0f, historyMode ? 60.0f : 30.0f);
            auto r = reports (d, rectifiedPeak (h));
            std::erase_if (r, [&] (auto report) { return report.first < (int) (0.2 * rate); });
            ASSERT_EQ (r.size(), h.onsets.size()) << rate << " " << historyMode;
            for (size_t k = 0; k < r.size(); ++k)
            {
                const int delay = r[k].first - h.onsets[k];
                EXPECT_GE (delay, d.captureSamples - 1);
                EXPECT_LE (delay, d.captureSamples + (int) (0.002 * rate));
                if (k > 2)
                {
                    EXPECT_GT (r[k].second, 0.9f);
                }
            }
        }
}

TEST (HitDetector, NonFiniteKeyDoesNotStickAndProcessAllocatesNothing)
{
    HitDetector d;
    d.historyMode = true;
    d.blastMode = true;
    d.prepare (sr, 6.0f, 60.0f);
    auto key = impulses (20000, { 1000, 15000 }, 0.5f);
    key[5000] = std::nanf ("");
    key[5001] = INFINITY;
    std::vector<std::pair<int, float>> r;
    r.reserve (16);
    {
        test::AllocationCounter counter;
        for (int i = 0; i < (int) key.size(); ++i)
            if (const float v = d.process (key[(size_t) i], key[(size_t) i]); v >= 0.0f && r.size() < 16)
                r.emplace_back (i, v);
        EXPECT_EQ (counter.total(), 0);
    }
    ASSERT_GE (r.size(), 2u);
    EXPECT_EQ (r.back().first, 15000 + d.captureSamples - 1);
    EXPECT_TRUE (std::isfinite (d.fast.value) && std::isfinite (d.level) && std::isfinite (d.capturePeak));
}

// The run form against the per-sample calls: every output and the whole state bit for bit, in
// both onset modes, with the blast verdict open and shut, with and without a companion
// envelope, over runs of many lengths, through NaN, infinities, near-overflow keys and a
// digital silence long enough for every envelope to reach its floor. An owner that steps the
// envelopes itself (EnvelopeLanes, then runAfterEnvelopes) gets the same too.
TEST (HitDetector, RunIsThePerSampleCalls)
{
    using test::bitsOf;
    test::HitTrainSettings s;
    s.drum = test::Drum::snare;
    s.seconds = 5.0;
    s.intervalMs = 150.0; // inside the 200 ms lock-out: the blast break decides
    const auto h = test::makeHitTrain (s);
    auto key = rectifiedPeak (h);
    key[20000] = std::numeric_limits<float>::quiet_NaN();
    key[20001] = std::numeric_limits<float>::infinity();
    const int silenceEnd = 145000; // 2.2 s: long enough for the fast envelope's floor
    std::fill (key.begin() + 40000, key.begin() + silenceEnd, 0.0f);
    key[230000] = 3.0e38f;
    key[230001] = std::numeric_limits<float>::denorm_min();

    struct Case { const char* name; bool historyMode; bool blastMode; int blastAge; bool companion; };
    const Case cases[] = {
        { "plain", false, false, HitDetector::maxAge, true },
        { "history", true, false, HitDetector::maxAge, false },
        { "history, blast open", true, true, 0, true },
        { "plain, blast shut", false, true, HitDetector::maxAge, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HitDetector perSample, run, stepped;
        EnvFollower ownEnvelope, runEnvelope;
        for (auto* d : { &perSample, &run, &stepped })
        {
            d->historyMode = c.historyMode;
            d->blastMode = c.blastMode;
            d->prepare (sr, 4.0f, 200.0f);
            d->blastAge = c.blastAge;
        }
        for (auto* e : { &ownEnvelope, &runEnvelope })
            e->setTimes (1.0f, 60.0f, sr);
        std::vector<float> velocity (800), level (800), peak (800), companion (800);
        std::vector<float> steppedLevels[3], steppedVelocity (800), steppedPeak (800);
        for (auto& l : steppedLevels)
            l.resize (800);
        int reported = 0;
        bool floorReached = false;
        for (int start = 0, len = 1; start < (int) key.size(); start += len, len = len * 5 % 797 + 1)
        {
            const int n = std::min (len, (int) key.size() - start);
            HitDetector::RunOutputs out { velocity.data() };
            if (c.companion)
                out = { velocity.data(), level.data(), peak.data(), &runEnvelope, companion.data() };
            run.processRun (key.data() + start, n, out);
            {
                HitDetector::EnvelopeLanes lanes (stepped);
                for (int i = 0; i < n; ++i)
                {
                    alignas (16) float v[4];
                    _mm_store_ps (v, lanes.step (key[(size_t) (start + i)]));
                    for (int l = 0; l < 3; ++l)
                        steppedLevels[l][(size_t) i] = v[l];
                }
                lanes.store (stepped);
                stepped.runAfterEnvelopes (steppedLevels[0].data(), steppedLevels[1].data(), steppedLevels[2].data(), n,
                                           steppedVelocity.data(), steppedPeak.data());
            }
            for (int i = 0; i < n; ++i)
            {
                const float k = key[(size_t) (start + i)];
                const float v = perSample.process (k, -1.0f);
                ASSERT_EQ (bitsOf (velocity[(size_t) i]), bitsOf (v)) << start + i;
                ASSERT_EQ (bitsOf (steppedVelocity[(size_t) i]), bitsOf (v)) << start + i;
                ASSERT_EQ (bitsOf (steppedPeak[(size_t) i]), bitsOf (perSample.capturePeak)) << start + i;
                reported += v >= 0.0f ? 1 : 0;
                if (c.companion)
                {
                    ASSERT_EQ (bitsOf (level[(size_t) i]), bitsOf (perSample.level)) << start + i;
                    ASSERT_EQ (bitsOf (peak[(size_t) i]), bitsOf (perSample.capturePeak)) << start + i;
                    ASSERT_EQ (bitsOf (companion[(size_t) i]), bitsOf (ownEnvelope.process (k))) << start + i;
                }
            }
            ASSERT_EQ (bitsOf (run.fast.value), bitsOf (perSample.fast.value)) << start;
            ASSERT_EQ (bitsOf (run.medium.value), bitsOf (perSample.medium.value)) << start;
            ASSERT_EQ (bitsOf (run.slow.value), bitsOf (perSample.slow.value)) << start;
            ASSERT_EQ (bitsOf (run.level), bitsOf (perSample.level)) << start;
            ASSERT_EQ (bitsOf (run.capturePeak), bitsOf (perSample.capturePeak)) << start;
            ASSERT_EQ (run.lockout, perSample.lockout) << start;
            ASSERT_EQ (run.capture, perSample.capture) << start;
            ASSERT_EQ (run.writeIndex, perSample.writeIndex) << start;
            ASSERT_EQ (bitsOf (runEnvelope.value), bitsOf (ownEnvelope.value)) << start;
            ASSERT_EQ (bitsOf (stepped.fast.value), bitsOf (perSample.fast.value)) << start;
            ASSERT_EQ (bitsOf (stepped.medium.value), bitsOf (perSample.medium.value)) << start;
            ASSERT_EQ (bitsOf (stepped.slow.value), bitsOf (perSample.slow.value)) << start;
            ASSERT_EQ (bitsOf (stepped.level), bitsOf (perSample.level)) << start;
            ASSERT_EQ (bitsOf (stepped.capturePeak), bitsOf (perSample.capturePeak)) << start;
            ASSERT_EQ (stepped.lockout, perSample.lockout) << start;
            ASSERT_EQ (stepped.capture, perSample.capture) << start;
            ASSERT_EQ (stepped.writeIndex, perSample.writeIndex) << start;
            floorReached = floorReached || (start + n < silenceEnd && bitsOf (run.fast.value) == 0);
        }
        EXPECT_EQ (run.history, perSample.history);
        EXPECT_EQ (stepped.history, perSample.history);
        EXPECT_EQ (run.blastAge, perSample.blastAge);
        EXPECT_TRUE (floorReached);
        EXPECT_GT (reported, 10);
    }
}
} // namespace ambrelo
