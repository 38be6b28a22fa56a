/*
 * Evaluates logarithms, exponentials, powers and tanh over float arrays. A run function with wide
 * kernels asks once per call which instruction set the processor has, then steps through the array
 * eight or four values at a time; the others go straight to the four-lane path. The wide kernels
 * widen to double, work there and round to float once at the end. Because the forms of a kernel
 * must agree bit for bit, a change to a constant or to the order of operations in one has to be
 * made in the others too. The scalar exponential stands apart and works in float throughout.
 */
#include "dsp/VectorMath.h"

#include "dsp/CpuFeatures.h"

#include <immintrin.h>

namespace ambrelo::vmath
{
namespace
{
    /** tanh of two doubles (from floats): an odd series near 0, where 1 - 2 / (e^2|x| + 1) would
        cancel, and that form beyond. */
    __m128d tanhd (__m128d x, bool anySmall, bool anyLarge) noexcept
    {
        // -0.0 has only its sign bit set, so andnot with it gives |x| and a plain and gives the
        // sign alone.
        const __m128d sign = _mm_set1_pd (-0.0);
        const __m128d a = _mm_andnot_pd (sign, x);
        const __m128d small = _mm_cmplt_pd (a, _mm_set1_pd (0.125));
        // A form that is skipped stays 0, so the two flags must cover both lanes: a small lane
        // with anySmall false would come out as 0 instead of its tanh.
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
            // The correction is added to a last, so for tiny values the result is a itself and no
            // precision is lost in the leading term.
            near = _mm_add_pd (a, _mm_mul_pd (a, _mm_mul_pd (a2, p)));
        }
        if (anyLarge)
        {
            // Beyond |x| = 20 the value rounds to 1 in float; the bound keeps e finite.
            const __m128d b = _mm_min_pd (a, _mm_set1_pd (20.0));
            // e^(2b) is taken as 2^(2b log2 e). For x = 0.5 e is 2.71828, and 1 - 2 / 3.71828 =
            // 0.46212. A NaN lane also comes this way, and since min returns its second operand
            // then, it is computed as 20; the caller has to put the NaN back.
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

    // The AVX forms of log10_4 and exp10_4: the same operations on each lane in the same order,
    // the four doubles of a call in one register instead of two, so the same bits. No fused
    // multiply-add: it would round differently. The integer steps stay in 128-bit lanes (AVX
    // has no wider integer operations).
#define AMBRELO_AVX __attribute__ ((target ("avx")))

    /** detail::lnd in four double lanes. */
    AMBRELO_AVX inline __m256d lnAvx (__m128 x) noexcept
    {
        // A subnormal has no usable exponent field, so it is first scaled by 2^23: the smallest
        // one, 2^-149, becomes 2^-126, the smallest normal. Zero and negative inputs are scaled
        // too, but like infinity and NaN they leave here with a meaningless value that the callers
        // replace.
        const __m128 tiny = _mm_cmplt_ps (x, _mm_set1_ps (std::numeric_limits<float>::min()));
        x = detail::select (tiny, _mm_mul_ps (x, _mm_set1_ps (8388608.0f)), x);
        // The offset makes the exponent carry once the mantissa reaches about sqrt 2, so x = 2^e m
        // with m from about 0.707 to 1.414, centred on 1. For 1.5 the sum is 0x400afb0d, which
        // gives e = 1 and, two steps on, m = 0.75. For 1 it gives e = 0 and m = 1, so the
        // logarithm is exactly 0.
        __m128i ix = _mm_add_epi32 (_mm_castps_si128 (x), _mm_set1_epi32 (0x3f800000 - 0x3f3504f3));
        __m128i e = _mm_sub_epi32 (_mm_srli_epi32 (ix, 23), _mm_set1_epi32 (127));
        // Takes the 2^23 off again, only in the lanes that were scaled.
        e = _mm_sub_epi32 (e, _mm_and_si128 (_mm_castps_si128 (tiny), _mm_set1_epi32 (23)));
        ix = _mm_add_epi32 (_mm_and_si128 (ix, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f3504f3));
        const __m256d md = _mm256_cvtps_pd (_mm_castsi128_ps (ix));
        const __m256d ed = _mm256_cvtepi32_pd (e);
        const __m256d f = _mm256_sub_pd (md, _mm256_set1_pd (1.0));
        // With s = (m - 1) / (m + 1), ln m = 2s + 2s^3/3 + 2s^5/5 and so on. Here |s| stays under
        // about 0.172, so four coefficients close to 1/3, 1/5, 1/7 and 1/9 are enough. For m =
        // 0.75 s is -0.142857 and ln m -0.287682; adding one ln 2 gives 0.405465, the logarithm of
        // 1.5.
        const __m256d sv = _mm256_div_pd (f, _mm256_add_pd (f, _mm256_set1_pd (2.0)));
        const __m256d s2 = _mm256_mul_pd (sv, sv);
        __m256d r = _mm256_add_pd (_mm256_set1_pd (0.14275410407980331648), _mm256_mul_pd (s2, _mm256_set1_pd (0.1166523360815191815)));
        r = _mm256_add_pd (_mm256_set1_pd (0.20000060919903063357), _mm256_mul_pd (s2, r));
        r = _mm256_add_pd (_mm256_set1_pd (0.33333333277248545776), _mm256_mul_pd (s2, r));
        const __m256d t = _mm256_add_pd (sv, sv);
        const __m256d lnm = _mm256_add_pd (t, _mm256_mul_pd (t, _mm256_mul_pd (s2, r)));
        return _mm256_add_pd (_mm256_mul_pd (ed, _mm256_set1_pd (0.69314718055994530942)), lnm);
    }

    /** detail::exp2d in four double lanes. */
    AMBRELO_AVX inline __m256d exp2dAvx (__m256d z) noexcept
    {
        // The clamp keeps 2^n a normal double and leaves the float results alone: 2^200 already
        // rounds to infinity in float and 2^-200 to 0. A NaN passes through it, and the integer
        // step at the end may turn it into something else, so callers that can pass one restore it
        // afterwards.
        z = _mm256_max_pd (_mm256_set1_pd (-200.0), _mm256_min_pd (_mm256_set1_pd (200.0), z));
        // This is 1.5 * 2^52, where a double has a spacing of 1. Adding it rounds z to the nearest
        // integer and leaves that integer in the low bits of k; subtracting it gives the integer
        // back as a double. For z = 2.7, n is 3 and f is -0.3. It needs round-to-nearest, and the
        // two steps must not be folded into one.
        const __m256d shift = _mm256_set1_pd (6755399441055744.0);
        const __m256d k = _mm256_add_pd (z, shift);
        const __m256d n = _mm256_sub_pd (k, shift);
        const __m256d f = _mm256_sub_pd (z, n);
        // q approximates (2^f - 1) / f, highest power first, for f from -0.5 to 0.5. As p is then
        // 1 + f q, a whole z has f = 0 and gives an exact power of two.
        __m256d q = _mm256_add_pd (_mm256_set1_pd (0.0000153037007113656939392), _mm256_mul_pd (f, _mm256_set1_pd (0.00000132508055175022493889)));
        q = _mm256_add_pd (_mm256_set1_pd (0.000154034751865307858465), _mm256_mul_pd (f, q));
        q = _mm256_add_pd (_mm256_set1_pd (0.00133334784736854152811), _mm256_mul_pd (f, q));
        q = _mm256_add_pd (_mm256_set1_pd (0.00961812913523613973569), _mm256_mul_pd (f, q));
        q = _mm256_add_pd (_mm256_set1_pd (0.0555041090632586661187), _mm256_mul_pd (f, q));
        q = _mm256_add_pd (_mm256_set1_pd (0.240226506958885021339), _mm256_mul_pd (f, q));
        q = _mm256_add_pd (_mm256_set1_pd (0.693147180556832413528), _mm256_mul_pd (f, q));
        const __m256d p = _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (f, q));
        // Times 2^n in the exponent field, a 128-bit half at a time.
        const auto scale = [] (__m128d ph, __m128d kh) AMBRELO_AVX
        { return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (ph), _mm_slli_epi64 (_mm_castpd_si128 (kh), 52))); };
        // The shift by 52 keeps only the low 12 bits of k, which hold n, and drops the rounding
        // constant. Adding them to the exponent field multiplies p by 2^n without a rounding.
        const __m128d lo = scale (_mm256_castpd256_pd128 (p), _mm256_castpd256_pd128 (k));
        const __m128d hi = scale (_mm256_extractf128_pd (p, 1), _mm256_extractf128_pd (k, 1));
        // The cast leaves the upper half undefined until the insert fills it.
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
    }

    AMBRELO_AVX inline __m128 log10Avx (__m128 x) noexcept
    {
        // The factor log10 e is applied in double, before the one rounding to float. The special
        // cases are decided on the original x, not on the value lnAvx rescaled.
        return detail::lnSpecials (x, _mm256_cvtpd_ps (_mm256_mul_pd (lnAvx (x), _mm256_set1_pd (0.43429448190325182765))));
    }

    AMBRELO_AVX inline __m128 exp10Avx (__m128 x) noexcept
    {
        // 10^x is 2^(x log2 10). For x = 2 the exponent is 6.643856, so n = 7 and 2^f = 0.78125,
        // and 128 times that is 100. From a little above x = 38.5 on, the conversion to float
        // gives infinity.
        const __m128 r = _mm256_cvtpd_ps (exp2dAvx (_mm256_mul_pd (_mm256_cvtps_pd (x), _mm256_set1_pd (3.3219280948873623479))));
        return detail::select (_mm_cmpunord_ps (x, x), x, r);
    }

    /** pow4 with its logarithm and exponential in four double lanes; the edge cases as there. */
    AMBRELO_AVX inline __m128 powAvx (__m128 x, __m128 y) noexcept
    {
        const __m256d log2e = _mm256_set1_pd (1.4426950408889634074);
        // x^y as 2^(y ln x log2 e): for 9 and 0.5 the exponent is 1.584963 and the result 3. The
        // value holds only for finite x above 0; the masks below replace it in the other lanes.
        __m128 r = _mm256_cvtpd_ps (exp2dAvx (_mm256_mul_pd (_mm256_mul_pd (_mm256_cvtps_pd (y), lnAvx (x)), log2e)));
        const __m128 zero = _mm_setzero_ps(), inf = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const __m128 ordinary = _mm_and_ps (_mm_cmpgt_ps (x, zero), _mm_cmplt_ps (x, inf));
        const __m128 edge = _mm_or_ps (_mm_cmpeq_ps (x, zero), _mm_cmpeq_ps (x, inf));
        // With x infinite or 0 the result is infinity or 0, and the xor tells which: infinity for
        // an infinite x with y not below 0, or for a zero x with y below 0. A negative zero counts
        // as 0 and its sign is dropped, so (-0)^3 gives +0.
        const __m128 toInf = _mm_xor_ps (_mm_cmpeq_ps (x, inf), _mm_cmplt_ps (y, zero));
        // What is neither ordinary nor edge is a negative or NaN base. A negative base gives NaN
        // even for a whole exponent, so (-2)^2 is NaN here, unlike std::pow.
        const __m128 nan = _mm_or_ps (_mm_andnot_ps (_mm_or_ps (ordinary, edge), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN())),
                                      _mm_cmpunord_ps (y, y));
        r = detail::select (ordinary, r, _mm_and_ps (toInf, inf));
        r = detail::select (nan, _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()), r);
        // Applied last so that it overrides the NaN rule: y = 0 gives 1 even for a NaN or negative
        // x, and x = 1 gives 1 even for a NaN y.
        const __m128 one = _mm_or_ps (_mm_cmpeq_ps (y, zero), _mm_cmpeq_ps (x, _mm_set1_ps (1.0f)));
        return detail::select (one, _mm_set1_ps (1.0f), r);
    }

    AMBRELO_AVX void powRunAvx (const float* in, float y, float* out, int n) noexcept
    {
        // Here in and out may be the same array, since a step loads its four values before it
        // stores them. If out began a few values after in, a store would overwrite input still to
        // be read.
        const __m128 yy = _mm_set1_ps (y);
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, powAvx (_mm_loadu_ps (in + i), yy));
        if (i < n)
        {
            // The last one to three values go through the four-lane kernel in a buffer, so nothing
            // is read or written past n. The unused lanes hold 1, an ordinary input, and their
            // results are dropped.
            alignas (16) float tail[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            for (int k = 0; i + k < n; ++k)
                tail[k] = in[i + k];
            _mm_store_ps (tail, powAvx (_mm_load_ps (tail), yy));
            for (int k = 0; i + k < n; ++k)
                out[i + k] = tail[k];
        }
    }

    /** tanh4 with tanhd's four doubles in one register: the same operations on each lane in the
        same order, so the same bits (a form is computed where any lane needs it; a lane that
        does not take it masks it off). */
    AMBRELO_AVX inline __m128 tanhAvx (__m128 x) noexcept
    {
        const __m256d sign = _mm256_set1_pd (-0.0);
        const __m256d xd = _mm256_cvtps_pd (x);
        const __m256d a = _mm256_andnot_pd (sign, xd);
        const __m256d small = _mm256_cmp_pd (a, _mm256_set1_pd (0.125), _CMP_LT_OQ);
        const int smallLanes = _mm256_movemask_pd (small);
        // Not-less-than is also true for a NaN, so the small and large masks together cover all
        // four lanes, and no lane takes a form that was left at 0.
        const int largeLanes = _mm256_movemask_pd (_mm256_cmp_pd (a, _mm256_set1_pd (0.125), _CMP_NLT_UQ));
        __m256d near = _mm256_setzero_pd(), far = _mm256_setzero_pd();
        if (smallLanes != 0)
        {
            const __m256d a2 = _mm256_mul_pd (a, a);
            __m256d p = _mm256_add_pd (_mm256_set1_pd (62.0 / 2835.0), _mm256_mul_pd (a2, _mm256_set1_pd (-1382.0 / 155925.0)));
            p = _mm256_add_pd (_mm256_set1_pd (-17.0 / 315.0), _mm256_mul_pd (a2, p));
            p = _mm256_add_pd (_mm256_set1_pd (2.0 / 15.0), _mm256_mul_pd (a2, p));
            p = _mm256_add_pd (_mm256_set1_pd (-1.0 / 3.0), _mm256_mul_pd (a2, p));
            near = _mm256_add_pd (a, _mm256_mul_pd (a, _mm256_mul_pd (a2, p)));
        }
        if (largeLanes != 0)
        {
            // The constant must stay the second operand: min returns it for a NaN lane, which then
            // goes through the exponential as 20 until the final select puts the NaN back.
            const __m256d b = _mm256_min_pd (a, _mm256_set1_pd (20.0));
            const __m256d e = exp2dAvx (_mm256_mul_pd (b, _mm256_set1_pd (2.0 * 1.4426950408889634074)));
            far = _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_div_pd (_mm256_set1_pd (2.0), _mm256_add_pd (e, _mm256_set1_pd (1.0))));
        }
        // The two masked forms never overlap, so or acts as a blend, and as both are 0 or above,
        // or-ing in the sign bit is enough to negate.
        const __m256d t = _mm256_or_pd (_mm256_or_pd (_mm256_and_pd (small, near), _mm256_andnot_pd (small, far)), _mm256_and_pd (sign, xd));
        return detail::select (_mm_cmpunord_ps (x, x), x, _mm256_cvtpd_ps (t));
    }

    /** exp10ScaledRun's step: the power of the scaled value, +0 where the value is not above floor. */
    AMBRELO_AVX inline __m128 exp10ScaledAvx (__m128 x, __m128 scale, __m128 floor) noexcept
    {
        // The comparison looks at x before scaling and gives all ones or all zeros per lane, so
        // the and keeps the power or leaves +0. It is false for a NaN x, which therefore gives +0
        // and not NaN.
        return _mm_and_ps (_mm_cmpgt_ps (x, floor), exp10Avx (_mm_mul_ps (x, scale)));
    }

    AMBRELO_AVX void exp10ScaledRunAvx (const float* in, float scale, float floor, float* out, int n) noexcept
    {
        const __m128 c = _mm_set1_ps (scale), f = _mm_set1_ps (floor);
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, exp10ScaledAvx (_mm_loadu_ps (in + i), c, f));
        if (i < n)
        {
            alignas (16) float tail[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            for (int k = 0; i + k < n; ++k)
                tail[k] = in[i + k];
            _mm_store_ps (tail, exp10ScaledAvx (_mm_load_ps (tail), c, f));
            for (int k = 0; i + k < n; ++k)
                out[i + k] = tail[k];
        }
    }

    /** runLanes with an AVX kernel, the loop compiled for AVX so the kernel is inlined. */
    template <__m128 (*Kernel) (__m128)>
    AMBRELO_AVX void runAvx (const float* in, float* out, int n) noexcept
    {
        // For n = 10 the loop takes two full steps and leaves two values to the tail; for n of 0
        // or less neither part runs.
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, Kernel (_mm_loadu_ps (in + i)));
        if (i < n)
        {
            alignas (16) float tail[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            for (int k = 0; i + k < n; ++k)
                tail[k] = in[i + k];
            _mm_store_ps (tail, Kernel (_mm_load_ps (tail)));
            for (int k = 0; i + k < n; ++k)
                out[i + k] = tail[k];
        }
    }
