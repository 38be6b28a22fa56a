#include "blocks/AttackTube.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

AttackTube tomAttack (double sr, float attackPercent, float driveDb = 38.0f)
{
    AttackTube a;
    a.prepare (sr, 500.0, 5000.0, 110.0, 1500.0);
    a.setKey (110.0f);
    a.setAmounts (attackPercent, driveDb);
    return a;
}

/** What the layer adds to the left channel of a tom train (the output less the input). */
std::vector<float> added (AttackTube& a, const HitTrain& h)
{
    auto l = h.left, r = h.right;
    float* ch[2] = { l.data(), r.data() };
    for (int i = 0; i < h.size(); ++i)
        a.process (ch, 2, i);
    for (int i = 0; i < h.size(); ++i)
        l[(size_t) i] -= h.left[(size_t) i];
    return l;
}

/** The layer (tomAttack at 48 kHz, 100 %, 46 dB) over h sample by sample and in blocks of
    firstLength, next (firstLength), ... samples: both channels bit for bit the same. Returns the
    block form's left channel. */
std::vector<float> expectBlocksAreSamples (const HitTrain& h, int channels, int firstLength, int (*next) (int))
{
    auto bySample = tomAttack (48000.0, 100.0f, 46.0f);
    auto byBlock = tomAttack (48000.0, 100.0f, 46.0f);
    auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
    float* one[2] = { l1.data(), channels == 2 ? r1.data() : l1.data() };
    for (int i = 0; i < h.size(); ++i)
        bySample.process (one, channels, i);
    for (int start = 0, len = firstLength; start < h.size(); start += len, len = next (len))
    {
        float* two[2] = { l2.data() + start, (channels == 2 ? r2.data() : l2.data()) + start };
        byBlock.processBlock (two, channels, std::min (len, h.size() - start));
    }
    EXPECT_EQ (0, std::memcmp (l1.data(), l2.data(), l1.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (r1.data(), r2.data(), r1.size() * sizeof (float)));
    return l2;
}
} // namespace

TEST (AttackTube, CurveValues)
{
    AttackTube a;
    a.prepare (48000.0, 500.0, 5000.0, 110.0, 1500.0);
    struct { float x, y; } points[] = { { 1.0f, 0.998f }, { -1.0f, -0.980f }, { 0.5f, 0.605f }, { -0.5f, -0.592f },
                                        { 3.0f, 0.998f }, { 0.0f, 0.0f } };
    for (const auto& p : points)
        EXPECT_NEAR (a.shape (p.x), p.y, 0.001f) << p.x;
    EXPECT_NEAR (a.curveOffset, 0.272f, 0.001f);
    a.setAmounts (40.0f, 14.0f);
    EXPECT_NEAR (a.drive, 5.01f, 0.01f);
    EXPECT_NEAR (a.level, 0.56f, 1e-6f);
    a.setAmounts (250.0f, 90.0f);
    EXPECT_NEAR (a.drive, 1000.0f, 0.1f); // at most 60 dB
    EXPECT_NEAR (a.level, 1.4f, 1e-6f);
}

// On every hit the attack is added for a short while, then nothing at all until the next one:
// the added signal is concentrated in the first 20 ms and exactly zero from 150 ms after the onset.
TEST (AttackTube, AddsAShortAttackOnEveryHitAndNothingBetween)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        const auto h = makeHitTrain ({ .drum = Drum::tom, .sampleRate = sr, .bleedLevel = 0.005f });
        auto a = tomAttack (sr, 100.0f);
        const auto d = added (a, h);
        const int ms = (int) (sr / 1000.0);
        for (size_t k = 0; k < h.onsets.size(); ++k)
        {
            const int onset = h.onsets[k];
            const int next = k + 1 < h.onsets.size() ? h.onsets[k + 1] : h.size();
            const float early = rms (d, onset, onset + 20 * ms);
            EXPECT_GT (early, 0.002f) << "hit " << k;
            EXPECT_LT (rms (d, onset + 40 * ms, onset + 60 * ms), 0.1f * early) << "hit " << k;
            for (int i = onset + 150 * ms; i < next; ++i)
                ASSERT_EQ (d[(size_t) i], 0.0f) << "hit " << k << " at " << i;
        }
        EXPECT_TRUE (allFinite (d));
    }
}

// Attack 0 adds nothing, though the detector goes on; a weak hit adds less than a strong one
// (velocity times detected strength); more drive saturates the band harder.
TEST (AttackTube, LevelHitStrengthAndDrive)
{
    const auto h = makeHitTrain ({ .drum = Drum::tom, .bleedLevel = 0.0f });
    auto off = tomAttack (48000.0, 0.0f);
    const auto none = added (off, h);
    for (float v : none)
        ASSERT_EQ (v, 0.0f);
    EXPECT_GT (off.hitGain, 0.0f);

    const auto quiet = makeHitTrain ({ .drum = Drum::tom, .hitLevel = 0.1f, .bleedLevel = 0.0f });
    auto loud = tomAttack (48000.0, 100.0f);
    auto soft = tomAttack (48000.0, 100.0f);
    const int onset = h.onsets[1];
    const float loudLevel = rms (added (loud, h), onset, onset + 960);
    const float softLevel = rms (added (soft, quiet), onset, onset + 960);
    EXPECT_LT (softLevel, 0.5f * loudLevel);
    EXPECT_GT (softLevel, 0.0f);

    auto gentle = tomAttack (48000.0, 100.0f, 14.0f);
    auto hard = tomAttack (48000.0, 100.0f, 46.0f);
    EXPECT_GT (rms (added (hard, quiet), onset, onset + 960), 1.5f * rms (added (gentle, quiet), onset, onset + 960));
}

