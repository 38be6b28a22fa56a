#pragma once

#include "dsp/EnvFollower.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
/** Two envelopes stepped side by side in the lanes of one SSE register: lane 0 the first's,
    lane 1 the second's, each step bit for bit what EnvFollower::process gives; lanes 2 and 3 run
    along on whatever they are given and are never read. */
struct EnvelopeLanes
{
    __m128 attack, release;
    __m128i magnitude = _mm_set1_epi32 (0x7fffffff);
    __m128i low = _mm_set1_epi32 ((int) std::bit_cast<std::uint32_t> (1.0e-30f));
    __m128i high = _mm_set1_epi32 ((int) std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max()));

    EnvelopeLanes (const EnvFollower& first, const EnvFollower& second) noexcept
        : attack (_mm_setr_ps (first.attackCoef, second.attackCoef, 0.0f, 0.0f)),
          release (_mm_setr_ps (first.releaseCoef, second.releaseCoef, 0.0f, 0.0f))
    {
    }

    /** EnvFollower::process in lanes 0 and 1: x + (value - x) * (x > value ? attack : release),
        then the same bounds test on |value|'s bits (signed compares suffice: they are
        non-negative as ints), a branch rather than a mask so the recurrence does not wait on it. */
    template <bool checked = true>
    __m128 step (__m128 v, __m128 x) const noexcept
    {
        const __m128 rising = _mm_cmpgt_ps (x, v);
        const __m128 coef = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, release));
        return bounded<checked> (_mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (v, x), coef)));
    }

    /** step for envelopes whose attack and release coefficients are the same in lanes 0 and 1
        (symmetric() holds): the select would pick equal values, so without it the result is
        step's bit for bit, and the recurrence no longer waits on the comparison. */
    template <bool checked = true>
    __m128 stepSymmetric (__m128 v, __m128 x) const noexcept
    {
        return bounded<checked> (_mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (v, x), attack)));
    }

    /** step for envelopes whose attack coefficient is at most their release coefficient in
        lanes 0 and 1 (quicker to rise than to fall, fastAttack() holds). With d = value - x, the
        product step picks is d * attack where d < 0 (x above value) and d * release elsewhere:
        the larger of the two in both cases, as rounding keeps their order (NaN, infinities and
        zeros give what step gives). So its result is step's bit for bit, and the recurrence
        waits on neither comparison nor select. */
    template <bool checked = true>
    __m128 stepFastAttack (__m128 v, __m128 x) const noexcept
    {
        const __m128 d = _mm_sub_ps (v, x);
        return bounded<checked> (_mm_add_ps (x, _mm_max_ps (_mm_mul_ps (d, attack), _mm_mul_ps (d, release))));
    }

    /** The steps above with checked false leave out the bounds test: where lanes 0 and 1 of
        every result are within the bounds (this holds for four results at once), each checked
        step would have left its result as it is, so unchecked steps from the same value gave
        the checked steps' results bit for bit; where not, the owner steps again, checked. One
        test in place of four on the usual path. */
    bool withinBounds (__m128 v0, __m128 v1, __m128 v2, __m128 v3) const noexcept
    {
        const __m128i a = _mm_and_si128 (_mm_castps_si128 (_mm_unpacklo_ps (v0, v1)), magnitude);
        const __m128i b = _mm_and_si128 (_mm_castps_si128 (_mm_unpacklo_ps (v2, v3)), magnitude);
        const __m128i outside = _mm_or_si128 (_mm_or_si128 (_mm_cmpgt_epi32 (low, a), _mm_cmpgt_epi32 (a, high)),
                                              _mm_or_si128 (_mm_cmpgt_epi32 (low, b), _mm_cmpgt_epi32 (b, high)));
        return _mm_movemask_epi8 (outside) == 0;
    }

    /** Lanes 0 and 1: attack <= release, both finite, neither negative (nor -0, so that the two
        products of a zero carry one sign). */
    bool fastAttack() const noexcept
    {
        const __m128 ordered = _mm_cmple_ps (attack, release);
        const __m128 finite = _mm_cmple_ps (release, _mm_set1_ps (std::numeric_limits<float>::max()));
        const int signs = _mm_movemask_ps (_mm_or_ps (attack, release));
        return (_mm_movemask_ps (_mm_and_ps (ordered, finite)) & 3) == 3 && (signs & 3) == 0;
    }

    /** Lanes 0 and 1 rise and fall with the same coefficient (bit for bit). */
    bool symmetric() const noexcept
    {
        return (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (attack), _mm_castps_si128 (release)))) & 3) == 3;
    }

private:
    template <bool checked>
    __m128 bounded (__m128 v) const noexcept
    {
        if constexpr (! checked)
            return v;
        const __m128i a = _mm_and_si128 (_mm_castps_si128 (v), magnitude);
        const __m128 outside = _mm_castsi128_ps (_mm_or_si128 (_mm_cmpgt_epi32 (low, a), _mm_cmpgt_epi32 (a, high)));
        if ((_mm_movemask_ps (outside) & 3) != 0) [[unlikely]]
            v = _mm_andnot_ps (outside, v);
        return v;
    }
};

/** Holds a stage's output level at its input level, within a ratio range, so that an EQ stage
    changes the tone but not the perceived level. Runs on squared peaks. */
struct LoudnessMatch
{
    EnvFollower inPower;
    EnvFollower outPower;
    float gain = 1.0f;
    float gainCoef = 0.0f;
    float minRatio = 1.0f;
    float maxRatio = 4.0f;

    /** Both envelopes envMs up and down; the gain moves with smoothMs. minRatio and maxRatio are
        the owner's to set. */
    void prepare (double sampleRate, float envMs, float smoothMs) noexcept;
    void reset() noexcept;

    /** Feeds the stage's input and output peaks (over channels); returns the gain for its output.
        Inline: owners call it on every sample. */
    float update (float inPeak, float outPeak) noexcept
    {
        const float i = inPower.process (inPeak * inPeak);
        const float o = outPower.process (outPeak * outPeak);
        float r = 1.0f;
        if (o > 1.0e-12f)
        {
            r = std::sqrt (i / o);
            r = r < minRatio ? minRatio : std::min (maxRatio, r);
        }
        gain = r + (gain - r) * gainCoef;
        return gain;
    }

    /** update on samples 0..n in turn, gains[j] the gain for sample j: the same gains and state
        bit for bit, four samples a step: both envelopes in one SSE register, four roots and
        divisions at once, then the smoothing. gains may be inPeak or outPeak. */
    void updateRun (const float* inPeak, const float* outPeak, float* gains, int n) noexcept;

private:
    template <bool symmetric>
    [[gnu::always_inline]] inline void updateSteps (const float* inPeak, const float* outPeak, float* gains, int n) noexcept;
    /** updateRun's steps in SSE2 and in the AVX encoding of the same operations (three-operand
        forms, fewer register copies; the same bits), the second where the processor has it. */
    void updateRunSse (const float* inPeak, const float* outPeak, float* gains, int n) noexcept;
    __attribute__ ((target ("avx"))) void updateRunAvx (const float* inPeak, const float* outPeak, float* gains, int n) noexcept;
};
} // namespace ambrelo
