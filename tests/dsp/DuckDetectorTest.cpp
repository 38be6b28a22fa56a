#include "dsp/DuckDetector.h"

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
using ambrelo::DuckDetector;
using ambrelo::EnvFollower;
using namespace ambrelo::test;

constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** Gain and meter after every key sample. */
struct Run
{
    std::vector<float> gain, meterDb;
};

Run run (DuckDetector& duck, const std::vector<float>& key)
{
    Run out;
    for (float k : key)
    {
        out.gain.push_back (duck.process (std::abs (k)));
        out.meterDb.push_back (duck.grMeterDb.load());
    }
    return out;
}

TEST (DuckDetector, PrepareAndReleaseSetTheTimes)
{
    DuckDetector duck;
    duck.prepare (96000.0);
    EXPECT_EQ (duck.fast.attackCoef, EnvFollower::coefficient (0.3f, 96000.0));
    EXPECT_EQ (duck.fast.releaseCoef, EnvFollower::coefficient (40.0f, 96000.0));
    EXPECT_EQ (duck.slow.attackCoef, EnvFollower::coefficient (5.0f, 96000.0));
    EXPECT_EQ (duck.slow.releaseCoef, EnvFollower::coefficient (2500.0f, 96000.0));
    EXPECT_EQ (duck.gain.attackCoef, EnvFollower::coefficient (0.5f, 96000.0));
    EXPECT_EQ (duck.gain.releaseCoef, EnvFollower::coefficient (150.0f, 96000.0));

    // The owners' "duckRel": at least 10 ms, whatever comes in.
    struct Case
    {
        float releaseMs, expectedMs;
    };
    for (const auto& c : { Case { 30.0f, 30.0f }, Case { 120.0f, 120.0f }, Case { 800.0f, 800.0f }, Case { 4.0f, 10.0f },
                           Case { -5.0f, 10.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 10.0f } })
    {
        duck.setRelease (c.releaseMs, 48000.0);
        EXPECT_EQ (duck.gain.attackCoef, EnvFollower::coefficient (0.5f, 48000.0)) << c.releaseMs;
        EXPECT_EQ (duck.gain.releaseCoef, EnvFollower::coefficient (c.expectedMs, 48000.0)) << c.releaseMs;
    }
}

TEST (DuckDetector, ReductionFollowsTheRatioOfFastToSlow)
{
    // With the slow envelope held at 1 and the fast one and the smoothing made instant, one key
    // value is the fast/slow ratio: no ducking up to 30 %, a smooth step to the full amount at 75 %.
    struct Case
    {
        float ratio, share;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.2f, 0.0f }, { 0.3f, 0.0f }, { 0.525f, 0.5f }, { 0.75f, 1.0f }, { 2.0f, 1.0f } };
    for (const auto& c : cases)
    {
        DuckDetector duck;
        duck.prepare (48000.0);
        duck.amountDb = 6.0f;
        duck.slow.value = 1.0f;
        duck.slow.attackCoef = duck.slow.releaseCoef = 1.0f;
        duck.fast.attackCoef = duck.fast.releaseCoef = 0.0f;
        duck.gain.attackCoef = duck.gain.releaseCoef = 0.0f;
        const float g = duck.process (c.ratio);
        EXPECT_NEAR (duck.reductionDb, 6.0f * c.share, 1.0e-5f) << c.ratio;
        EXPECT_EQ (duck.grMeterDb.load(), duck.reductionDb) << c.ratio;
        EXPECT_NEAR (g, std::pow (10.0f, -duck.reductionDb / 20.0f), 1.0e-6f) << c.ratio;
    }
}

TEST (DuckDetector, SilentKeyOrNoAmountNeverDucks)
{
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 1.5 });
    struct Case
    {
        const char* name;
        float amountDb;
        bool silentKey;
    };
    for (const auto& c : { Case { "silent key", 6.0f, true }, Case { "amount 0", 0.0f, false }, Case { "negative amount", -3.0f, false },
                           Case { "amount no number", std::numeric_limits<float>::quiet_NaN(), false } })
    {
        DuckDetector duck;
        duck.prepare (48000.0);
        duck.amountDb = c.amountDb;
        duck.grMeterDb = 5.0f;
        const auto out = run (duck, c.silentKey ? std::vector<float> (hits.left.size(), 0.0f) : hits.left);
        EXPECT_EQ (*std::min_element (out.gain.begin(), out.gain.end()), 1.0f) << c.name;
        EXPECT_EQ (*std::max_element (out.meterDb.begin(), out.meterDb.end()), 0.0f) << c.name;
        EXPECT_EQ (duck.reductionDb, 0.0f) << c.name;
        // The envelopes keep following the key, so switching on starts settled.
        if (! c.silentKey)
        {
            EXPECT_GT (duck.slow.value, 0.0f) << c.name;
        }
    }
}

