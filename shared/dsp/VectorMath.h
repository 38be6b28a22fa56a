#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <limits>

namespace ambrelo::vmath
{
/** Logarithms, exponentials, powers and tanh of four floats at once (SSE2 only), for the gain
    laws that take one per sample. Each lane is computed in double precision from the float
    argument (exponent split and a polynomial of error under 2^-35) and rounded once to float,
    so a result is the correctly rounded value in all but rare near-ties, and never more than
    one unit in the last place from it. Zero, denormals, huge values, infinities and NaN give what
    the C library's float functions give. The one exception to the double precision is expFast4,
    in float lanes, within one unit in the last place, for the gains taken on every sample. The
    scalar forms give lane 0 of the same kernels: a block's sample-by-sample form and its run
    form agree bit for bit. */

namespace detail
{
    inline __m128d lowHalf (__m128 x) noexcept { return _mm_cvtps_pd (x); }
    inline __m128d highHalf (__m128 x) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (x, x)); }
    inline __m128 join (__m128d lo, __m128d hi) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }
    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    /** 2^z for any double z, NaN excepted (its lanes are replaced by the caller): z is held
        within +-200, which keeps 2^z a normal double and still overflows or underflows a float
        exactly where the true value does. */
    inline __m128d exp2d (__m128d z) noexcept
    {
        z = _mm_max_pd (_mm_set1_pd (-200.0), _mm_min_pd (_mm_set1_pd (200.0), z));
        // Adding 1.5 * 2^52 rounds to the nearest integer n, left in the low bits.
        const __m128d shift = _mm_set1_pd (6755399441055744.0);
        const __m128d k = _mm_add_pd (z, shift);
        const __m128d n = _mm_sub_pd (k, shift);
        const __m128d f = _mm_sub_pd (z, n); // |f| <= 0.5, exact
        // 2^f = 1 + f q(f), q the near-minimax fit of degree 7 on [-0.5, 0.5] (relative error
        // under 2^-38).
        __m128d q = _mm_add_pd (_mm_set1_pd (0.0000153037007113656939392), _mm_mul_pd (f, _mm_set1_pd (0.00000132508055175022493889)));
        q = _mm_add_pd (_mm_set1_pd (0.000154034751865307858465), _mm_mul_pd (f, q));
        q = _mm_add_pd (_mm_set1_pd (0.00133334784736854152811), _mm_mul_pd (f, q));
        q = _mm_add_pd (_mm_set1_pd (0.00961812913523613973569), _mm_mul_pd (f, q));
        q = _mm_add_pd (_mm_set1_pd (0.0555041090632586661187), _mm_mul_pd (f, q));
        q = _mm_add_pd (_mm_set1_pd (0.240226506958885021339), _mm_mul_pd (f, q));
        q = _mm_add_pd (_mm_set1_pd (0.693147180556832413528), _mm_mul_pd (f, q));
        const __m128d p = _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (f, q));
        // Times 2^n: n added to the exponent field (the shifted-out bits of k hold the offset).
        const __m128i scale = _mm_slli_epi64 (_mm_castpd_si128 (k), 52);
        return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p), scale));
    }

    /** ln of four positive finite floats (normal or denormal) as two halves of doubles, lanes
        0-1 in lo and 2-3 in hi; other lanes give a value the caller replaces. */
    inline void lnd (__m128 x, __m128d& lo, __m128d& hi) noexcept
    {
        // Denormals are brought up by 2^23 first, exactly.
        const __m128 tiny = _mm_cmplt_ps (x, _mm_set1_ps (std::numeric_limits<float>::min()));
        x = select (tiny, _mm_mul_ps (x, _mm_set1_ps (8388608.0f)), x);
        // x = 2^e m with m in [sqrt(1/2), sqrt(2)).
        __m128i ix = _mm_add_epi32 (_mm_castps_si128 (x), _mm_set1_epi32 (0x3f800000 - 0x3f3504f3));
        __m128i e = _mm_sub_epi32 (_mm_srli_epi32 (ix, 23), _mm_set1_epi32 (127));
        e = _mm_sub_epi32 (e, _mm_and_si128 (_mm_castps_si128 (tiny), _mm_set1_epi32 (23)));
        ix = _mm_add_epi32 (_mm_and_si128 (ix, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f3504f3));
        const __m128 m = _mm_castsi128_ps (ix);
        const __m128d eLo = _mm_cvtepi32_pd (e);
        const __m128d eHi = _mm_cvtepi32_pd (_mm_shuffle_epi32 (e, 0xee));
        const auto half = [] (__m128d md, __m128d ed)
        {
            // ln m = 2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.1716: 2s (1 + s^2 r(s^2)).
            const __m128d f = _mm_sub_pd (md, _mm_set1_pd (1.0));
            const __m128d s = _mm_div_pd (f, _mm_add_pd (f, _mm_set1_pd (2.0)));
            const __m128d s2 = _mm_mul_pd (s, s);
            __m128d r = _mm_add_pd (_mm_set1_pd (0.14275410407980331648), _mm_mul_pd (s2, _mm_set1_pd (0.1166523360815191815)));
            r = _mm_add_pd (_mm_set1_pd (0.20000060919903063357), _mm_mul_pd (s2, r));
            r = _mm_add_pd (_mm_set1_pd (0.33333333277248545776), _mm_mul_pd (s2, r));
            const __m128d t = _mm_add_pd (s, s);
            const __m128d lnm = _mm_add_pd (t, _mm_mul_pd (t, _mm_mul_pd (s2, r)));
            return _mm_add_pd (_mm_mul_pd (ed, _mm_set1_pd (0.69314718055994530942)), lnm);
        };
        lo = half (lowHalf (m), eLo);
        hi = half (highHalf (m), eHi);
    }

    /** The logarithm's lanes for what is no positive finite number: -inf at zero, +inf at +inf,
        NaN below zero and for NaN. */
    inline __m128 lnSpecials (__m128 x, __m128 r) noexcept
    {
        const __m128 ordinary = _mm_and_ps (_mm_cmpgt_ps (x, _mm_setzero_ps()),
                                            _mm_cmplt_ps (x, _mm_set1_ps (std::numeric_limits<float>::infinity())));
        __m128 special = select (_mm_cmplt_ps (x, _mm_setzero_ps()), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()), x);
        special = select (_mm_cmpeq_ps (x, _mm_setzero_ps()), _mm_set1_ps (-std::numeric_limits<float>::infinity()), special);
        return select (ordinary, r, special);
    }

    /** 2^(x scale) for four floats: the product taken in double, NaN passed on. */
    inline __m128 exp2Scaled (__m128 x, double scale) noexcept
    {
        const __m128d c = _mm_set1_pd (scale);
        const __m128 r = join (exp2d (_mm_mul_pd (lowHalf (x), c)), exp2d (_mm_mul_pd (highHalf (x), c)));
        return select (_mm_cmpunord_ps (x, x), x, r);
    }
} // namespace detail

