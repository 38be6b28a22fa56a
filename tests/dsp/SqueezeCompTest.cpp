#include "dsp/SqueezeComp.h"

#include "dsp/CpuFeatures.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using ambrelo::SqueezeComp;
using namespace ambrelo::test;

// The Kick's "squeeze" instance: fast 15/120 ms, ratio 3.
struct SqueezeCompTest : ::testing::Test
{
    SqueezeComp comp;
    void SetUp() override
    {
        comp.prepare (48000.0, 15.0f, 120.0f);
        comp.ratio = 3.0f;
    }

    void run (std::vector<float>& l, std::vector<float>& r)
    {
        float* channels[2] = { l.data(), r.data() };
        for (int i = 0; i < (int) l.size(); ++i)
            comp.processSample (channels, 2, i);
    }
};

TEST_F (SqueezeCompTest, ZeroOrNegativeAmountLeavesAudioAndMeterAlone)
{
    for (float amount : { 0.0f, -3.0f })
    {
        comp.amountDb = amount;
        comp.grMeterDb = -7.5f;
        auto hits = makeHitTrain ({ .seconds = 0.5 });
        auto l = hits.left, r = hits.right;
        run (l, r);
        EXPECT_EQ (l, hits.left);
        EXPECT_EQ (r, hits.right);
        EXPECT_EQ (comp.grMeterDb.load(), -7.5f);
    }
}

TEST_F (SqueezeCompTest, QuietSignalGetsTheFullMakeUp)
{
    // A slow level under -60 dB turns reduction off: the whole amount comes out as gain.
    for (float amount : { 3.0f, 10.0f, 20.0f })
    {
        SCOPED_TRACE (amount);
        comp.reset();
        comp.amountDb = amount;
        const auto quiet = sine (24000, 48000.0, 440.0, 0.0005f);  // -66 dBFS
        auto l = quiet, r = quiet;
        run (l, r);
        const float expected = juce::Decibels::decibelsToGain (amount);
        for (int i = 0; i < 24000; ++i)
            ASSERT_FLOAT_EQ (l[(size_t) i], quiet[(size_t) i] * expected);
        EXPECT_EQ (comp.grMeterDb.load(), 0.0f);
    }
}

TEST_F (SqueezeCompTest, HoldsPeaksAndLiftsTheDecay)
{
    // A kick train with cymbal bleed: the reduction reaches the make-up on the body of each hit,
    // which keeps its level, while the decay 250 ms on is lifted by several dB.
    comp.amountDb = 6.0f;
    auto hits = makeHitTrain ({ .seconds = 4.0, .hitLevel = 0.7f });
    auto l = hits.left, r = hits.right;
    float maxGr = 0.0f;
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < hits.size(); ++i)
    {
        comp.processSample (channels, 2, i);
        maxGr = std::max (maxGr, comp.grMeterDb.load());
        ASSERT_GE (comp.grMeterDb.load(), 0.0f);
        ASSERT_LE (comp.grMeterDb.load(), comp.amountDb);
    }
    EXPECT_FLOAT_EQ (maxGr, comp.amountDb);

    const int ms = 48;
    for (size_t h = 2; h < hits.onsets.size(); ++h)
    {
        const int onset = hits.onsets[h];
        auto change = [&] (int fromMs, int toMs)
        { return toDb (rms (l, onset + fromMs * ms, onset + toMs * ms) / rms (hits.left, onset + fromMs * ms, onset + toMs * ms)); };
        EXPECT_GT (change (0, 5), 3.0f) << h;             // the onset passes before the 15 ms attack
        EXPECT_NEAR (change (20, 80), 0.0f, 1.0f) << h;   // the body is held at its level
        EXPECT_GT (change (250, 300), 3.0f) << h;         // the decay comes up
        EXPECT_LE (change (250, 300), comp.amountDb + 0.01f) << h;
    }
}

