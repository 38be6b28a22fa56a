#include "dsp/TransientShaper.h"
#include "dsp/CpuFeatures.h"
#include "dsp/IirPair.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using ambrelo::TransientShaper;
using ambrelo::TransientStage;
using namespace ambrelo::test;

void run (TransientShaper& shaper, std::vector<float>& l, std::vector<float>& r)
{
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        shaper.processSample (channels, 2, i);
}

/** Level of out over in (dB) in [onset + fromMs, onset + toMs), at 48 kHz. */
float windowDb (const std::vector<float>& out, const std::vector<float>& in, int onset, int fromMs, int toMs)
{
    const int a = onset + fromMs * 48, b = onset + toMs * 48;
    return toDb (rms (out, a, b) / rms (in, a, b));
}

TransientShaper kickShaper (float dynamite, float violence)
{
    TransientShaper shaper;
    shaper.prepare (48000.0, 0.64f, 0.42f);
    shaper.setAmounts (dynamite, violence);
    return shaper;
}

TEST (TransientShaper, PrepareSetsEveryOwnersBases)
{
    struct Case { double rate; float attackBase, sustainBase; };
    for (auto c : { Case { 44100.0, 0.64f, 0.42f }, Case { 96000.0, 0.64f, 0.58f }, Case { 192000.0, 0.75f, 0.50f } })
    {
        TransientShaper shaper;
        shaper.prepare (c.rate, c.attackBase, c.sustainBase);
        const double t = c.rate / 44100.0;
        EXPECT_DOUBLE_EQ (shaper.attack.fastCoef, t / std::pow ((double) c.attackBase, 7.0));
        EXPECT_DOUBLE_EQ (shaper.attack.slowCoef, shaper.attack.fastCoef);
        EXPECT_DOUBLE_EQ (shaper.sustain.fastCoef, t / std::pow ((double) c.sustainBase, 7.0));
        EXPECT_DOUBLE_EQ (shaper.sustain.slowCoef, shaper.sustain.fastCoef);
        EXPECT_FLOAT_EQ (shaper.gainCoef, (float) std::exp (-1.0 / (0.2 * c.rate)));
        EXPECT_EQ (shaper.gain, 1.0f);

        // Amounts move only the slow smoothers: up to 1000 times slower, or down to 0.001.
        shaper.setAmounts (1000.0f, 1000.0f);
        EXPECT_NEAR (shaper.attack.slowCoef / shaper.attack.fastCoef, 1000.0, 1e-6);
        EXPECT_NEAR (shaper.sustain.slowCoef / shaper.sustain.fastCoef, 0.001, 1e-9);
    }
}

TEST (TransientStage, ConstantLevelConvergesToUnityInBothSets)
{
    struct Case { double fastCoef, slowCoef; bool linked; };
    for (auto c : { Case { 22.7, 22700.0, false }, Case { 22.7, 22700.0, true }, Case { 430.0, 0.43, false }, Case { 430.0, 0.43, true } })
    {
        SCOPED_TRACE (c.slowCoef);
        SCOPED_TRACE (c.linked);
        TransientStage stage;
        stage.fastCoef = c.fastCoef;
        stage.slowCoef = c.slowCoef;
        stage.linked = c.linked;
        std::vector<float> l (1000000, 0.3f), r (1000000, -0.2f);
        float* channels[2] = { l.data(), r.data() };
        for (int i = 0; i < 1000000; ++i)
            stage.processSample (channels, 2, i);
        // The last two frames come from the two state sets.
        for (int i = 999998; i < 1000000; ++i)
        {
            EXPECT_NEAR (l[(size_t) i], 0.3f, 3e-5f) << i;
            EXPECT_NEAR (r[(size_t) i], -0.2f, 2e-5f) << i;
        }
    }
}

TEST (TransientShaper, ZeroAmountsPassTheSignalAtUnityGain)
{
    auto shaper = kickShaper (0.0f, 0.0f);
    const auto hits = makeHitTrain ({ .seconds = 3.0 });
    auto l = hits.left, r = hits.right;
    run (shaper, l, r);
    EXPECT_NEAR (shaper.gain, 1.0f, 0.01f);
    for (int onset : hits.onsets)
        EXPECT_NEAR (windowDb (l, hits.left, onset, 0, 200), 0.0f, 0.1f) << onset;
}

