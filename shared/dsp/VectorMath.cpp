#include "dsp/VectorMath.h"

namespace ambrelo::vmath
{
namespace
{
    /** tanh of two doubles (from floats): an odd series near 0, where 1 - 2 / (e^2|x| + 1) would
        cancel, and that form beyond. */
    __m128d tanhd (__m128d x, bool anySmall, bool anyLarge) noexcept
    {
        const __m128d sign = _mm_set1_pd (-0.0);
        const __m128d a = _mm_andnot_pd (sign, x);
        const __m128d small = _mm_cmplt_pd (a, _mm_set1_pd (0.125));
        __m128d near = _mm_setzero_pd(), far = _mm_setzero_pd();
        if (anySmall)
        {
            // a - a^3/3 + 2a^5/15 - 17a^7/315 + 62a^9/2835 - 1382a^11/155925: under 1/8 that leaves
            // a relative error under 2^-43.
            const __m128d a2 = _mm_mul_pd (a, a);
            __m128d p = _mm_add_pd (_mm_set1_pd (62.0 / 2835.0), _mm_mul_pd (a2, _mm_set1_pd (-1382.0 / 155925.0)));
            p = _mm_add_pd (_mm_set1_pd (-17.0 / 315.0), _mm_mul_pd (a2, p));
            p = _mm_add_pd (_mm_set1_pd (2.0 / 15.0), _mm_mul_pd (a2, p));
            p = _mm_add_pd (_mm_set1_pd (-1.0 / 3.0), _mm_mul_pd (a2, p));
            near = _mm_add_pd (a, _mm_mul_pd (a, _mm_mul_pd (a2, p)));
        }
        if (anyLarge)
        {
            // Beyond |x| = 20 the value rounds to 1 in float; the bound keeps e finite.
            const __m128d b = _mm_min_pd (a, _mm_set1_pd (20.0));
            const __m128d e = detail::exp2d (_mm_mul_pd (b, _mm_set1_pd (2.0 * 1.4426950408889634074)));
            const __m128d t = _mm_sub_pd (_mm_set1_pd (1.0), _mm_div_pd (_mm_set1_pd (2.0), _mm_add_pd (e, _mm_set1_pd (1.0))));
            far = t;
        }
        // Both forms of |x|, then the sign of x (a zero keeps its own).
        return _mm_or_pd (_mm_or_pd (_mm_and_pd (small, near), _mm_andnot_pd (small, far)), _mm_and_pd (sign, x));
    }

    template <typename Kernel>
    void run (const float* in, float* out, int n, Kernel&& kernel) noexcept
    {
        runLanes (in, out, n, kernel);
    }
} // namespace

__m128 tanh4 (__m128 x) noexcept
{
    const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const int smallLanes = _mm_movemask_ps (_mm_cmplt_ps (a, _mm_set1_ps (0.125f)));
    const int largeLanes = _mm_movemask_ps (_mm_cmpnlt_ps (a, _mm_set1_ps (0.125f)));
    const __m128d lo = tanhd (detail::lowHalf (x), (smallLanes & 3) != 0, (largeLanes & 3) != 0);
    const __m128d hi = tanhd (detail::highHalf (x), (smallLanes & 12) != 0, (largeLanes & 12) != 0);
    const __m128 r = detail::join (lo, hi);
    return detail::select (_mm_cmpunord_ps (x, x), x, r);
}

float expFast (float x) noexcept
{
    if (! (x == x))
        return x;
    const float z = x < -104.0f ? -104.0f : (x > 89.0f ? 89.0f : x);
    const int n = _mm_cvtss_si32 (_mm_set_ss (z * 1.44269504088896341f));
    const float nf = (float) n;
    float r = z - nf * 0.693359375f;
    r = r - nf * -2.12194440e-4f;
    float p = 1.3981999507e-3f + r * 1.9875691500e-4f;
    p = 8.3334519073e-3f + r * p;
    p = 4.1665795894e-2f + r * p;
    p = 1.6666665459e-1f + r * p;
    p = 5.0000001201e-1f + r * p;
    const float y = ((r * r) * p + r) + 1.0f;
    if ((unsigned) (n + 126) <= 253u)
    {
        // A normal 2^n: one exact scaling gives what the two halves give.
        const float s = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n + 127) << 23)));
        return y * s;
    }
    const int n1 = n >> 1, n2 = n - n1;
    const float s1 = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n1 + 127) << 23)));
    const float s2 = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n2 + 127) << 23)));
    return (y * s1) * s2;
}

void lnRun (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return ln4 (v); }); }
void log10Run (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return log10_4 (v); }); }
void expRun (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return exp4 (v); }); }
void exp10Run (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return exp10_4 (v); }); }
void tanhRun (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return tanh4 (v); }); }

void powRun (const float* in, float y, float* out, int n) noexcept
{
    const __m128 yy = _mm_set1_ps (y);
    run (in, out, n, [yy] (__m128 v) { return pow4 (v, yy); });
}
} // namespace ambrelo::vmath
