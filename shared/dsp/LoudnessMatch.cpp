#include "dsp/LoudnessMatch.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include <bit>
#include <cstdint>
#include <limits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
void LoudnessMatch::prepare (double sampleRate, float envMs, float smoothMs) noexcept
{
    inPower.setTimes (envMs, envMs, sampleRate);
    outPower.setTimes (envMs, envMs, sampleRate);
    gainCoef = EnvFollower::coefficient (smoothMs, sampleRate);
    reset();
}

void LoudnessMatch::reset() noexcept
{
    inPower.value = 0.0f;
    outPower.value = 0.0f;
    gain = 1.0f;
}


void LoudnessMatch::updateRun (const float* inPeak, const float* outPeak, float* gains, int n) noexcept
{
    cpu::hasAvx() ? updateRunAvx (inPeak, outPeak, gains, n) : updateRunSse (inPeak, outPeak, gains, n);
}

template <bool symmetric>
[[gnu::always_inline]] inline void LoudnessMatch::updateSteps (const float* inPeak, const float* outPeak, float* gains, int n) noexcept
{
    // Four samples a step: the envelopes in turn (both in one register), the four ratios at
    // once (sqrtps and divps round as sqrtss and divss do; min and the compare-and-select pick
    // what std::min and update's ternaries pick), then the smoothing in turn. Written in this
    // order, the smoothing of one step waits in the processor behind the next step's envelopes;
    // interleaved sample for sample with them instead (below), the two recurrences advance
    // together and their latencies overlap. gains may be inPeak: each step loads its own peaks
    // before it writes the previous step's gains.
    const EnvelopeLanes lanes (inPower, outPower);
    const auto step = [&lanes] (__m128 v, __m128 x) __attribute__ ((always_inline))
    {
        return symmetric ? lanes.stepSymmetric (v, x) : lanes.step (v, x);
    };
    // The same without the bounds test, which the four results then take at once.
    const auto quick = [&lanes] (__m128 v, __m128 x) __attribute__ ((always_inline))
    {
        return symmetric ? lanes.stepSymmetric<false> (v, x) : lanes.step<false> (v, x);
    };
    __m128 v = _mm_setr_ps (inPower.value, outPower.value, 0.0f, 0.0f);
    float g = gain;
    const float coef = gainCoef;
    const __m128 lowest = _mm_set1_ps (minRatio);
    const __m128 highest = _mm_set1_ps (maxRatio);
    const __m128 silent = _mm_set1_ps (1.0e-12f);
    const __m128 one = _mm_set1_ps (1.0f);
    const auto ratiosOf = [&] (__m128 v0, __m128 v1, __m128 v2, __m128 v3) __attribute__ ((always_inline))
    {
        const __m128 u01 = _mm_unpacklo_ps (v0, v1); // in0 in1 out0 out1
        const __m128 u23 = _mm_unpacklo_ps (v2, v3);
        const __m128 i4 = _mm_movelh_ps (u01, u23);
        const __m128 o4 = _mm_movehl_ps (u23, u01);
        const __m128 r = _mm_sqrt_ps (_mm_div_ps (i4, o4));
        const __m128 below = _mm_cmplt_ps (r, lowest);
        const __m128 clamped = _mm_or_ps (_mm_and_ps (below, lowest), _mm_andnot_ps (below, _mm_min_ps (r, highest)));
        const __m128 heard = _mm_cmpgt_ps (o4, silent);
        return _mm_or_ps (_mm_and_ps (heard, clamped), _mm_andnot_ps (heard, one));
    };
    const auto smooth = [&g, coef] (float ratio) __attribute__ ((always_inline))
    {
        g = ratio + (g - ratio) * coef;
        return g;
    };
    const auto lane = [] (__m128 x, int k) __attribute__ ((always_inline))
    {
        alignas (16) float f[4];
        _mm_store_ps (f, x);
        return f[k];
    };
    const int steps = n / 4;
    __m128 ratio = one;
    for (int s = 0; s < steps; ++s)
    {
        const int j = 4 * s;
        float* const to = gains + j - 4; // the previous step's gains
        const bool smoothing = s > 0;
        const __m128 a = _mm_loadu_ps (inPeak + j), b = _mm_loadu_ps (outPeak + j);
        const __m128 sa = _mm_mul_ps (a, a), sb = _mm_mul_ps (b, b);
        const __m128 x01 = _mm_unpacklo_ps (sa, sb); // in0 out0 in1 out1
        const __m128 x23 = _mm_unpackhi_ps (sa, sb);
        const __m128 before = v;
        __m128 v0 = quick (v, x01);
        if (smoothing)
            to[0] = smooth (lane (ratio, 0));
        __m128 v1 = quick (v0, _mm_movehl_ps (x01, x01));
        if (smoothing)
            to[1] = smooth (lane (ratio, 1));
        __m128 v2 = quick (v1, x23);
        if (smoothing)
            to[2] = smooth (lane (ratio, 2));
        v = quick (v2, _mm_movehl_ps (x23, x23));
        if (smoothing)
            to[3] = smooth (lane (ratio, 3));
        if (! lanes.withinBounds (v0, v1, v2, v)) [[unlikely]]
        {
            v0 = step (before, x01);
            v1 = step (v0, _mm_movehl_ps (x01, x01));
            v2 = step (v1, x23);
            v = step (v2, _mm_movehl_ps (x23, x23));
        }
        ratio = ratiosOf (v0, v1, v2, v);
    }
    if (steps > 0)
        for (int k = 0; k < 4; ++k)
            gains[4 * steps - 4 + k] = smooth (lane (ratio, k));
    int j = 4 * steps;
    inPower.value = _mm_cvtss_f32 (v);
    outPower.value = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    gain = g;
    for (; j < n; ++j)
        gains[j] = update (inPeak[j], outPeak[j]);
}

// prepare gives both envelopes one time up and down; an owner that set them apart takes the
// general step.
void LoudnessMatch::updateRunSse (const float* inPeak, const float* outPeak, float* gains, int n) noexcept
{
    if (EnvelopeLanes (inPower, outPower).symmetric())
        updateSteps<true> (inPeak, outPeak, gains, n);
    else
        updateSteps<false> (inPeak, outPeak, gains, n);
}

__attribute__ ((target ("avx"))) void LoudnessMatch::updateRunAvx (const float* inPeak, const float* outPeak, float* gains, int n) noexcept
{
    if (EnvelopeLanes (inPower, outPower).symmetric())
        updateSteps<true> (inPeak, outPeak, gains, n);
    else
        updateSteps<false> (inPeak, outPeak, gains, n);
}
} // namespace ambrelo