/** Natural logarithm. */
inline __m128 ln4 (__m128 x) noexcept
{
    __m128d lo, hi;
    detail::lnd (x, lo, hi);
    return detail::lnSpecials (x, detail::join (lo, hi));
}

/** Base-10 logarithm. */
inline __m128 log10_4 (__m128 x) noexcept
{
    __m128d lo, hi;
    detail::lnd (x, lo, hi);
    const __m128d c = _mm_set1_pd (0.43429448190325182765);
    return detail::lnSpecials (x, detail::join (_mm_mul_pd (lo, c), _mm_mul_pd (hi, c)));
}

/** e^x. */
inline __m128 exp4 (__m128 x) noexcept { return detail::exp2Scaled (x, 1.4426950408889634074); }

/** e^x in float lanes, for the gain laws that take one per sample: within one unit in the last
    place (not always the nearest float), at about a third of exp4's cost. The same at zero,
    denormals, huge values, infinities and NaN: 1 at 0, +inf above the float range, 0 far below
    it, denormal results rounded once. */
inline __m128 expFast4 (__m128 x) noexcept
{
    // Held within (-104, 89): beyond, the result is 0 or +inf all the same (NaN passes).
    const __m128 z = _mm_max_ps (_mm_set1_ps (-104.0f), _mm_min_ps (_mm_set1_ps (89.0f), x));
    // x = n ln2 + r, |r| <= ln2 / 2, n ln2 in two parts (the first exact for |n| < 2^11).
    const __m128i n = _mm_cvtps_epi32 (_mm_mul_ps (z, _mm_set1_ps (1.44269504088896341f)));
    const __m128 nf = _mm_cvtepi32_ps (n);
    __m128 r = _mm_sub_ps (z, _mm_mul_ps (nf, _mm_set1_ps (0.693359375f)));
    r = _mm_sub_ps (r, _mm_mul_ps (nf, _mm_set1_ps (-2.12194440e-4f)));
    // e^r = 1 + r + r^2 p(r).
    __m128 p = _mm_add_ps (_mm_set1_ps (1.3981999507e-3f), _mm_mul_ps (r, _mm_set1_ps (1.9875691500e-4f)));
    p = _mm_add_ps (_mm_set1_ps (8.3334519073e-3f), _mm_mul_ps (r, p));
    p = _mm_add_ps (_mm_set1_ps (4.1665795894e-2f), _mm_mul_ps (r, p));
    p = _mm_add_ps (_mm_set1_ps (1.6666665459e-1f), _mm_mul_ps (r, p));
    p = _mm_add_ps (_mm_set1_ps (5.0000001201e-1f), _mm_mul_ps (r, p));
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (r, r), p), r), _mm_set1_ps (1.0f));
    // Times 2^n in two halves, each a normal float, so a denormal result is rounded only once.
    const __m128i n1 = _mm_srai_epi32 (n, 1);
    const __m128i n2 = _mm_sub_epi32 (n, n1);
    const __m128 s1 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n1, _mm_set1_epi32 (127)), 23));
    const __m128 s2 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n2, _mm_set1_epi32 (127)), 23));
    const __m128 e = _mm_mul_ps (_mm_mul_ps (y, s1), s2);
    return detail::select (_mm_cmpunord_ps (x, x), x, e);
}