TEST (TransientShaper, AttackBoostIsLevelMatched)
{
    // "dynamite" near its top: onsets leap above the decay, and the level match holds the
    // output's level envelope (the match's own 5 ms / 1500 ms peak follower) at the input's.
    auto shaper = kickShaper (100.0f, 0.0f);
    const auto hits = makeHitTrain ({ .seconds = 6.0 });
    auto l = hits.left, r = hits.right;
    run (shaper, l, r);
    const int ms = 48;
    for (size_t h = 6; h < hits.onsets.size(); ++h)
    {
        const int onset = hits.onsets[h];
        const float attackGain = toDb (peak (l, onset, onset + 3 * ms) / peak (hits.left, onset, onset + 3 * ms));
        const float decayGain = windowDb (l, hits.left, onset, 100, 300);
        EXPECT_GT (attackGain - decayGain, 6.0f) << h;
    }

    ambrelo::EnvFollower in, out;
    in.setTimes (5.0f, 1500.0f, 48000.0);
    out.setTimes (5.0f, 1500.0f, 48000.0);
    float worst = 0.0f;
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < hits.size(); ++i)
    {
        in.process (std::max (std::abs (hits.left[(size_t) i]), std::abs (hits.right[(size_t) i])));
        out.process (std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i])));
        if (i > hits.onsets[4])
        {
            const float db = toDb (out.value / in.value);
            worst = std::max (worst, std::abs (db));
            sum += db;
            ++count;
        }
    }
    // The match gain moves with a 200 ms time constant, so within a hit it breathes a little.
    EXPECT_LT (worst, 3.0f);
    EXPECT_NEAR (sum / count, 0.0, 0.75);
}

TEST (TransientShaper, SustainAmountLiftsTheDecay)
{
    auto shaper = kickShaper (0.0f, 100.0f);
    const auto hits = makeHitTrain ({ .seconds = 4.0 });
    auto l = hits.left, r = hits.right;
    run (shaper, l, r);
    for (size_t h = 4; h < hits.onsets.size(); ++h)
    {
        // The decay gains more than the onset.
        const int onset = hits.onsets[h];
        EXPECT_GT (windowDb (l, hits.left, onset, 150, 300) - windowDb (l, hits.left, onset, 0, 20), 3.0f) << h;
    }
}

TEST (TransientShaper, LevelMatchGainStaysWithinRange)
{
    struct Case { float dynamite, violence; };
    for (auto c : { Case { 120.0f, 0.0f }, Case { -120.0f, 0.0f }, Case { 0.0f, 170.0f }, Case { 0.0f, -170.0f }, Case { 120.0f, -170.0f } })
    {
        SCOPED_TRACE (c.dynamite);
        SCOPED_TRACE (c.violence);
        auto shaper = kickShaper (c.dynamite, c.violence);
        auto hits = makeHitTrain ({ .seconds = 3.0, .intervalMs = 700.0, .bleedLevel = 0.001f });
        float* channels[2] = { hits.left.data(), hits.right.data() };
        for (int i = 0; i < hits.size(); ++i)
        {
            shaper.processSample (channels, 2, i);
            ASSERT_GE (shaper.gain, 0.25f) << i;
            ASSERT_LE (shaper.gain, 4.0f) << i;
        }
        EXPECT_TRUE (allFinite (hits.left) && allFinite (hits.right));
    }
}

TEST (TransientShaper, NonFiniteInputLeavesNoTrace)
{
    auto shaper = kickShaper (60.0f, 40.0f);
    auto reference = kickShaper (60.0f, 40.0f);
    auto hits = makeHitTrain ({ .seconds = 5.0 });
    auto clean = hits;
    hits.left[2000] = std::numeric_limits<float>::quiet_NaN();
    hits.right[2001] = std::numeric_limits<float>::infinity();
    run (shaper, hits.left, hits.right);
    run (reference, clean.left, clean.right);
    EXPECT_TRUE (allFinite (hits.left) && allFinite (hits.right));
    const int last = hits.onsets.back();
    EXPECT_NEAR (toDb (rms (hits.left, last, last + 9600) / rms (clean.left, last, last + 9600)), 0.0f, 0.1f);

    std::vector<float> huge (64, 3e38f), other (64, -3e38f);
    run (shaper, huge, other);
    EXPECT_TRUE (allFinite (huge) && allFinite (other));
}