TEST (AttackTube, NonFiniteInputAndNoAllocation)
{
    auto h = makeHitTrain ({ .drum = Drum::tom });
    h.left[30000] = std::numeric_limits<float>::quiet_NaN();
    h.right[30001] = std::numeric_limits<float>::infinity();
    auto a = tomAttack (48000.0, 100.0f, 46.0f);
    auto l = h.left, r = h.right;
    float* ch[2] = { l.data(), r.data() };
    AllocationCounter counter;
    for (int i = 0; i < h.size(); ++i)
    {
        if (i % 512 == 0)
        {
            a.setAmounts (100.0f, 46.0f);
            a.setKey (120.0f);
        }
        a.process (ch, 2, i);
    }
    EXPECT_EQ (counter.total(), 0);
    for (int i = 0; i < h.size(); ++i)
    {
        if (i != 30000 && i != 30001)
        {
            ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i])) << i;
        }
    }
    // After the bad samples it goes on adding attacks.
    const int later = h.onsets.back();
    EXPECT_GT (rms (l, later, later + 960), 0.0f);
}
// The block form is the per-sample form reordered: on stereo and mono tom hits with bad samples,
// in runs of every length up to past a scratch piece, the output is bit for bit the same.
TEST (AttackTube, ProcessBlockIsProcessSampleBySample)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 1.2 });
    h.left[20000] = std::numeric_limits<float>::quiet_NaN();
    h.right[30001] = std::numeric_limits<float>::infinity();
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto l2 = expectBlocksAreSamples (h, channels, 1, [] (int len) { return len * 7 % 701 + 1; });
        EXPECT_GT (rms (l2, h.onsets.back(), h.onsets.back() + 960), rms (h.left, h.onsets.back(), h.onsets.back() + 960));
    }
}
} // namespace ambrelo

namespace ambrelo
{
// A huge but finite sample inside an attack overflows the drive, and the oversampler starts clean
// from there: the block form (which shapes the attack's samples in lanes and falls back to them
// one at a time) gives bit for bit what process gives, there and after.
TEST (AttackTube, ProcessBlockIsProcessSampleBySampleThroughAnOverflow)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 1.0 });
    // Where the first attack starts being added.
    int from = 0;
    {
        auto clean = tomAttack (48000.0, 100.0f, 46.0f);
        const auto a = added (clean, h);
        while (from < h.size() && a[(size_t) from] == 0.0f)
            ++from;
        ASSERT_LT (from + 100, h.size());
    }
    h.left[(size_t) from + 30] = 1.0e38f;
    h.right[(size_t) from + 60] = -1.0e38f;
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto l2 = expectBlocksAreSamples (h, channels, 3, [] (int len) { return len * 3 % 509 + 1; });
        // The attack is being added when the overflow comes, so it goes through the shaper.
        bool shaped = false;
        for (int i = from; i < from + 30; ++i)
            shaped = shaped || l2[(size_t) i] != h.left[(size_t) i];
        EXPECT_TRUE (shaped);
    }
}
} // namespace ambrelo

namespace ambrelo
{
// The curve's four-lane form is the scalar curve lane by lane, bit for bit: over a sweep of the
// whole float range with the specials among it and a dense sweep of the working range, at every
// length around the four-lane steps, for the even power the Tom uses and an odd one.
TEST (AttackTube, CurveRunIsTheScalarCurveBitForBit)
{
    using Limits = std::numeric_limits<float>;
    std::vector<float> sweep;
    for (std::uint32_t bits = 0; bits < 0xffffffffu - 40503u; bits += 40503u)
        sweep.push_back (std::bit_cast<float> (bits));
    for (float v : { 0.0f, -0.0f, Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), Limits::denorm_min(),
                     -Limits::denorm_min(), Limits::max(), -Limits::max(), -AttackTube::bias, 1.0f - AttackTube::bias,
                     -1.0f - AttackTube::bias })
        sweep.push_back (v);
    for (int i = 0; i <= 20000; ++i)
        sweep.push_back (-2.0f + 4.0f * (float) i / 20000.0f);
    for (const int order : { 4, 5 })
    {
        auto a = tomAttack (48000.0, 100.0f);
        a.curveOrder = order;
        a.curveOffset = a.shape (AttackTube::bias);
        for (int n : { 1, 2, 3, 4, 5, 7, 8, 9, (int) sweep.size() })
        {
            std::vector<float> v (sweep.begin(), sweep.begin() + n);
            a.curveRun (v.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float expected = a.shape (sweep[(size_t) i] + AttackTube::bias) - a.curveOffset;
                if (std::isnan (expected))
                    ASSERT_TRUE (std::isnan (v[(size_t) i])) << "order " << order << " at " << sweep[(size_t) i];
                else
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (v[(size_t) i]))
                        << "order " << order << " length " << n << " at " << sweep[(size_t) i];
            }
        }
    }
}
} // namespace ambrelo
