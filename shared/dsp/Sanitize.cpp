#include "dsp/Sanitize.h"

#include "dsp/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>

namespace ambrelo
{
namespace
{
/** sanitize on four lanes (the same comparisons per lane), raising peak by the magnitudes kept:
    a maximum of numbers is the same in any order. */
inline __m128 sanitizeLanes (__m128 v, __m128& peak) noexcept
{
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    // NaN fails both comparisons, an infinity the second, a denormal or zero the first.
    const __m128 keep = _mm_and_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::min())),
                                    _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
    peak = _mm_max_ps (peak, _mm_and_ps (magnitude, keep));
    return _mm_and_ps (v, keep);
}

inline float largestLane (__m128 v) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
}

// The AVX-512 forms: sixteen samples a step, the last one to fifteen under a mask (the lanes
// past the run read as zero, which sanitize keeps at zero, and are not written). A sample is
// kept where it is a normal finite number: the same test as sanitize's two comparisons.
// GCC 12 reports the AVX-512 intrinsics' own placeholder operands as (maybe) uninitialised where
// they are inlined (a false report of that compiler).
#pragma GCC diagnostic push
#if ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#define AMBRELO_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl")))

/** sanitizeLanes on sixteen lanes. */
AMBRELO_AVX512 inline __m512 sanitizeLanesAvx512 (__m512 v, __m512& peak) noexcept
{
    // Not NaN (quiet 0x01, signalling 0x80), zero (0x02, 0x04), infinite (0x08, 0x10), denormal (0x20).
    const __mmask16 keep = (__mmask16) ~_mm512_fpclass_ps_mask (v, 0xbf);
    peak = _mm512_mask_max_ps (peak, keep, peak, _mm512_abs_ps (v));
    return _mm512_maskz_mov_ps (keep, v);
}

AMBRELO_AVX512 inline __mmask16 firstLanes (int count) noexcept { return (__mmask16) ((1u << count) - 1u); }

AMBRELO_AVX512 float sanitizeRunAvx512 (const float* in, float* out, int n) noexcept
{
    __m512 peak = _mm512_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps (out + i, sanitizeLanesAvx512 (_mm512_loadu_ps (in + i), peak));
    if (i < n)
    {
        const __mmask16 m = firstLanes (n - i);
        _mm512_mask_storeu_ps (out + i, m, sanitizeLanesAvx512 (_mm512_maskz_loadu_ps (m, in + i), peak));
    }
    return _mm512_reduce_max_ps (peak);
}

AMBRELO_AVX512 float sanitizeGainRampAvx512 (float* x, int n, float g0, float g1) noexcept
{
    const __m512 start = _mm512_set1_ps (g0), rise = _mm512_set1_ps (g1 - g0), count = _mm512_set1_ps ((float) n);
    __m512 peak = _mm512_setzero_ps();
    __m512 index = _mm512_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f);
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m512 gain = _mm512_add_ps (start, _mm512_div_ps (_mm512_mul_ps (index, rise), count));
        _mm512_storeu_ps (x + i, sanitizeLanesAvx512 (_mm512_mul_ps (_mm512_loadu_ps (x + i), gain), peak));
        index = _mm512_add_ps (index, _mm512_set1_ps (16.0f));
    }
    if (i < n)
    {
        const __mmask16 m = firstLanes (n - i);
        const __m512 gain = _mm512_add_ps (start, _mm512_div_ps (_mm512_mul_ps (index, rise), count));
        _mm512_mask_storeu_ps (x + i, m, sanitizeLanesAvx512 (_mm512_mul_ps (_mm512_maskz_loadu_ps (m, x + i), gain), peak));
    }
    return _mm512_reduce_max_ps (peak);
}
#undef AMBRELO_AVX512
#pragma GCC diagnostic pop
} // namespace

float sanitizeRun (const float* in, float* out, int n) noexcept
{
    if (cpu::hasAvx512())
        return sanitizeRunAvx512 (in, out, n);
    __m128 peak = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, sanitizeLanes (_mm_loadu_ps (in + i), peak));
    float largest = largestLane (peak);
    for (; i < n; ++i)
    {
        out[i] = sanitize (in[i]);
        largest = std::max (largest, std::abs (out[i]));
    }
    return largest;
}

float sanitizeRun (float* x, int n) noexcept
{
    return sanitizeRun (x, x, n);
}

float sanitizeGainRamp (float* x, int n, float g0, float g1) noexcept
{
    if (cpu::hasAvx512())
        return sanitizeGainRampAvx512 (x, n, g0, g1);
    const float rise = g1 - g0, count = (float) n;
    __m128 peak = _mm_setzero_ps();
    // Sample indices as floats: whole numbers below 2^24, so adding 4 is exact.
    __m128 index = _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 gain = _mm_add_ps (_mm_set1_ps (g0), _mm_div_ps (_mm_mul_ps (index, _mm_set1_ps (rise)),
                                                                      _mm_set1_ps (count)));
        _mm_storeu_ps (x + i, sanitizeLanes (_mm_mul_ps (_mm_loadu_ps (x + i), gain), peak));
        index = _mm_add_ps (index, _mm_set1_ps (4.0f));
    }
    float largest = largestLane (peak);
    for (; i < n; ++i)
    {
        x[i] = sanitize (x[i] * (g0 + (float) i * rise / count));
        largest = std::max (largest, std::abs (x[i]));
    }
    return largest;
}
} // namespace ambrelo