// The level match alone, after stages the owner runs itself: the same as the whole shaper when the
// stages are the shaper's own, and holding the level when the sustain stage shapes only a low band.
TEST (TransientShaper, LevelMatchAloneFollowsStagesRunElsewhere)
{
    HitTrainSettings s;
    s.drum = Drum::tom;
    const auto h = makeHitTrain (s);
    auto whole = kickShaper (50.0f, 30.0f);
    auto parts = kickShaper (50.0f, 30.0f);
    auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
    run (whole, l1, r1);
    float* ch[2] = { l2.data(), r2.data() };
    for (int i = 0; i < h.size(); ++i)
    {
        const float p = TransientShaper::peakOf (ch, 2, i);
        parts.attack.processSample (ch, 2, i);
        parts.sustain.processSample (ch, 2, i);
        parts.matchLevel (ch, 2, i, p);
    }
    for (int i = 0; i < h.size(); ++i)
        ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;

    // The Tom's split: sustain on the band below 200 Hz only.
    auto split = kickShaper (50.0f, 100.0f);
    ambrelo::IirPair lowPass;
    lowPass.setLowPass (48000.0, 200.0f, 0.7071f);
    auto l = h.left, r = h.right;
    float* sc[2] = { l.data(), r.data() };
    for (int i = 0; i < h.size(); ++i)
    {
        const float p = TransientShaper::peakOf (sc, 2, i);
        split.attack.processSample (sc, 2, i);
        float low[2], high[2];
        for (int c = 0; c < 2; ++c)
        {
            low[c] = lowPass.processSample (c, sc[c][i]);
            high[c] = sc[c][i] - low[c];
        }
        float* lc[2] = { &low[0], &low[1] };
        split.sustain.processSample (lc, 2, 0);
        for (int c = 0; c < 2; ++c)
            sc[c][i] = high[c] + low[c];
        split.matchLevel (sc, 2, i, p);
        ASSERT_GE (split.gain, 0.25f);
        ASSERT_LE (split.gain, 4.0f);
    }
    EXPECT_TRUE (allFinite (l));
    // Over the second half the level is held within 1.5 dB of the input's.
    const int from = h.size() / 2;
    EXPECT_NEAR (toDb (rms (l, from, h.size()) / rms (h.left, from, h.size())), 0.0f, 1.5f);
}

/** Every field that carries from sample to sample, equal bit for bit. */
void expectSameState (const TransientShaper& a, const TransientShaper& b)
{
    for (auto [x, y] : { std::pair { &a.attack, &b.attack }, std::pair { &a.sustain, &b.sustain } })
    {
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (x->fastA[c], y->fastA[c]);
            EXPECT_EQ (x->slowA[c], y->slowA[c]);
            EXPECT_EQ (x->fastB[c], y->fastB[c]);
            EXPECT_EQ (x->slowB[c], y->slowB[c]);
        }
        EXPECT_EQ (x->useSetA, y->useSetA);
    }
    EXPECT_EQ (a.inLevel.value, b.inLevel.value);
    EXPECT_EQ (a.outLevel.value, b.outLevel.value);
    EXPECT_EQ (a.gain, b.gain);
}

