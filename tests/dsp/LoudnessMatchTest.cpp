/*
 * Feeds LoudnessMatch pairs of rectified peaks, a stage's input and its output, and checks the
 * gain it returns to bring the output back to the input's level. The first tests check update
 * against known ratios, silence and non-finite peaks. The rest take update as the reference and
 * hold updateRun to it bit for bit, in the gains and in the state carried between runs: the gain
 * and two power envelopes. Ratio limits and envelope times are set after prepare. The last tests
 * go below that, to the vector steps and the two instruction encodings.
 */
#include "dsp/LoudnessMatch.h"
#include "dsp/CpuFeatures.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace ambrelo
{
// The expected gain is one over the stage's gain, held between minRatio and maxRatio: a stage at
// 0.5 asks for 2, a stage at 8 asks for 0.125 and gets the minimum of 0.25.
TEST (LoudnessMatch, HoldsTheLevelWithinItsRatioRange)
{
    struct Case { const char* name; float stageGain, minRatio, maxRatio, expected; };
    const Case cases[] = {
        { "quieter stage is made up", 0.5f, 1.0f, 4.0f, 2.0f },
        { "louder stage is never turned down", 2.0f, 1.0f, 4.0f, 1.0f },
        { "louder stage is turned down when allowed", 2.0f, 0.25f, 4.0f, 0.5f },
        { "make-up stops at the maximum", 0.1f, 1.0f, 4.0f, 4.0f },
        { "cut stops at the minimum", 8.0f, 0.25f, 4.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        LoudnessMatch m;
        m.prepare (48000.0, 900.0f, 250.0f);
        m.minRatio = c.minRatio;
        m.maxRatio = c.maxRatio;
        // Eight seconds is almost nine of the 900 ms envelope times, enough for the gain to settle
        // within the 2% allowed below.
        const auto x = test::makeHitTrain ({ .seconds = 8.0 });
        float g = 1.0f;
        for (size_t i = 0; i < x.left.size(); ++i)
            g = m.update (std::abs (x.left[i]), std::abs (c.stageGain * x.left[i]));
        EXPECT_NEAR (g, c.expected, 0.02f * c.expected) << c.name;
    }
}

// With a silent output the ratio of the powers has no useful value. The gain must drift back to 1
// and not stay at the limit it was pushed to.
TEST (LoudnessMatch, SilentOutputReturnsTowardUnity)
{
    LoudnessMatch m;
    m.prepare (48000.0, 900.0f, 250.0f);
    m.minRatio = 0.25f;
    for (int i = 0; i < 5 * 48000; ++i)
        m.update (0.5f, 0.125f);
    EXPECT_NEAR (m.gain, 4.0f, 0.01f);
    // The output power falls with the 900 ms envelope; once under 1e-12 (about 21 s from
    // -18 dBFS) the match lets go.
    float g = 0.0f;
    // Thirty seconds covers the 21 or so until the threshold is crossed and leaves about nine for
    // the gain to come back to 1.
    for (int i = 0; i < 30 * 48000; ++i)
        g = m.update (0.5f, 0.0f);
    EXPECT_NEAR (g, 1.0f, 0.01f);
}

TEST (LoudnessMatch, NonFinitePeaksKeepTheGainFiniteAndUpdateAllocatesNothing)
{
    LoudnessMatch m;
    m.prepare (48000.0, 900.0f, 250.0f);
    test::AllocationCounter counter;
    for (int i = 0; i < 48000; ++i)
        m.update (0.5f, 0.25f);
    // 1e30 is itself finite, but its square is beyond the range of a float, so taking the power of
    // it overflows to infinity.
    for (float bad : { std::nanf (""), INFINITY, 1.0e30f })
    {
        EXPECT_TRUE (std::isfinite (m.update (bad, 0.25f)));
        EXPECT_TRUE (std::isfinite (m.update (0.5f, bad)));
    }
    float g = 0.0f;
    // Ten seconds is about eleven envelope times, over which old power fades to roughly 1.5e-5 of
    // itself. The gain gets back to 0.5 / 0.25 = 2 only if the bad peaks left no huge or
    // non-finite power behind.
    for (int i = 0; i < 10 * 48000; ++i)
        g = m.update (0.5f, 0.25f);
    EXPECT_NEAR (g, 2.0f, 0.01f);
    EXPECT_EQ (counter.total(), 0);
}

TEST (LoudnessMatch, UpdateRunGivesUpdatesGainsAndStateBitForBit)
{
    // Hits with specials spliced in (NaN, infinities, denormals, huge and silent stretches), in
    // runs of lengths around the run's pieces and its four-sample steps.
    const auto hits = test::makeHitTrain ({ .seconds = 1.0 });
    std::vector<float> in, out;
    for (size_t i = 0; i < hits.left.size(); ++i)
    {
        in.push_back (std::abs (hits.left[i]));
        // The output alternates between 0.3 and 1.5 times the input, so the wanted gain swings
        // between about 3.3 and 0.67 and is followed in both directions.
        out.push_back (std::abs (0.3f * hits.left[i]) * (i % 7000 < 3000 ? 1.0f : 5.0f));
    }
    const float specials[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e-40f, 1.0e30f,
                               std::numeric_limits<float>::max(), 0.0f, -0.0f };
    // Input and output get their specials at different samples. Both strides leave 1 over when
    // divided by four, so successive specials move on by one place within a step of four: 1000,
    // 1037 and 1074 leave 0, 1 and 2.
    for (size_t k = 0; k < std::size (specials); ++k)
    {
        in[1000 + 37 * k] = specials[k];
        out[2000 + 53 * k] = specials[k];
    }

    // lengths is gone through cyclically until the signal ends. inPlace passes one buffer both as
    // the input peaks and as the place for the gains.
    struct Case { const char* name; float minRatio, maxRatio, outScale; std::vector<int> lengths; bool inPlace; };
    const Case cases[] = {
        { "single samples", 0.1f, 4.0f, 1.0f, { 1 }, false },
        { "odd lengths", 1.0f, 4.0f, 1.0f, { 3, 5, 63, 64, 65, 127, 2 }, false },
        { "blocks, gains over the input peaks", 0.1f, 4.0f, 1.0f, { 512, 128, 700, 8192 }, true },
        { "narrow range", 0.25f, 0.5f, 1.0f, { 4, 257, 1000 }, true },
        // Output power about the 1e-12 threshold: the match lets go and takes hold in turn.
        { "output near silence", 0.1f, 4.0f, 3.0e-6f, { 7, 64, 300 }, false },
    };
    for (const auto& c : cases)
    {
        LoudnessMatch plain, run;
        for (auto* m : { &plain, &run })
        {
            m->prepare (48000.0, 900.0f, 250.0f);
            m->minRatio = c.minRatio;
            m->maxRatio = c.maxRatio;
        }
        std::vector<float> scaledOut (out);
        for (auto& v : scaledOut)
            v *= c.outScale;
        std::vector<float> expected (in.size()), got (in.size());
        // The reference goes through the signal in one sweep, so its result does not depend on how
        // the run form is cut up.
        for (size_t i = 0; i < in.size(); ++i)
            expected[i] = plain.update (in[i], scaledOut[i]);
        size_t at = 0;
        for (size_t k = 0; at < in.size(); ++k)
        {
            const int len = (int) std::min (in.size() - at, (size_t) c.lengths[k % c.lengths.size()]);
            if (c.inPlace)
            {
                // The peaks are first copied to where the gains will go. updateRun must then read
                // its peaks before it writes gains over them, also within a step of four.
                std::copy (in.begin() + (long) at, in.begin() + (long) at + len, got.begin() + (long) at);
                run.updateRun (got.data() + at, scaledOut.data() + at, got.data() + at, len);
            }
            else
            {
                run.updateRun (in.data() + at, scaledOut.data() + at, got.data() + at, len);
            }
            at += (size_t) len;
        }
        // Bits are compared because == would call two NaNs different and 0 and -0 equal.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (got[i]), std::bit_cast<std::uint32_t> (expected[i]))
                << c.name << " at " << i;
        // These three values carry over to the next run. A difference here may not have reached
        // the gains yet.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (run.gain), std::bit_cast<std::uint32_t> (plain.gain)) << c.name;
        EXPECT_EQ (std::bit_cast<std::uint32_t> (run.inPower.value), std::bit_cast<std::uint32_t> (plain.inPower.value)) << c.name;
        EXPECT_EQ (std::bit_cast<std::uint32_t> (run.outPower.value), std::bit_cast<std::uint32_t> (plain.outPower.value)) << c.name;
    }
}

TEST (LoudnessMatch, UpdateRunEnvelopesFallingThroughTheFloorAtAnyStepOfFour)
{
    // Quick envelopes (a step keeps an eighth of the difference) after single peaks, the silence
    // after each one sample longer than the last: each envelope drops below the 1e-30 floor at
    // every position inside the run's four-sample steps, the input's and the output's at
    // different ones. The run's gains and state are update's bit for bit.
    std::vector<float> in, out;
    // A peak of 0.5 has power 0.25, and at an eighth per step that takes about 33 samples to fall
    // below 1e-30. The shortest silence is 40, so the floor is crossed before the next peak.
    for (int k = 0; k < 24; ++k)
    {
        in.push_back (0.5f);
        // For every third peak the output has no power of its own to lose. The 1e-20 further down
        // has a square of 1e-40, below the floor and in the denormal range, and it arrives at a
        // varying distance from the peak.
        out.push_back (k % 3 == 0 ? 0.0f : 0.25f);
        for (int i = 0; i < 40 + k; ++i)
        {
            in.push_back (0.0f);
            out.push_back (i == k % 5 ? 1.0e-20f : 0.0f);
        }
    }
    // With 4 the steps stay aligned to the start of the signal; 5 and 7 shift them and leave
    // samples over; 64 is many full steps in one call.
    for (const int len : { 4, 5, 7, 64 })
    {
        LoudnessMatch plain, run;
        for (auto* m : { &plain, &run })
            m->prepare (48000.0, 0.01f, 0.05f);
        std::vector<float> got (in.size());
        for (size_t at = 0; at < in.size(); at += (size_t) len)
        {
            const size_t end = std::min (at + (size_t) len, in.size());
            // Here both forms advance together, piece by piece, so the state can be compared at
            // each boundary and not just at the end.
            run.updateRun (in.data() + at, out.data() + at, got.data() + at, (int) (end - at));
            for (size_t i = at; i < end; ++i)
            {
                const float expected = plain.update (in[i], out[i]);
                ASSERT_EQ (std::bit_cast<std::uint32_t> (got[i]), std::bit_cast<std::uint32_t> (expected)) << len << " at " << i;
            }
            // The envelopes below the gain's threshold show only in the state.
            ASSERT_EQ (std::bit_cast<std::uint32_t> (run.inPower.value), std::bit_cast<std::uint32_t> (plain.inPower.value)) << len << " at " << end;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (run.outPower.value), std::bit_cast<std::uint32_t> (plain.outPower.value)) << len << " at " << end;
        }
    }
}

TEST (LoudnessMatch, UpdateRunWithUnequalTimesStillGivesUpdatesBitForBit)
{
    // prepare gives both envelopes one time up and down, and the run takes a shortcut for it;
    // an owner that sets the rise and fall apart (for either envelope) still gets update's gains
    // and state bit for bit, through the same specials, in runs of many lengths.
    const auto hits = test::makeHitTrain ({ .seconds = 0.6 });
    std::vector<float> in, out;
    for (size_t i = 0; i < hits.left.size(); ++i)
    {
        in.push_back (std::abs (hits.left[i]));
        out.push_back (std::abs (0.4f * hits.right[i]) * (i % 5000 < 2000 ? 1.0f : 3.0f));
    }
    const float specials[] = { std::nanf (""), INFINITY, 1.0e-40f, std::numeric_limits<float>::max(), 0.0f };
    for (size_t k = 0; k < std::size (specials); ++k)
    {
        in[900 + 41 * k] = specials[k];
        out[1700 + 29 * k] = specials[k];
    }
    // Rise and fall times in the order setTimes takes them, one pair for each envelope. The second
    // and third cases keep one envelope's times equal, so a shortcut chosen by looking at a single
    // envelope would be caught.
    struct Times { float attack, release; };
    struct Case { const char* name; Times in, out; };
    const Case cases[] = {
        { "quick rise, slow fall", { 5.0f, 1500.0f }, { 5.0f, 1500.0f } },
        { "the output's times apart only", { 900.0f, 900.0f }, { 1.0f, 300.0f } },
        { "the input's times apart only", { 300.0f, 2.0f }, { 900.0f, 900.0f } },
    };
    for (const auto& c : cases)
    {
        LoudnessMatch plain, run;
        for (auto* m : { &plain, &run })
        {
            m->prepare (48000.0, 900.0f, 250.0f);
            m->minRatio = 0.1f;
            // These calls must follow prepare, which would otherwise put the equal times back.
            m->inPower.setTimes (c.in.attack, c.in.release, 48000.0);
            m->outPower.setTimes (c.out.attack, c.out.release, 48000.0);
        }
        std::vector<float> expected (in.size()), got (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            expected[i] = plain.update (in[i], out[i]);
        for (size_t at = 0, k = 0; at < in.size(); ++k)
        {
            // The lengths run from 1 to 300 in a scattered order: 1, 38, 75 and so on, with k = 9
            // wrapping round to 34. 37 and 300 share no factor, so no length repeats within 300
            // runs.
            const int len = (int) std::min (in.size() - at, (size_t) (k * 37 % 300 + 1));
            run.updateRun (in.data() + at, out.data() + at, got.data() + at, len);
            at += (size_t) len;
        }
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (got[i]), std::bit_cast<std::uint32_t> (expected[i]))
                << c.name << " at " << i;
        EXPECT_EQ (std::bit_cast<std::uint32_t> (run.inPower.value), std::bit_cast<std::uint32_t> (plain.inPower.value)) << c.name;
        EXPECT_EQ (std::bit_cast<std::uint32_t> (run.outPower.value), std::bit_cast<std::uint32_t> (plain.outPower.value)) << c.name;
    }
}

TEST (LoudnessMatch, EnvelopeStepShortcutsAreTheStepBitForBit)
{
    // The select-free steps against the step itself, lane by lane, over every pair of levels
    // and values from a sweep of zeros, denormals, the floor's edge, ordinary, huge and
    // non-finite values, for coefficients each shortcut accepts, with denormals flushed (as in
    // the plug-ins) and not; and the coefficients each shortcut must refuse.
    const float sweep[] = { 0.0f, -0.0f, 1.0e-45f, 1.0e-39f, 9.9e-31f, 1.0e-30f, 1.1e-30f, 1.0e-12f, 3.0e-4f,
                            0.25f, 0.9999f, 1.0f, 7.5f, 1.0e20f, 3.0e38f, std::numeric_limits<float>::max(),
                            INFINITY, -INFINITY, std::nanf (""), -2.0f, -1.0e-39f };
    struct Coefficients { float attack, release; };
    // In each accepted pair the attack is no larger than the release, and both lie between 0 and
    // 1. The pairs with equal values are the ones for which the symmetric step is allowed as well.
    const Coefficients accepted[] = { { 0.0f, 0.0f }, { 0.0f, 0.5f }, { 0.3f, 0.9f }, { 0.99583f, 0.999986f },
                                      { 0.99997685f, 0.99997685f }, { 1.0e-39f, 1.0f }, { 0.5f, 0.5f } };
    const auto bits = [] (__m128 v, int lane)
    {
        // _mm_store_ps needs an address aligned to 16 bytes.
        alignas (16) float f[4];
        _mm_store_ps (f, v);
        return std::bit_cast<std::uint32_t> (f[lane]);
    };
    const unsigned int mxcsr = _mm_getcsr();
    for (const bool flushed : { false, true })
    {
        // Bit 0x8000 turns denormal results into zero and 0x0040 reads denormal operands as zero.
        // The second setting clears both, whatever the thread had before.
        _mm_setcsr (flushed ? (mxcsr | 0x8040u) : (mxcsr & ~0x8040u)); // FTZ and DAZ
        for (const auto& c : accepted)
        {
            EnvFollower first, second;
            first.attackCoef = c.attack;
            first.releaseCoef = c.release;
            second.attackCoef = c.attack;
            second.releaseCoef = c.release;
            // The first follower's coefficients go with lane 0 and the second's with lane 1; here
            // they are the same, so both lanes must follow one rule.
            const EnvelopeLanes lanes (first, second);
            ASSERT_TRUE (lanes.fastAttack()) << c.attack << " " << c.release;
            ASSERT_EQ (lanes.symmetric(), c.attack == c.release) << c.attack << " " << c.release;
            // 21 values against 21 give 441 pairs for each coefficient set and denormal setting.
            for (const float v : sweep)
                for (const float x : sweep)
                {
                    // Lane 1 holds the pair the other way round, so both lanes see every case.
                    const __m128 value = _mm_setr_ps (v, x, 0.0f, 0.0f), level = _mm_setr_ps (x, v, 0.0f, 0.0f);
                    const __m128 expected = lanes.step (value, level);
                    const __m128 fast = lanes.stepFastAttack (value, level);
                    for (int lane = 0; lane < 2; ++lane)
                    {
                        ASSERT_EQ (bits (fast, lane), bits (expected, lane))
                            << "value " << v << " level " << x << " lane " << lane << " flushed " << flushed;
                        if (lanes.symmetric())
                        {
                            ASSERT_EQ (bits (lanes.stepSymmetric (value, level), lane), bits (expected, lane))
                                << "value " << v << " level " << x << " lane " << lane << " flushed " << flushed;
                        }
                    }
                }
        }
    }
    // MXCSR belongs to the thread, so the saved value goes back before other code does float
    // arithmetic on it.
    _mm_setcsr (mxcsr);

    // These break the conditions one at a time: attack above release, a negative value, a NaN or
    // an infinity. -0 compares equal to 0, so a plain test for "not below zero" would let it
    // through; refusing it takes a look at the sign.
    const Coefficients refused[] = { { 0.5f, 0.2f }, { -0.0f, 0.5f }, { 0.0f, -0.0f }, { -0.1f, 0.5f },
                                     { std::nanf (""), 0.5f }, { 0.5f, std::nanf ("") }, { 0.5f, INFINITY } };
    for (const auto& c : refused)
    {
        EnvFollower quick, other;
        quick.attackCoef = c.attack;
        quick.releaseCoef = c.release;
        // 0.5 for both is an accepted pair, so a refusal below is down to quick. It is tried in
        // either position because one unsuitable follower must rule out the shortcut for both.
        other.attackCoef = other.releaseCoef = 0.5f;
        EXPECT_FALSE (EnvelopeLanes (quick, other).fastAttack()) << c.attack << " " << c.release;
        EXPECT_FALSE (EnvelopeLanes (other, quick).fastAttack()) << c.attack << " " << c.release;
    }
}
// The run's SSE2 and AVX encodings, on the same peaks in the same runs (specials spliced in),
// with one time up and down and with unequal ones: the same gains and state bit for bit.
TEST (LoudnessMatch, UpdateRunIsTheSameInBothEncodings)
{
    const auto hits = test::makeHitTrain ({ .seconds = 0.5 });
    std::vector<float> in, out;
    for (size_t i = 0; i < hits.left.size(); ++i)
    {
        in.push_back (std::abs (hits.left[i]));
        out.push_back (std::abs (0.4f * hits.right[i]) * (i % 5000 < 2000 ? 1.0f : 6.0f));
    }
    const float specials[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e-40f, 3.0e38f, 0.0f, -0.0f };
    for (size_t k = 0; k < std::size (specials); ++k)
    {
        in[800 + 41 * k] = specials[k];
        out[1700 + 29 * k] = specials[k];
    }
    for (const bool unequal : { false, true })
    {
        SCOPED_TRACE (unequal ? "unequal times" : "one time");
        LoudnessMatch sse, avx;
        for (auto* m : { &sse, &avx })
        {
            m->prepare (48000.0, 900.0f, 250.0f);
            // Setting the input envelope's times apart is enough to take the run off its path for
            // equal times.
            if (unequal)
                m->inPower.setTimes (2.0f, 300.0f, 48000.0);
            m->minRatio = 0.1f;
        }
        std::vector<float> a (in.size()), b (in.size());
        size_t at = 0;
        // The lengths go 1, 6, 31, 156, 380 and on, staying between 1 and 401. at is moved by the
        // length just used before the next one is worked out.
        for (int len = 1; at < in.size(); at += (size_t) len, len = len * 5 % 401 + 1)
        {
            len = (int) std::min (in.size() - at, (size_t) len);
            // The switch is set ahead of each call, so the two objects take turns on the same
            // peaks with wide vectors refused and then allowed.
            cpu::allowWideVectors (false);
            sse.updateRun (in.data() + at, out.data() + at, a.data() + at, len);
            cpu::allowWideVectors (true);
            avx.updateRun (in.data() + at, out.data() + at, b.data() + at, len);
            // Comparing after each run narrows a mismatch down to the run that caused it, before
            // later input can hide it.
            ASSERT_EQ (std::bit_cast<std::uint32_t> (sse.gain), std::bit_cast<std::uint32_t> (avx.gain)) << at;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (sse.inPower.value), std::bit_cast<std::uint32_t> (avx.inPower.value)) << at;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (sse.outPower.value), std::bit_cast<std::uint32_t> (avx.outPower.value)) << at;
        }
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (a[i]), std::bit_cast<std::uint32_t> (b[i])) << i;
    }
    cpu::allowWideVectors (true);
}
} // namespace ambrelo