/** 10^x (what pow (10.0f, x) gives). */
inline __m128 exp10_4 (__m128 x) noexcept { return detail::exp2Scaled (x, 3.3219280948873623479); }

/** x^y for x >= 0 (a negative x gives NaN): 1 where y is 0 or x is 1, even against NaN. */
inline __m128 pow4 (__m128 x, __m128 y) noexcept
{
    __m128d lo, hi;
    detail::lnd (x, lo, hi);
    const __m128d log2e = _mm_set1_pd (1.4426950408889634074);
    __m128 r = detail::join (detail::exp2d (_mm_mul_pd (_mm_mul_pd (detail::lowHalf (y), lo), log2e)),
                             detail::exp2d (_mm_mul_pd (_mm_mul_pd (detail::highHalf (y), hi), log2e)));
    // What no positive finite x gives: at 0 and +inf the power is 0 or +inf (+inf for 0 to a
    // negative or +inf to a positive power); below 0 and for NaN in either argument, NaN.
    const __m128 zero = _mm_setzero_ps(), inf = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const __m128 ordinary = _mm_and_ps (_mm_cmpgt_ps (x, zero), _mm_cmplt_ps (x, inf));
    const __m128 edge = _mm_or_ps (_mm_cmpeq_ps (x, zero), _mm_cmpeq_ps (x, inf));
    const __m128 toInf = _mm_xor_ps (_mm_cmpeq_ps (x, inf), _mm_cmplt_ps (y, zero));
    const __m128 nan = _mm_or_ps (_mm_andnot_ps (_mm_or_ps (ordinary, edge), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN())),
                                  _mm_cmpunord_ps (y, y));
    r = detail::select (ordinary, r, _mm_and_ps (toInf, inf));
    r = detail::select (nan, _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()), r);
    const __m128 one = _mm_or_ps (_mm_cmpeq_ps (y, zero), _mm_cmpeq_ps (x, _mm_set1_ps (1.0f)));
    return detail::select (one, _mm_set1_ps (1.0f), r);
}

/** Hyperbolic tangent. */
__m128 tanh4 (__m128 x) noexcept;

inline float ln (float x) noexcept { return _mm_cvtss_f32 (ln4 (_mm_set1_ps (x))); }
inline float log10 (float x) noexcept { return _mm_cvtss_f32 (log10_4 (_mm_set1_ps (x))); }
inline float exp (float x) noexcept { return _mm_cvtss_f32 (exp4 (_mm_set1_ps (x))); }
/** expFast4's lane in scalar operations: the same operations in the same order, so the same bits,
    without the cost of four lanes for one value. Out of line, as a library call would be: the
    sample-by-sample forms that call it stay small enough to be inlined where they are used. */
float expFast (float x) noexcept;
inline float exp10 (float x) noexcept { return _mm_cvtss_f32 (exp10_4 (_mm_set1_ps (x))); }
inline float pow (float x, float y) noexcept { return _mm_cvtss_f32 (pow4 (_mm_set1_ps (x), _mm_set1_ps (y))); }
inline float tanh (float x) noexcept { return _mm_cvtss_f32 (tanh4 (_mm_set1_ps (x))); }

/** The run forms: out[i] = f (in[i]) for i in [0, n), four at a time, the last partial four
    through the same kernel; in and out may be the same array. log10Run, exp10Run, powRun, tanhRun
    and exp10ScaledRun take an AVX or AVX-512 form where the processor has one, with the same bits. */
void lnRun (const float* in, float* out, int n) noexcept;
void log10Run (const float* in, float* out, int n) noexcept;
void expRun (const float* in, float* out, int n) noexcept;
void exp10Run (const float* in, float* out, int n) noexcept;
/** out[i] = in[i]^y. */
void powRun (const float* in, float y, float* out, int n) noexcept;
void tanhRun (const float* in, float* out, int n) noexcept;
/** out[i] = 10^(in[i] scale) (the product rounded to a float first, as exp10Run of the products
    gives it) where in[i] > floor, else +0 (NaN included): one pass instead of three. */
void exp10ScaledRun (const float* in, float scale, float floor, float* out, int n) noexcept;

/** out[i] = lane of kernel (in[i]) for i in [0, n): four at a time, the last one to three values
    through the same kernel with the free lanes at 1; in and out may be the same array. */
template <typename Kernel>
void runLanes (const float* in, float* out, int n, Kernel&& kernel) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, kernel (_mm_loadu_ps (in + i)));
    if (i < n)
    {
        alignas (16) float tail[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
        for (int k = 0; i + k < n; ++k)
            tail[k] = in[i + k];
        _mm_store_ps (tail, kernel (_mm_load_ps (tail)));
        for (int k = 0; i + k < n; ++k)
            out[i + k] = tail[k];
    }
}
} // namespace ambrelo::vmath