TEST_F (SqueezeCompTest, NonFiniteInputLeavesNoTrace)
{
    comp.amountDb = 8.0f;
    auto hits = makeHitTrain ({ .seconds = 3.0 });
    auto clean = hits;
    hits.left[1000] = std::numeric_limits<float>::infinity();
    hits.right[1001] = std::numeric_limits<float>::quiet_NaN();
    run (hits.left, hits.right);
    EXPECT_TRUE (allFinite (hits.left) && allFinite (hits.right));

    SqueezeComp reference;
    reference.prepare (48000.0, 15.0f, 120.0f);
    reference.ratio = 3.0f;
    reference.amountDb = 8.0f;
    float* channels[2] = { clean.left.data(), clean.right.data() };
    for (int i = 0; i < clean.size(); ++i)
        reference.processSample (channels, 2, i);
    // The last hit comes out as from an instance that never saw the bad samples.
    const int last = hits.onsets.back();
    EXPECT_NEAR (toDb (rms (hits.left, last, last + 9600) / rms (clean.left, last, last + 9600)), 0.0f, 0.2f);

    // Finite but at the edge of the range: the make-up must not overflow to infinity.
    std::vector<float> huge (100, 3e38f), other (100, -3e38f);
    run (huge, other);
    EXPECT_TRUE (allFinite (huge) && allFinite (other));
}

TEST_F (SqueezeCompTest, AllocatesNothingWhileRunning)
{
    comp.amountDb = 6.0f;
    auto hits = makeHitTrain ({ .seconds = 0.2 });
    AllocationCounter counter;
    run (hits.left, hits.right);
    comp.amountDb = 9.0f;
    comp.reset();
    EXPECT_EQ (counter.total(), 0);
}
} // namespace