TEST (TransientShaper, BlockFormIsTheSampleFormBitForBit)
{
    // Hits with a NaN, an infinity, a denormal and a near-overflow sample in them, run in
    // pieces of odd and even lengths, stereo and mono, with amounts that move between pieces.
    auto h = makeHitTrain ({ .seconds = 0.6 });
    h.left[3000] = std::nanf ("");
    h.right[3001] = std::numeric_limits<float>::infinity();
    h.left[5000] = 1.0e-41f;
    h.right[7000] = 3.0e38f;
    for (int numChannels : { 2, 1 })
    {
        auto perSample = kickShaper (4.4f, -4.8f), block = kickShaper (4.4f, -4.8f);
        // Channel 1's state must stay as it is in a mono run.
        perSample.attack.fastB[1] = block.attack.fastB[1] = 0.25;
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* a[2] = { l1.data(), r1.data() };
        float* b[2] = { l2.data(), r2.data() };
        int start = 0, piece = 0;
        for (const int len : { 1, 7, 512, 2, 333, 1, 4096, 9000, 100000 })
        {
            const int n = std::min (len, h.size() - start);
            if (n <= 0)
                break;
            const float attack = 10.0f * (float) piece, sustain = 15.0f - 7.0f * (float) piece;
            perSample.setAmounts (attack, sustain);
            block.setAmounts (attack, sustain);
            for (int i = start; i < start + n; ++i)
                perSample.processSample (a, numChannels, i);
            block.process (b, numChannels, start, n);
            start += n;
            ++piece;
        }
        SCOPED_TRACE (numChannels);
        for (int i = 0; i < h.size(); ++i)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (l1[(size_t) i]), std::bit_cast<std::uint32_t> (l2[(size_t) i])) << i;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (r1[(size_t) i]), std::bit_cast<std::uint32_t> (r2[(size_t) i])) << i;
        }
        expectSameState (perSample, block);
    }
}

// The level match's run form against matchLevel on each sample, after stages run elsewhere:
// tom hits with a NaN, an infinity and a boost that would overflow, stereo and mono, in runs of
// lengths around its pieces.
TEST (TransientShaper, LevelMatchRunIsMatchLevelOnEachSample)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.6 });
    h.left[4000] = std::nanf ("");
    h.right[4001] = -std::numeric_limits<float>::infinity();
    for (int i = 9000; i < 9100; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 3.0e38f;
    for (int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        auto bySample = kickShaper (50.0f, 30.0f), inRuns = kickShaper (50.0f, 30.0f);
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* a[2] = { l1.data(), r1.data() };
        std::vector<float> inPeak ((size_t) h.size());
        for (int i = 0; i < h.size(); ++i)
        {
            inPeak[(size_t) i] = TransientShaper::peakOf (a, numChannels, i);
            // What the stages would leave: a louder signal, here and there.
            for (int c = 0; c < 2; ++c)
                a[c][i] *= 1.0f + (float) ((i / 300) % 3);
        }
        l2 = l1;
        r2 = r1;
        float* b[2] = { l2.data(), r2.data() };
        for (int i = 0; i < h.size(); ++i)
            bySample.matchLevel (a, numChannels, i, inPeak[(size_t) i]);
        for (int start = 0, len = 1; start < h.size(); start += len, len = len * 3 % 193 + 1)
        {
            len = std::min (len, h.size() - start);
            float* run[2] = { b[0] + start, b[1] + start };
            inRuns.matchLevelRun (run, numChannels, inPeak.data() + start, len);
        }
        for (int i = 0; i < h.size(); ++i)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (l1[(size_t) i]), std::bit_cast<std::uint32_t> (l2[(size_t) i])) << i;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (r1[(size_t) i]), std::bit_cast<std::uint32_t> (r2[(size_t) i])) << i;
        }
        expectSameState (bySample, inRuns);
    }
}