#undef AMBRELO_AVX

    // The AVX-512 forms: eight floats a step, their doubles in one 512-bit register, the same
    // operations on each lane in the same order as the SSE2 and AVX forms, so the same bits (no
    // fused multiply-add; mask registers pick the same values the blends pick). A run's last one
    // to seven values go through the same step, read and written under a mask.
// GCC 12 reports the AVX-512 intrinsics' own placeholder operands as (maybe) uninitialised where
// they are inlined (a false report of that compiler).
#pragma GCC diagnostic push
#if ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// Functions with this attribute may hold instructions the processor lacks, so they must be reached
// only after cpu::hasAvx512() has returned true. The 512-bit and/or on doubles need the DQ part
// and the masked 256-bit steps need VL, so plain AVX-512F would not do.
#define AMBRELO_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl")))

    /** detail::lnd in eight double lanes. */
    AMBRELO_AVX512 inline __m512d lnAvx512 (__m256 x) noexcept
    {
        // Lanes outside a mask keep the first operand of the masked step, here x and below e,
        // which does the job of the select and of the masked 23 in lnAvx.
        const __mmask8 tiny = _mm256_cmp_ps_mask (x, _mm256_set1_ps (std::numeric_limits<float>::min()), _CMP_LT_OQ);
        x = _mm256_mask_mul_ps (x, tiny, x, _mm256_set1_ps (8388608.0f));
        __m256i ix = _mm256_add_epi32 (_mm256_castps_si256 (x), _mm256_set1_epi32 (0x3f800000 - 0x3f3504f3));
        __m256i e = _mm256_sub_epi32 (_mm256_srli_epi32 (ix, 23), _mm256_set1_epi32 (127));
        e = _mm256_mask_sub_epi32 (e, tiny, e, _mm256_set1_epi32 (23));
        ix = _mm256_add_epi32 (_mm256_and_si256 (ix, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f3504f3));
        const __m512d md = _mm512_cvtps_pd (_mm256_castsi256_ps (ix));
        const __m512d ed = _mm512_cvtepi32_pd (e);
        const __m512d f = _mm512_sub_pd (md, _mm512_set1_pd (1.0));
        const __m512d sv = _mm512_div_pd (f, _mm512_add_pd (f, _mm512_set1_pd (2.0)));
        const __m512d s2 = _mm512_mul_pd (sv, sv);
        __m512d r = _mm512_add_pd (_mm512_set1_pd (0.14275410407980331648), _mm512_mul_pd (s2, _mm512_set1_pd (0.1166523360815191815)));
        r = _mm512_add_pd (_mm512_set1_pd (0.20000060919903063357), _mm512_mul_pd (s2, r));
        r = _mm512_add_pd (_mm512_set1_pd (0.33333333277248545776), _mm512_mul_pd (s2, r));
        const __m512d t = _mm512_add_pd (sv, sv);
        const __m512d lnm = _mm512_add_pd (t, _mm512_mul_pd (t, _mm512_mul_pd (s2, r)));
        return _mm512_add_pd (_mm512_mul_pd (ed, _mm512_set1_pd (0.69314718055994530942)), lnm);
    }

    /** detail::lnSpecials under masks. */
    AMBRELO_AVX512 inline __m256 lnSpecialsAvx512 (__m256 x, __m256 r) noexcept
    {
        const __m256 zero = _mm256_setzero_ps();
        const __mmask8 ordinary = _mm256_cmp_ps_mask (x, zero, _CMP_GT_OQ)
                                  & _mm256_cmp_ps_mask (x, _mm256_set1_ps (std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
        // Starts from x itself, so +infinity and NaN pass through unchanged. Values below 0, with
        // -infinity among them, become NaN, and either zero becomes -infinity.
        __m256 special = _mm256_mask_mov_ps (x, _mm256_cmp_ps_mask (x, zero, _CMP_LT_OQ),
                                             _mm256_set1_ps (std::numeric_limits<float>::quiet_NaN()));
        special = _mm256_mask_mov_ps (special, _mm256_cmp_ps_mask (x, zero, _CMP_EQ_OQ),
                                      _mm256_set1_ps (-std::numeric_limits<float>::infinity()));
        return _mm256_mask_mov_ps (special, ordinary, r);
    }

    /** detail::exp2d in eight double lanes. */
    AMBRELO_AVX512 inline __m512d exp2dAvx512 (__m512d z) noexcept
    {
        z = _mm512_max_pd (_mm512_set1_pd (-200.0), _mm512_min_pd (_mm512_set1_pd (200.0), z));
        const __m512d shift = _mm512_set1_pd (6755399441055744.0);
        const __m512d k = _mm512_add_pd (z, shift);
        const __m512d n = _mm512_sub_pd (k, shift);
        const __m512d f = _mm512_sub_pd (z, n);
        __m512d q = _mm512_add_pd (_mm512_set1_pd (0.0000153037007113656939392), _mm512_mul_pd (f, _mm512_set1_pd (0.00000132508055175022493889)));
        q = _mm512_add_pd (_mm512_set1_pd (0.000154034751865307858465), _mm512_mul_pd (f, q));
        q = _mm512_add_pd (_mm512_set1_pd (0.00133334784736854152811), _mm512_mul_pd (f, q));
        q = _mm512_add_pd (_mm512_set1_pd (0.00961812913523613973569), _mm512_mul_pd (f, q));
        q = _mm512_add_pd (_mm512_set1_pd (0.0555041090632586661187), _mm512_mul_pd (f, q));
        q = _mm512_add_pd (_mm512_set1_pd (0.240226506958885021339), _mm512_mul_pd (f, q));
        q = _mm512_add_pd (_mm512_set1_pd (0.693147180556832413528), _mm512_mul_pd (f, q));
        const __m512d p = _mm512_add_pd (_mm512_set1_pd (1.0), _mm512_mul_pd (f, q));
        // A negative n works through wrap-around: for n = -1 the low 12 bits of k are 0xfff, and
        // adding them to the exponent field lowers it by one, so p = 1.2 becomes 0.6. The sum
        // stays in one register, as 64-bit integer lanes exist at this width.
        return _mm512_castsi512_pd (_mm512_add_epi64 (_mm512_castpd_si512 (p), _mm512_slli_epi64 (_mm512_castpd_si512 (k), 52)));
    }

    /** x itself where it is NaN, r elsewhere. */
    AMBRELO_AVX512 inline __m256 keepNaN (__m256 x, __m256 r) noexcept
    {
        // Only a NaN is unordered with itself. The exponential's integer step and tanh's min can
        // both turn a NaN into an ordinary number, so this has to come after them.
        return _mm256_mask_mov_ps (r, _mm256_cmp_ps_mask (x, x, _CMP_UNORD_Q), x);
    }

    AMBRELO_AVX512 inline __m256 log10Avx512 (__m256 x) noexcept
    {
        return lnSpecialsAvx512 (x, _mm512_cvtpd_ps (_mm512_mul_pd (lnAvx512 (x), _mm512_set1_pd (0.43429448190325182765))));
    }

    AMBRELO_AVX512 inline __m256 exp10Avx512 (__m256 x) noexcept
    {
        return keepNaN (x, _mm512_cvtpd_ps (exp2dAvx512 (_mm512_mul_pd (_mm512_cvtps_pd (x), _mm512_set1_pd (3.3219280948873623479)))));
    }

    /** powAvx's edge cases under masks. */
    AMBRELO_AVX512 inline __m256 powAvx512 (__m256 x, __m256 y) noexcept
    {
        const __m512d log2e = _mm512_set1_pd (1.4426950408889634074);
        __m256 r = _mm512_cvtpd_ps (exp2dAvx512 (_mm512_mul_pd (_mm512_mul_pd (_mm512_cvtps_pd (y), lnAvx512 (x)), log2e)));
        const __m256 zero = _mm256_setzero_ps(), inf = _mm256_set1_ps (std::numeric_limits<float>::infinity());
        const __mmask8 atInf = _mm256_cmp_ps_mask (x, inf, _CMP_EQ_OQ);
        const __mmask8 ordinary = _mm256_cmp_ps_mask (x, zero, _CMP_GT_OQ) & _mm256_cmp_ps_mask (x, inf, _CMP_LT_OQ);
        const __mmask8 edge = _mm256_cmp_ps_mask (x, zero, _CMP_EQ_OQ) | atInf;
        const __mmask8 toInf = atInf ^ _mm256_cmp_ps_mask (y, zero, _CMP_LT_OQ);
        // The complement is computed in int and sets bits above the eight lanes; the cast cuts
        // them off.
        const __mmask8 nan = (__mmask8) ~(ordinary | edge) | _mm256_cmp_ps_mask (y, y, _CMP_UNORD_Q);
        // The inner move gives infinity or +0 for the edge lanes, then the ordinary lanes take r.
        // The NaN and the 1 follow in that order, as in powAvx, because the later ones have to
        // win.
        r = _mm256_mask_mov_ps (_mm256_maskz_mov_ps (toInf, inf), ordinary, r);
        r = _mm256_mask_mov_ps (r, nan, _mm256_set1_ps (std::numeric_limits<float>::quiet_NaN()));
        const __mmask8 one = _mm256_cmp_ps_mask (y, zero, _CMP_EQ_OQ) | _mm256_cmp_ps_mask (x, _mm256_set1_ps (1.0f), _CMP_EQ_OQ);
        return _mm256_mask_mov_ps (r, one, _mm256_set1_ps (1.0f));
    }

    /** tanhAvx in eight double lanes. */
    AMBRELO_AVX512 inline __m256 tanhAvx512 (__m256 x) noexcept
    {
        const __m512d sign = _mm512_set1_pd (-0.0);
        const __m512d xd = _mm512_cvtps_pd (x);
        const __m512d a = _mm512_andnot_pd (sign, xd);
        const __mmask8 small = _mm512_cmp_pd_mask (a, _mm512_set1_pd (0.125), _CMP_LT_OQ);
        __m512d near = _mm512_setzero_pd(), far = _mm512_setzero_pd();
        if (small != 0)
        {
            const __m512d a2 = _mm512_mul_pd (a, a);
            __m512d p = _mm512_add_pd (_mm512_set1_pd (62.0 / 2835.0), _mm512_mul_pd (a2, _mm512_set1_pd (-1382.0 / 155925.0)));
            p = _mm512_add_pd (_mm512_set1_pd (-17.0 / 315.0), _mm512_mul_pd (a2, p));
            p = _mm512_add_pd (_mm512_set1_pd (2.0 / 15.0), _mm512_mul_pd (a2, p));
            p = _mm512_add_pd (_mm512_set1_pd (-1.0 / 3.0), _mm512_mul_pd (a2, p));
            near = _mm512_add_pd (a, _mm512_mul_pd (a, _mm512_mul_pd (a2, p)));
        }
        // Any clear bit means a lane at or beyond 0.125 or a NaN, the same lanes the separate
        // not-less-than test finds in tanhAvx.
        if (small != 0xff)
        {
            const __m512d b = _mm512_min_pd (a, _mm512_set1_pd (20.0));
            const __m512d e = exp2dAvx512 (_mm512_mul_pd (b, _mm512_set1_pd (2.0 * 1.4426950408889634074)));
            far = _mm512_sub_pd (_mm512_set1_pd (1.0), _mm512_div_pd (_mm512_set1_pd (2.0), _mm512_add_pd (e, _mm512_set1_pd (1.0))));
        }
        // The blend takes its last operand where the mask bit is set, so near must come after far.
        const __m512d t = _mm512_or_pd (_mm512_mask_blend_pd (small, far, near), _mm512_and_pd (sign, xd));
        return keepNaN (x, _mm512_cvtpd_ps (t));
    }

    /** The last one to seven values of a run: the lanes past n read as 1 and are not written. */
    AMBRELO_AVX512 inline __mmask8 firstLanes (int count) noexcept { return (__mmask8) ((1u << count) - 1u); }

    template <__m256 (*Kernel) (__m256)>
    AMBRELO_AVX512 void runAvx512 (const float* in, float* out, int n) noexcept
    {
        int i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (out + i, Kernel (_mm256_loadu_ps (in + i)));
        if (i < n)
        {
            // A masked load does not touch memory in its cleared lanes and a masked store leaves
            // it as it was, so the array ends are respected without the copy buffer the AVX loops
            // use.
            const __mmask8 m = firstLanes (n - i);
            _mm256_mask_storeu_ps (out + i, m, Kernel (_mm256_mask_loadu_ps (_mm256_set1_ps (1.0f), m, in + i)));
        }
    }

    AMBRELO_AVX512 void powRunAvx512 (const float* in, float y, float* out, int n) noexcept
    {
        const __m256 yy = _mm256_set1_ps (y);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (out + i, powAvx512 (_mm256_loadu_ps (in + i), yy));
        if (i < n)
        {
            const __mmask8 m = firstLanes (n - i);
            _mm256_mask_storeu_ps (out + i, m, powAvx512 (_mm256_mask_loadu_ps (_mm256_set1_ps (1.0f), m, in + i), yy));
        }
    }
    AMBRELO_AVX512 void exp10ScaledRunAvx512 (const float* in, float scale, float floor, float* out, int n) noexcept
    {
        const __m256 c = _mm256_set1_ps (scale), f = _mm256_set1_ps (floor);
        // The lambda is a function of its own and so carries the target attribute itself. The
        // floor is compared with the unscaled x, and lanes not above it, NaN included, become +0.
        const auto step = [c, f] (__m256 x) AMBRELO_AVX512
        { return _mm256_maskz_mov_ps (_mm256_cmp_ps_mask (x, f, _CMP_GT_OQ), exp10Avx512 (_mm256_mul_ps (x, c))); };
        int i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (out + i, step (_mm256_loadu_ps (in + i)));
        if (i < n)
        {
            const __mmask8 m = firstLanes (n - i);
            _mm256_mask_storeu_ps (out + i, m, step (_mm256_mask_loadu_ps (_mm256_set1_ps (1.0f), m, in + i)));
        }
    }
#undef AMBRELO_AVX512
#pragma GCC diagnostic pop
} // namespace

namespace
{
    /** tanh4, inlined into the run. */
    [[gnu::always_inline]] inline __m128 tanhLanes (__m128 x) noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        // Bits 0 and 1 stand for the low pair and bits 2 and 3 for the high pair, so a pair
        // computes only the forms it needs. For 0.01, 0.1, 3 and NaN the small bits are 0b0011 and
        // the large ones 0b1100: the low pair runs the series alone, the high pair the exponential
        // alone. Testing in float agrees with tanhd's test in double, since widening is exact and
        // so is 0.125.
        const int smallLanes = _mm_movemask_ps (_mm_cmplt_ps (a, _mm_set1_ps (0.125f)));
        const int largeLanes = _mm_movemask_ps (_mm_cmpnlt_ps (a, _mm_set1_ps (0.125f)));
        const __m128d lo = tanhd (detail::lowHalf (x), (smallLanes & 3) != 0, (largeLanes & 3) != 0);
        const __m128d hi = tanhd (detail::highHalf (x), (smallLanes & 12) != 0, (largeLanes & 12) != 0);
        const __m128 r = detail::join (lo, hi);
        // tanhd returns about 1 or -1 for a NaN lane, so the NaN is put back here.
        return detail::select (_mm_cmpunord_ps (x, x), x, r);
    }
} // namespace