TEST (DuckDetector, DucksOnEverySnareHitAndRecoversWithTheRelease)
{
    // The Snare's stream as key at every rate, 6 dB, a 120 ms release: the ducking is nearly
    // full 2 ms into each hit and full by 5 ms, and has recovered to within 0.5 dB before the
    // next hit. The key's first sound after silence (its bleed, before the first hit) ducks at once.
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 3.0 });
        DuckDetector duck;
        duck.prepare (sr);
        duck.setRelease (120.0f, sr);
        duck.amountDb = 6.0f;
        const auto out = run (duck, hits.left);
        for (size_t i = 0; i < out.gain.size(); ++i)
        {
            ASSERT_TRUE (out.meterDb[i] >= 0.0f && out.meterDb[i] <= 6.0f) << i;
            ASSERT_NEAR (out.gain[i], std::pow (10.0f, -out.meterDb[i] / 20.0f), 1.0e-6f) << i;
        }

        const int ms = (int) (sr / 1000.0);
        EXPECT_GT (out.meterDb[(size_t) (2 * ms)], 5.5f);
        for (size_t h = 1; h < hits.onsets.size(); ++h)
        {
            const int onset = hits.onsets[h];
            EXPECT_LT (out.meterDb[(size_t) (onset - 1)], 0.5f) << h;
            EXPECT_GT (out.meterDb[(size_t) (onset + 2 * ms)], 5.0f) << h;
            EXPECT_GT (out.meterDb[(size_t) (onset + 5 * ms)], 5.95f) << h;
            // The release shows: 150 ms on the duck is partly back, not all at once.
            EXPECT_GT (out.meterDb[(size_t) (onset + 150 * ms)], 2.0f) << h;
            EXPECT_LT (out.meterDb[(size_t) (onset + 150 * ms)], 4.5f) << h;
        }
    }
}

TEST (DuckDetector, NonFiniteKeyLeavesNoTrace)
{
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 3.0 });
    auto bad = hits.left;
    bad[1000] = std::numeric_limits<float>::quiet_NaN();
    bad[1500] = std::numeric_limits<float>::infinity();
    bad[2000] = -std::numeric_limits<float>::infinity();
    DuckDetector duck, reference;
    for (auto* d : { &duck, &reference })
    {
        d->prepare (48000.0);
        d->amountDb = 8.0f;
    }
    const auto out = run (duck, bad);
    const auto clean = run (reference, hits.left);
    for (size_t i = 0; i < out.gain.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.gain[i]) && out.gain[i] > 0.0f && out.gain[i] <= 1.0f && std::isfinite (out.meterDb[i])) << i;
    const int last = hits.onsets.back();
    for (int i = last; i < hits.size(); ++i)
        ASSERT_NEAR (out.meterDb[(size_t) i], clean.meterDb[(size_t) i], 0.05f) << i;
}

TEST (DuckDetector, ResetClearsTheMeterAndEnvelopes)
{
    DuckDetector duck;
    duck.prepare (48000.0);
    duck.amountDb = 6.0f;
    run (duck, makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.1 }).left);
    ASSERT_GT (duck.grMeterDb.load(), 1.0f);
    duck.reset();
    EXPECT_EQ (duck.grMeterDb.load(), 0.0f);
    EXPECT_EQ (duck.reductionDb, 0.0f);
    EXPECT_EQ (duck.fast.value + duck.slow.value + duck.gain.value, 0.0f);
    EXPECT_EQ (duck.amountDb, 6.0f);
}

TEST (DuckDetector, ProcessAndUpdateAllocateNothing)
{
    DuckDetector duck;
    duck.prepare (48000.0);
    const auto key = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.2 }).left;
    AllocationCounter counter;
    duck.setRelease (200.0f, 48000.0);
    duck.amountDb = 4.0f;
    float sum = 0.0f;
    for (float k : key)
        sum += duck.process (std::abs (k));
    duck.reset();
    EXPECT_EQ (counter.total(), 0);
    EXPECT_GT (sum, 0.0f);
}

// processRun holds the envelopes in locals for a run of key samples: it must give what process
// gives sample by sample, gains, envelopes, reduction and meter, bit for bit; across runs of
// uneven length, with the amount moving and switched off, and through a NaN and negative keys.
TEST (DuckDetector, RunEqualsProcessSampleBySample)
{
    const auto hits = ambrelo::test::makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    auto key = hits.left;
    key[9000] = std::numeric_limits<float>::quiet_NaN();
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    const float amounts[] = { 4.0f, 12.0f, 0.0f, 3.0f };
    ambrelo::DuckDetector a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    a.setRelease (150.0f, 48000.0);
    b.setRelease (150.0f, 48000.0);
    std::vector<float> ga (key.size()), gb = key;
    int pos = 0;
    for (size_t k = 0; pos < hits.size(); ++k)
    {
        const int n = std::min (runs[k % std::size (runs)], hits.size() - pos);
        a.amountDb = b.amountDb = amounts[k % std::size (amounts)];
        for (int i = pos; i < pos + n; ++i)
            ga[(size_t) i] = a.process (key[(size_t) i]);
        b.processRun (gb.data() + pos, n);
        pos += n;
        ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
        ASSERT_EQ (a.reductionDb, b.reductionDb) << pos;
        ASSERT_EQ (a.fast.value, b.fast.value) << pos;
        ASSERT_EQ (a.slow.value, b.slow.value) << pos;
        ASSERT_EQ (a.gain.value, b.gain.value) << pos;
    }
    for (size_t i = 0; i < ga.size(); ++i)
        ASSERT_EQ (ga[i], gb[i]) << i;
}

// onsetShare skips the division where the ratio is surely under the start of the ducking: it must
// give what the full formula gives, bit for bit, right up to the thresholds.
TEST (DuckDetector, OnsetShareEqualsTheFullFormula)
{
    for (const auto& [fast, slow] : levelGrid())
    {
        const float ratio = slow > 1.0e-6f ? std::min (1.0f, fast / slow) : 0.0f;
        const float full = std::clamp ((ratio - 0.3f) * (1.0f / 0.45f), 0.0f, 1.0f);
        const float share = ambrelo::DuckDetector::onsetShare (fast, slow);
        ASSERT_EQ (share, full) << fast << " " << slow;
        ASSERT_EQ (std::signbit (share), std::signbit (full)) << fast << " " << slow;
    }
}
} // namespace