// The run form steps the level envelopes without a select where they rise quicker than they
// fall, as prepare sets them; set otherwise (slower to rise, or one rise and fall), it takes the
// general step, still matchLevel bit for bit.
TEST (TransientShaper, LevelMatchRunWithOtherEnvelopeTimesIsStillMatchLevel)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.4 });
    h.left[3000] = std::nanf ("");
    struct Times { float inAttack, inRelease, outAttack, outRelease; };
    for (const Times t : { Times { 1500.0f, 5.0f, 5.0f, 1500.0f }, Times { 5.0f, 1500.0f, 40.0f, 40.0f }, Times { 0.0f, 0.0f, 300.0f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << t.inAttack << " " << t.inRelease << " " << t.outAttack << " " << t.outRelease);
        auto bySample = kickShaper (50.0f, 30.0f), inRuns = kickShaper (50.0f, 30.0f);
        for (auto* s : { &bySample, &inRuns })
        {
            s->inLevel.setTimes (t.inAttack, t.inRelease, 48000.0);
            s->outLevel.setTimes (t.outAttack, t.outRelease, 48000.0);
        }
        auto l1 = h.left, r1 = h.right;
        std::vector<float> inPeak ((size_t) h.size());
        float* a[2] = { l1.data(), r1.data() };
        for (int i = 0; i < h.size(); ++i)
        {
            inPeak[(size_t) i] = TransientShaper::peakOf (a, 2, i);
            for (int c = 0; c < 2; ++c)
                a[c][i] *= 1.0f + (float) ((i / 250) % 4);
        }
        auto l2 = l1, r2 = r1;
        float* b[2] = { l2.data(), r2.data() };
        for (int i = 0; i < h.size(); ++i)
            bySample.matchLevel (a, 2, i, inPeak[(size_t) i]);
        for (int start = 0, len = 3; start < h.size(); start += len, len = len * 5 % 151 + 1)
        {
            len = std::min (len, h.size() - start);
            float* run[2] = { b[0] + start, b[1] + start };
            inRuns.matchLevelRun (run, 2, inPeak.data() + start, len);
        }
        ASSERT_EQ (0, std::memcmp (l1.data(), l2.data(), l1.size() * sizeof (float)));
        ASSERT_EQ (0, std::memcmp (r1.data(), r2.data(), r1.size() * sizeof (float)));
        expectSameState (bySample, inRuns);
    }
}

TEST (TransientShaper, AllocatesNothingWhileRunning)
{
    auto shaper = kickShaper (30.0f, 30.0f);
    auto hits = makeHitTrain ({ .seconds = 0.2 });
    AllocationCounter counter;
    shaper.setAmounts (50.0f, -20.0f);
    run (shaper, hits.left, hits.right);
    shaper.reset();
    EXPECT_EQ (counter.total(), 0);
}

// The level match's SSE2 and AVX encodings, side by side on the same channels (NaN, infinities
// and near-overflow samples in them) in runs of many lengths, mono and stereo, with the
// envelopes' usual times and with slower rising ones: the same output and state bit for bit.
TEST (TransientShaper, LevelMatchRunIsTheSameInBothEncodings)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    h.left[4000] = std::nanf ("");
    h.right[4001] = -std::numeric_limits<float>::infinity();
    h.left[6000] = std::numeric_limits<float>::denorm_min();
    for (int i = 9000; i < 9100; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 3.0e38f;
    std::vector<float> inPeak ((size_t) h.size());
    float* source[2] = { h.left.data(), h.right.data() };
    for (int i = 0; i < h.size(); ++i)
    {
        inPeak[(size_t) i] = TransientShaper::peakOf (source, 2, i);
        for (int c = 0; c < 2; ++c)
            source[c][i] *= 1.0f + (float) ((i / 300) % 3);
    }
    for (int numChannels : { 2, 1 })
        for (const bool slowRise : { false, true })
        {
            SCOPED_TRACE (testing::Message() << numChannels << (slowRise ? " slow rise" : ""));
            auto sse = kickShaper (50.0f, 30.0f), avx = kickShaper (50.0f, 30.0f);
            if (slowRise)
                for (auto* s : { &sse, &avx })
                    s->outLevel.setTimes (30.0f, 2.0f, 48000.0);
            auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
            for (int start = 0, len = 1; start < h.size(); start += len, len = len * 3 % 193 + 1)
            {
                len = std::min (len, h.size() - start);
                float* a[2] = { l1.data() + start, r1.data() + start };
                float* b[2] = { l2.data() + start, r2.data() + start };
                ambrelo::cpu::allowWideVectors (false);
                sse.matchLevelRun (a, numChannels, inPeak.data() + start, len);
                ambrelo::cpu::allowWideVectors (true);
                avx.matchLevelRun (b, numChannels, inPeak.data() + start, len);
            }
            for (int i = 0; i < h.size(); ++i)
            {
                ASSERT_EQ (std::bit_cast<std::uint32_t> (l1[(size_t) i]), std::bit_cast<std::uint32_t> (l2[(size_t) i])) << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (r1[(size_t) i]), std::bit_cast<std::uint32_t> (r2[(size_t) i])) << i;
            }
            expectSameState (sse, avx);
        }
    ambrelo::cpu::allowWideVectors (true);
}
} // namespace
