#include "dsp/Sanitize.h"

#include <xmmintrin.h> // SSE, part of every x86_64 target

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
} // namespace

float sanitizeRun (const float* in, float* out, int n) noexcept
{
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