// Shares its body with the fallback of tanhRun, so a single call and a run give the same values.
__m128 tanh4 (__m128 x) noexcept { return tanhLanes (x); }

float expFast (float x) noexcept
{
    // A NaN must leave before the conversion to an integer, which has no meaningful result for it.
    if (! (x == x))
        return x;
    // The bounds lie just outside the float range: e^-104 is under half the smallest subnormal and
    // rounds to 0, and e^89 overflows to infinity. Infinite inputs end the same way, and n stays
    // between -150 and 128.
    const float z = x < -104.0f ? -104.0f : (x > 89.0f ? 89.0f : x);
    const int n = _mm_cvtss_si32 (_mm_set_ss (z * 1.44269504088896341f));
    const float nf = (float) n;
    // ln 2 is taken off in two parts. The first has so few bits that its product with nf is exact,
    // and the second corrects it; a single float constant would lose the low bits of r when n is
    // large. |r| ends up at about 0.35 or less.
    float r = z - nf * 0.693359375f;
    r = r - nf * -2.12194440e-4f;
    float p = 1.3981999507e-3f + r * 1.9875691500e-4f;
    p = 8.3334519073e-3f + r * p;
    p = 4.1665795894e-2f + r * p;
    p = 1.6666665459e-1f + r * p;
    p = 5.0000001201e-1f + r * p;
    // e^r = 1 + r + r^2 p, with the 1 added last so the small terms are summed before they are
    // rounded against it. For x = 1, n is 1, r 0.306853 and y 1.359141, and doubling gives
    // 2.718282.
    const float y = ((r * r) * p + r) + 1.0f;
    // One unsigned comparison tests both ends: n from -126 to 127 maps to 0 to 253, and a smaller
    // n wraps round to a huge number.
    if ((unsigned) (n + 126) <= 253u)
    {
        // A normal 2^n: one exact scaling gives what the two halves give.
        const float s = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n + 127) << 23)));
        return y * s;
    }
    // Outside that range 2^n is no normal float, so it is applied as two normal factors. For x =
    // 88.7 n is 128, and y = 0.977 times 2^64 twice gives a finite 3.33e38. For n = -127 the shift
    // rounds down, giving -64 and -63. The first product stays normal, so a subnormal result is
    // rounded only once, in the second.
    const int n1 = n >> 1, n2 = n - n1;
    const float s1 = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n1 + 127) << 23)));
    const float s2 = _mm_cvtss_f32 (_mm_castsi128_ps (_mm_cvtsi32_si128 ((n2 + 127) << 23)));
    return (y * s1) * s2;
}