namespace
{
// The reduction computed the plain way, in dB on every sample, against the block's shortcuts
// (decided from the envelopes' ratio where the result is known): equal bit for bit over hits,
// decays into silence and steady noise, for both of the Kick's instances and softer knees.
TEST (SqueezeComp, MatchesThePlainDbArithmeticBitForBit)
{
    struct Case { float fastAttackMs, fastReleaseMs, ratio, amountDb; };
    auto x = makeHitTrain ({ .seconds = 1.5, .intervalMs = 250.0, .bleedLevel = 0.01f });
    const auto noise = whiteNoise (x.size(), 0.3f, 4);
    for (int i = 0; i < x.size(); ++i)
        x.right[(size_t) i] = i > x.size() * 3 / 4 ? 0.0f : (i > x.size() / 2 ? noise[(size_t) i] : x.right[(size_t) i]);
    const auto toDb = [] (float v) { return v > 0.0f ? std::max (-100.0f, 20.0f * ambrelo::vmath::log10 (v)) : -100.0f; };
    for (const auto& c : { Case { 15.0f, 120.0f, 3.0f, 6.0f }, Case { 1.0f, 80.0f, 4.0f, 10.0f }, Case { 15.0f, 120.0f, 1.2f, 20.0f },
                           Case { 1.0f, 80.0f, 1.02f, 3.0f }, Case { 5.0f, 50.0f, 20.0f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << " amount " << c.amountDb);
        SqueezeComp comp;
        comp.prepare (48000.0, c.fastAttackMs, c.fastReleaseMs);
        comp.ratio = c.ratio;
        comp.amountDb = c.amountDb;
        auto fast = comp.fast, slow = comp.slow;
        std::vector<float> l = x.left, r = x.right;
        float* channels[2] = { l.data(), r.data() };
        for (int i = 0; i < x.size(); ++i)
        {
            comp.processSample (channels, 2, i);
            const float inL = ambrelo::sanitize (x.left[(size_t) i]), inR = ambrelo::sanitize (x.right[(size_t) i]);
            fast.process (std::max (std::abs (inL), std::abs (inR)));
            slow.process (fast.value);
            const float fastDb = toDb (fast.value), slowDb = toDb (slow.value);
            float gr = 0.0f;
            if (slowDb > -60.0f)
            {
                const float k = 1.0f - 1.0f / c.ratio;
                gr = std::clamp ((fastDb - (slowDb - c.amountDb / k)) * k, 0.0f, c.amountDb);
            }
            const float db = c.amountDb - gr;
            const float gain = db > -100.0f ? ambrelo::vmath::exp10 (db * 0.05f) : 0.0f; // decibelsToGain's formula
            ASSERT_EQ (comp.grMeterDb.load(), gr) << i;
            ASSERT_EQ (l[(size_t) i], ambrelo::sanitize (inL * gain)) << i;
            ASSERT_EQ (r[(size_t) i], ambrelo::sanitize (inR * gain)) << i;
        }
    }
}
TEST (SqueezeComp, BlockFormIsTheSampleFormBitForBit)
{
    // Hits with a NaN, an infinity and a denormal in them, in pieces of odd lengths, stereo and
    // mono, with amounts (none among them) and ratios that move between pieces: output, state
    // and the meter after each piece as per-sample calls leave them.
    auto h = makeHitTrain ({ .seconds = 0.8 });
    h.left[3000] = std::nanf ("");
    h.right[3001] = std::numeric_limits<float>::infinity();
    h.left[5000] = 1.0e-41f;
    for (int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        SqueezeComp a, b;
        for (auto* c : { &a, &b })
            c->prepare (48000.0, 1.0f, 80.0f);
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* x1[2] = { l1.data(), r1.data() };
        float* x2[2] = { l2.data(), r2.data() };
        struct Piece { int length; float amountDb, ratio; };
        int start = 0;
        for (const auto p : { Piece { 1, 10.0f, 4.0f }, Piece { 777, 10.0f, 4.0f }, Piece { 64, 0.0f, 4.0f }, Piece { 4000, 3.24f, 3.0f },
                              Piece { 3, 6.0f, 1.05f }, Piece { 9000, 6.0f, 1.0f }, Piece { 100000, 12.0f, 20.0f } })
        {
            const int n = std::min (p.length, h.size() - start);
            for (auto* c : { &a, &b })
            {
                c->amountDb = p.amountDb;
                c->ratio = p.ratio;
            }
            for (int i = start; i < start + n; ++i)
                a.processSample (x1, numChannels, i);
            b.process (x2, numChannels, start, n);
            EXPECT_EQ (a.grMeterDb.load(), b.grMeterDb.load());
            start += n;
        }
        for (int i = 0; i < h.size(); ++i)
        {
            ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;
            ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << i;
        }
        EXPECT_EQ (a.fast.value, b.fast.value);
        EXPECT_EQ (a.slow.value, b.slow.value);
    }
}
TEST (SqueezeComp, BlockFormFollowsEnvelopesDownToTheirFloor)
{
    // Envelopes fast enough to fall through their silence floor between hits (zero bleed), and
    // an instant attack: each case in pieces of the lengths around the block form's own, the
    // floor reached inside a piece. Output and both envelopes as per-sample calls leave them.
    struct Times { float fastAttackMs, fastReleaseMs, slowAttackMs, slowReleaseMs; };
    auto h = makeHitTrain ({ .seconds = 0.5, .intervalMs = 150.0, .bleedLevel = 0.0f });
    for (const auto t : { Times { 0.0f, 0.05f, 0.0f, 0.2f }, Times { 0.02f, 0.3f, 5.0f, 0.08f }, Times { 1.0f, 0.03f, 0.0f, 2000.0f } })
    {
        SCOPED_TRACE (t.fastReleaseMs);
        SqueezeComp a, b;
        for (auto* c : { &a, &b })
        {
            c->prepare (48000.0, t.fastAttackMs, t.fastReleaseMs, t.slowAttackMs, t.slowReleaseMs);
            c->amountDb = 9.0f;
            c->ratio = 4.0f;
        }
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* x1[2] = { l1.data(), r1.data() };
        float* x2[2] = { l2.data(), r2.data() };
        constexpr int lengths[] = { 1, 2, 63, 64, 65, 129, 700 };
        bool floored = false;
        int start = 0;
        for (int piece = 0; start < h.size(); ++piece)
        {
            const int n = std::min (lengths[piece % 7], h.size() - start);
            for (int i = start; i < start + n; ++i)
            {
                a.processSample (x1, 2, i);
                floored = floored || a.fast.value == 0.0f;
            }
            b.process (x2, 2, start, n);
            ASSERT_EQ (a.fast.value, b.fast.value) << start;
            ASSERT_EQ (a.slow.value, b.slow.value) << start;
            EXPECT_EQ (a.grMeterDb.load(), b.grMeterDb.load());
            start += n;
        }
        EXPECT_TRUE (floored);
        for (int i = 0; i < h.size(); ++i)
        {
            ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;
            ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << i;
        }
    }
}
} // namespace

namespace
{
TEST (SqueezeComp, InSeriesIsTheTwoCallsBitForBit)
{
    // The Tom's squeeze and slam (and envelopes fast enough to reach their floor), in runs of
    // lengths around the series' piece, stereo and mono, either amount off at times: output,
    // copy, both states and both meters after each run as process, a copy and process leave them.
    struct Instance { float fastAttackMs, fastReleaseMs, slowAttackMs, slowReleaseMs; };
    struct Case { Instance first, second; };
    auto h = makeHitTrain ({ .seconds = 0.6, .intervalMs = 150.0, .bleedLevel = 0.0f });
    const auto noise = whiteNoise (h.size(), 0.2f, 9);
    for (int i = h.size() / 2; i < h.size() * 3 / 4; ++i)
        h.left[(size_t) i] += noise[(size_t) i];
    h.left[2000] = std::nanf ("");
    h.right[2001] = std::numeric_limits<float>::infinity();
    h.left[4000] = 1.0e-41f;
    for (const auto& c : { Case { { 5.0f, 120.0f, 5.0f, 2000.0f }, { 1.0f, 80.0f, 5.0f, 2000.0f } },
                           Case { { 0.0f, 0.05f, 0.0f, 0.2f }, { 0.02f, 0.3f, 5.0f, 0.08f } } })
        for (int numChannels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels, fast release " << c.first.fastReleaseMs);
            SqueezeComp a1, b1, a2, b2;
            for (auto* p : { &a1, &a2 })
                p->prepare (48000.0, c.first.fastAttackMs, c.first.fastReleaseMs, c.first.slowAttackMs, c.first.slowReleaseMs);
            for (auto* p : { &b1, &b2 })
            {
                p->prepare (48000.0, c.second.fastAttackMs, c.second.fastReleaseMs, c.second.slowAttackMs, c.second.slowReleaseMs);
                p->amountDb = 10.0f;
            }
            auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
            std::vector<float> cl1 (h.left.size()), cr1 (h.left.size()), cl2 (h.left.size()), cr2 (h.left.size());
            float* x1[2] = { l1.data(), r1.data() };
            float* x2[2] = { l2.data(), r2.data() };
            float* y1[2] = { cl1.data(), cr1.data() };
            float* y2[2] = { cl2.data(), cr2.data() };
            struct Run { int length; float firstDb, ratio, secondDb; };
            constexpr Run runs[] = { { 128, 3.0f, 4.0f, 10.0f }, { 1, 3.0f, 4.0f, 10.0f },   { 31, 6.0f, 1.05f, 10.0f },
                                     { 32, 6.0f, 4.0f, 10.0f },  { 33, 6.0f, 4.0f, 10.0f },  { 65, 0.0f, 4.0f, 10.0f },
                                     { 97, 3.0f, 1.0f, 10.0f },  { 129, 3.0f, 4.0f, 0.0f },  { 700, 12.0f, 20.0f, 4.0f },
                                     { 8192, 3.0f, 4.0f, 10.0f } };
            int start = 0;
            for (int k = 0; start < h.size(); ++k)
            {
                const auto& run = runs[k % std::size (runs)];
                const int n = std::min (run.length, h.size() - start);
                for (auto* p : { &a1, &a2 })
                {
                    p->amountDb = run.firstDb;
                    p->ratio = run.ratio;
                }
                for (auto* p : { &b1, &b2 })
                    p->amountDb = run.secondDb;
                a1.process (x1, numChannels, start, n);
                for (int ch = 0; ch < numChannels; ++ch)
                    std::copy (x1[ch] + start, x1[ch] + start + n, y1[ch] + start);
                b1.process (y1, numChannels, start, n);
                SqueezeComp::processInSeries (a2, b2, x2, y2, numChannels, start, n);
                ASSERT_EQ (a1.fast.value, a2.fast.value) << start;
                ASSERT_EQ (a1.slow.value, a2.slow.value) << start;
                ASSERT_EQ (b1.fast.value, b2.fast.value) << start;
                ASSERT_EQ (b1.slow.value, b2.slow.value) << start;
                EXPECT_EQ (a1.grMeterDb.load(), a2.grMeterDb.load()) << start;
                EXPECT_EQ (b1.grMeterDb.load(), b2.grMeterDb.load()) << start;
                start += n;
            }
            for (int i = 0; i < h.size(); ++i)
            {
                ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;
                ASSERT_EQ (cl1[(size_t) i], cl2[(size_t) i]) << i;
                if (numChannels == 2)
                {
                    ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << i;
                    ASSERT_EQ (cr1[(size_t) i], cr2[(size_t) i]) << i;
                }
            }
        }
}
} // namespace

namespace
{
// Where the processor runs AVX, the envelopes choose their coefficients by a blend; the SSE2
// form gives the same output and states bit for bit, alone and in series, over runs of odd and
// even lengths, through NaN, infinities, denormals, the largest floats, silence and envelopes
// falling through their floor.
TEST (SqueezeComp, WideAndNarrowFormsGiveTheSameBits)
{
    if (! ambrelo::cpu::hasAvx())
        GTEST_SKIP() << "no AVX here";
    auto h = makeHitTrain ({ .seconds = 0.5, .intervalMs = 120.0, .bleedLevel = 0.0f });
    h.left[100] = std::numeric_limits<float>::quiet_NaN();
    h.right[101] = std::numeric_limits<float>::infinity();
    h.left[2000] = -std::numeric_limits<float>::infinity();
    h.right[3000] = std::numeric_limits<float>::denorm_min();
    h.left[5000] = h.right[5000] = std::numeric_limits<float>::max();
    h.right[5001] = -3.0e38f;
    for (int i = 8000; i < 9000; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    struct Times { float fastAttackMs, fastReleaseMs, slowAttackMs, slowReleaseMs; };
    for (const auto t : { Times { 5.0f, 120.0f, 5.0f, 2000.0f }, Times { 0.0f, 0.05f, 0.0f, 0.2f }, Times { 0.02f, 0.3f, 5.0f, 0.08f } })
    {
        SCOPED_TRACE (t.fastReleaseMs);
        std::vector<float> out[2][4];
        SqueezeComp comps[2][2];
        for (int wide = 0; wide < 2; ++wide)
        {
            ambrelo::cpu::allowWideVectors (wide == 1);
            comps[wide][0].prepare (48000.0, t.fastAttackMs, t.fastReleaseMs, t.slowAttackMs, t.slowReleaseMs);
            comps[wide][0].amountDb = 6.0f;
            comps[wide][1].prepare (48000.0, 1.0f, 80.0f);
            comps[wide][1].amountDb = 10.0f;
            out[wide][0] = h.left;
            out[wide][1] = h.right;
            out[wide][2].assign (h.left.size(), 0.0f);
            out[wide][3].assign (h.left.size(), 0.0f);
            float* x[2] = { out[wide][0].data(), out[wide][1].data() };
            float* y[2] = { out[wide][2].data(), out[wide][3].data() };
            for (int start = 0, len = 1, k = 0; start < h.size(); start += len, len = len * 7 % 301 + 1, ++k)
            {
                const int n = std::min (len, h.size() - start);
                if (k % 3 == 0)
                    comps[wide][0].process (x, 2, start, n);
                else
                    SqueezeComp::processInSeries (comps[wide][0], comps[wide][1], x, y, 2, start, n);
            }
        }
        ambrelo::cpu::allowWideVectors (true);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (0, std::memcmp (out[0][c].data(), out[1][c].data(), out[0][c].size() * sizeof (float))) << "channel " << c;
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (std::bit_cast<std::uint32_t> (comps[0][i].fast.value), std::bit_cast<std::uint32_t> (comps[1][i].fast.value));
            EXPECT_EQ (std::bit_cast<std::uint32_t> (comps[0][i].slow.value), std::bit_cast<std::uint32_t> (comps[1][i].slow.value));
        }
    }
}
} // namespace