void lnRun (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return ln4 (v); }); }
void log10Run (const float* in, float* out, int n) noexcept
{
    // The widest set is tested first, because a processor with AVX-512 normally reports AVX as
    // well and would otherwise stop at the narrower loop.
    if (cpu::hasAvx512())
        runAvx512<log10Avx512> (in, out, n);
    else if (cpu::hasAvx())
        runAvx<log10Avx> (in, out, n);
    else
        run (in, out, n, [] (__m128 v) { return log10_4 (v); });
}
void expRun (const float* in, float* out, int n) noexcept { run (in, out, n, [] (__m128 v) { return exp4 (v); }); }
void exp10Run (const float* in, float* out, int n) noexcept
{
    if (cpu::hasAvx512())
        runAvx512<exp10Avx512> (in, out, n);
    else if (cpu::hasAvx())
        runAvx<exp10Avx> (in, out, n);
    else
        run (in, out, n, [] (__m128 v) { return exp10_4 (v); });
}
void tanhRun (const float* in, float* out, int n) noexcept
{
    if (cpu::hasAvx512())
        runAvx512<tanhAvx512> (in, out, n);
    else if (cpu::hasAvx())
        runAvx<tanhAvx> (in, out, n);
    else
        run (in, out, n, [] (__m128 v) { return tanhLanes (v); });
}

void powRun (const float* in, float y, float* out, int n) noexcept
{
    if (cpu::hasAvx512())
    {
        powRunAvx512 (in, y, out, n);
        return;
    }
    if (cpu::hasAvx())
    {
        powRunAvx (in, y, out, n);
        return;
    }
    // One exponent serves the whole run, so it is spread over the lanes once, outside the loop.
    const __m128 yy = _mm_set1_ps (y);
    run (in, out, n, [yy] (__m128 v) { return pow4 (v, yy); });
}

void exp10ScaledRun (const float* in, float scale, float floor, float* out, int n) noexcept
{
    if (cpu::hasAvx512())
        exp10ScaledRunAvx512 (in, scale, floor, out, n);
    else if (cpu::hasAvx())
        exp10ScaledRunAvx (in, scale, floor, out, n);
    else
    {
        const __m128 c = _mm_set1_ps (scale), f = _mm_set1_ps (floor);
        // With scale 0.05 and floor -100, an input of -20 gives about 0.1, while -100 itself and a
        // NaN give +0, as in the wide forms.
        run (in, out, n, [c, f] (__m128 v) { return _mm_and_ps (_mm_cmpgt_ps (v, f), exp10_4 (_mm_mul_ps (v, c))); });
    }
}
} // namespace ambrelo::vmath
