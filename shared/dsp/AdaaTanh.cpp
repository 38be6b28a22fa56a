#include "dsp/AdaaTanh.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AMBRELO_ADAA_AVX 1
#endif

namespace ambrelo
{
namespace
{
/** log1p (exp (-2a)) for 0 <= a < limit as a polynomial per piece of the range: seven
    multiply-adds instead of two library calls, within a unit in the last place of the library's
    value. The pieces are fitted in extended precision so that the fit's own rounding stays below
    that. Narrow pieces of a low degree rather than wide ones of a high degree: the same accuracy
    from fewer coefficients, which in the wide form cost more to gather into lanes than their
    multiply-adds. */
struct SoftplusTable
{
    static constexpr int degree = 7;
    static constexpr double width = 0.0625;
    /** Beyond this exp (-2a) is below half a unit in the last place of a: a + it is a itself. */
    static constexpr double limit = 18.5;
    static constexpr int pieces = 296;
    static_assert (limit / width <= pieces, "every a below the limit has its piece");

    /** A piece's coefficients lowest first, a row to a 64-byte cache line. */
    alignas (64) std::array<std::array<double, degree + 1>, pieces> coefficients {};

    SoftplusTable()
    {
        using Wide = long double;
        constexpr int n = degree + 1;
        constexpr Wide pi = 3.14159265358979323846264338L;
        // Chebyshev polynomials T_k as monomials, to turn each piece's series into Horner form.
        std::array<std::array<Wide, n>, n> chebyshev {};
        chebyshev[0][0] = 1.0;
        chebyshev[1][1] = 1.0;
        for (int k = 2; k < n; ++k)
            for (int i = 0; i < n; ++i)
                chebyshev[(size_t) k][(size_t) i] = (i > 0 ? 2.0L * chebyshev[(size_t) k - 1][(size_t) i - 1] : 0.0L)
                                                    - chebyshev[(size_t) k - 2][(size_t) i];

        for (int p = 0; p < pieces; ++p)
        {
            const Wide centre = ((Wide) p + 0.5L) * (Wide) width, radius = 0.5L * (Wide) width;
            std::array<Wide, n> series {};
            for (int k = 0; k < n; ++k)
            {
                Wide sum = 0.0L;
                for (int j = 0; j < n; ++j)
                {
                    const Wide angle = pi * ((Wide) j + 0.5L) / n;
                    sum += std::log1p (std::exp (-2.0L * (centre + radius * std::cos (angle)))) * std::cos ((Wide) k * angle);
                }
                series[(size_t) k] = (k == 0 ? 1.0L : 2.0L) * sum / n;
            }
            std::array<Wide, n> monomial {};
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < n; ++i)
                    monomial[(size_t) i] += series[(size_t) k] * chebyshev[(size_t) k][(size_t) i];
            // In powers of (a - centre) rather than of the unit variable.
            Wide scale = 1.0L;
            for (int i = 0; i < n; ++i)
            {
                coefficients[(size_t) p][(size_t) i] = (double) (monomial[(size_t) i] * scale);
                scale /= radius;
            }
        }
    }

    double operator() (double a) const noexcept
    {
        const int p = (int) (a * (1.0 / width));
        const double d = a - (p + 0.5) * width;
        const auto& c = coefficients[(size_t) p];
        double y = c[degree];
        // Unrolled: the same operations in the same order, without the loop's own work.
#pragma GCC unroll 16
        for (int i = degree - 1; i >= 0; --i)
            y = y * d + c[(size_t) i];
        return y;
    }
};

// Built when the library loads, before any audio thread runs.
const SoftplusTable softplus;

inline double lnCosh (double v) noexcept
{
    const double a = std::abs (v);
    if (! (a < SoftplusTable::limit))
        return a - (double) 0.6931472f;
    return a + softplus (a) - (double) 0.6931472f;
}

/** lnCosh of two values at once: the same operations in the same order on each lane, so each
    result is bit for bit lnCosh's. */
inline void lnCoshTwo (const double (&v)[2], double (&f)[2]) noexcept
{
#if defined(__SSE2__)
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d a = _mm_andnot_pd (signMask, _mm_loadu_pd (v));
    const __m128d inRange = _mm_cmplt_pd (a, _mm_set1_pd (SoftplusTable::limit));
    // Lanes out of range take piece 0 for the polynomial and its result is not used.
    const __m128d scaled = _mm_and_pd (inRange, _mm_mul_pd (a, _mm_set1_pd (1.0 / SoftplusTable::width)));
    const __m128i piece = _mm_cvttpd_epi32 (scaled);
    const int p0 = _mm_cvtsi128_si32 (piece);
    const int p1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (piece, 1));
    const __m128d d = _mm_sub_pd (a, _mm_mul_pd (_mm_add_pd (_mm_cvtepi32_pd (piece), _mm_set1_pd (0.5)),
                                                 _mm_set1_pd (SoftplusTable::width)));
    const auto& c0 = softplus.coefficients[(size_t) p0];
    const auto& c1 = softplus.coefficients[(size_t) p1];
    __m128d y = _mm_set_pd (c1[SoftplusTable::degree], c0[SoftplusTable::degree]);
    for (int i = SoftplusTable::degree - 1; i >= 0; --i)
        y = _mm_add_pd (_mm_mul_pd (y, d), _mm_set_pd (c1[(size_t) i], c0[(size_t) i]));
    const __m128d ln2 = _mm_set1_pd ((double) 0.6931472f);
    const __m128d near = _mm_sub_pd (_mm_add_pd (a, y), ln2);
    const __m128d far = _mm_sub_pd (a, ln2);
    _mm_storeu_pd (f, _mm_or_pd (_mm_and_pd (inRange, near), _mm_andnot_pd (inRange, far)));
#else
    f[0] = lnCosh (v[0]);
    f[1] = lnCosh (v[1]);
#endif
}

#if defined(__SSE2__)
/** lnCoshTwo on pairs of pairs at once: each pair's operations exactly as there, interleaved so
    that the polynomials' chains of dependent steps overlap instead of waiting on one another. */
template <int pairs>
    requires (pairs == 1 || pairs == 4 || pairs == 8)
inline void lnCoshPairs (const double* v, double* f) noexcept
{
    constexpr int degree = SoftplusTable::degree;
    const __m128d signMask = _mm_set1_pd (-0.0);
    __m128d a[pairs], d[pairs], y[pairs], inRange[pairs];
    const double* c0[pairs];
    const double* c1[pairs];
#pragma GCC unroll 8
    for (int j = 0; j < pairs; ++j)
    {
        a[j] = _mm_andnot_pd (signMask, _mm_loadu_pd (v + 2 * j));
        inRange[j] = _mm_cmplt_pd (a[j], _mm_set1_pd (SoftplusTable::limit));
        const __m128d scaled = _mm_and_pd (inRange[j], _mm_mul_pd (a[j], _mm_set1_pd (1.0 / SoftplusTable::width)));
        const __m128i piece = _mm_cvttpd_epi32 (scaled);
        c0[j] = softplus.coefficients[(size_t) _mm_cvtsi128_si32 (piece)].data();
        c1[j] = softplus.coefficients[(size_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (piece, 1))].data();
        d[j] = _mm_sub_pd (a[j], _mm_mul_pd (_mm_add_pd (_mm_cvtepi32_pd (piece), _mm_set1_pd (0.5)),
                                             _mm_set1_pd (SoftplusTable::width)));
        y[j] = _mm_set_pd (c1[j][degree], c0[j][degree]);
    }
    // The empty asm pins each step's result in place; left alone the compiler folds each chain
    // into one expression and emits the chains one after another, which the processor then
    // cannot overlap for want of room in its queue.
    const auto step = [&] (int j, int i)
    {
        y[j] = _mm_add_pd (_mm_mul_pd (y[j], d[j]), _mm_set_pd (c1[j][i], c0[j][i]));
#if defined(__GNUC__)
        __asm__ ("" : "+x"(y[j]));
#endif
    };
#pragma GCC unroll 16
    for (int i = degree - 1; i >= 0; --i)
    {
        step (0, i);
        if constexpr (pairs > 1)
        {
            step (1, i);
            step (2, i);
            step (3, i);
        }
        if constexpr (pairs > 4)
        {
            step (4, i);
            step (5, i);
            step (6, i);
            step (7, i);
        }
    }
    const __m128d ln2 = _mm_set1_pd ((double) 0.6931472f);
#pragma GCC unroll 8
    for (int j = 0; j < pairs; ++j)
    {
        const __m128d near = _mm_sub_pd (_mm_add_pd (a[j], y[j]), ln2);
        const __m128d far = _mm_sub_pd (a[j], ln2);
        _mm_storeu_pd (f + 2 * j, _mm_or_pd (_mm_and_pd (inRange[j], near), _mm_andnot_pd (inRange[j], far)));
    }
}
#endif

/** lnCosh of n values, each bit for bit lnCosh's. */
inline void lnCoshRun (const double* v, double* f, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        lnCoshPairs<8> (v + i, f + i);
    for (; i + 8 <= n; i += 8)
        lnCoshPairs<4> (v + i, f + i);
    for (; i + 2 <= n; i += 2)
        lnCoshPairs<1> (v + i, f + i);
#endif
    for (; i < n; ++i)
        f[i] = lnCosh (v[i]);
}

/** A stretch's inputs as a shaper takes them (NaN as silence, the clamp) into x[1..m] after x[0],
    which steps are short, and how many. Plain loops, which the compiler runs in the widest
    vectors of the form it is compiled into (exact operations: any width gives the same). */
[[gnu::always_inline]] inline int stepsOf (const float* in, float* x, int* isShort, int m) noexcept
{
    for (int t = 0; t < m; ++t)
    {
        const float u = in[t];
        const float limited = u < -AdaaTanh::inputLimit ? -AdaaTanh::inputLimit : (AdaaTanh::inputLimit < u ? AdaaTanh::inputLimit : u);
        x[t + 1] = u == u ? limited : 0.0f;
    }
    int shortSteps = 0;
    for (int t = 0; t < m; ++t)
    {
        isShort[t] = std::abs (x[t + 1] - x[t]) < AdaaTanh::minStep ? 1 : 0;
        shortSteps += isShort[t];
    }
    return shortSteps;
}

int stepsSse2 (const float* in, float* x, int* isShort, int m) noexcept
{
    return stepsOf (in, x, isShort, m);
}

/** A stretch's long steps from x[0..m]: v = x in double, f[1..m] = F (v[1..m]) after the given
    f[0], and out[t] = (f[t + 1] - f[t]) / (v[t + 1] - v[t]) for t < m (a short step's is not
    used: its divisor may be zero). */
void longStepsSse2 (const float* x, double* v, double* f, float* out, int m) noexcept
{
    for (int t = 0; t <= m; ++t)
        v[t] = (double) x[t];
    lnCoshRun (v + 1, f + 1, m);
    int t = 0;
#if defined(__SSE2__)
    for (; t + 2 <= m; t += 2)
    {
        const __m128d q = _mm_div_pd (_mm_sub_pd (_mm_loadu_pd (f + t + 1), _mm_loadu_pd (f + t)),
                                      _mm_sub_pd (_mm_loadu_pd (v + t + 1), _mm_loadu_pd (v + t)));
        _mm_storel_pi (reinterpret_cast<__m64*> (out + t), _mm_cvtpd_ps (q));
    }
#endif
    for (; t < m; ++t)
        out[t] = (float) ((f[t + 1] - f[t]) / (v[t + 1] - v[t]));
}

#if defined(AMBRELO_ADAA_AVX)
/** Coefficients i and i + 1 of the four lanes' pieces, the pieces given by their rows' offsets
    in bytes: two neighbouring coefficients of lanes 0 and 2 (and of 1 and 3) fill one register's
    halves, and an interleave of the two registers gives both coefficients for all four lanes. */
__attribute__ ((target ("avx"), always_inline)) inline void coefficientPair (const unsigned int (&rowBytes)[4], int i, __m256d& low, __m256d& high) noexcept
{
    const auto* table = reinterpret_cast<const char*> (softplus.coefficients.data());
    const auto at = [table, i] (unsigned int offset) { return reinterpret_cast<const double*> (table + offset) + i; };
    const __m256d even = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (at (rowBytes[0]))), _mm_load_pd (at (rowBytes[2])), 1);
    const __m256d odd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (at (rowBytes[1]))), _mm_load_pd (at (rowBytes[3])), 1);
    low = _mm256_unpacklo_pd (even, odd);
    high = _mm256_unpackhi_pd (even, odd);
}

/** As in the two-lane form, the empty asm keeps the chains interleaved. */
__attribute__ ((target ("avx"), always_inline)) inline void hornerStep (__m256d& y, __m256d d, __m256d coefficient) noexcept
{
    y = _mm256_add_pd (_mm256_mul_pd (y, d), coefficient);
    __asm__ ("" : "+x"(y));
}

/** A stretch's long steps for 4 * quads values, four to a register: from x[0..4 quads] (floats),
    F of x[1..] into f[1..] after the given f[0], and the quotients into out[0..4 quads). Every
    lane's operations are exactly those of longStepsSse2 and lnCoshPairs (multiplies and adds, no
    fused form), so the results are the same bit for bit. Each value's neighbour below comes from
    a lane shift of the registers rather than a load one value off: such a load straddles two of
    the stores just made, and waits for them to reach the cache. */
template <int quads>
__attribute__ ((target ("avx"))) inline void lnCoshQuads (const float* x, double* f, float* out) noexcept
{
    constexpr int degree = SoftplusTable::degree;
    static_assert (degree % 2 == 1, "coefficients go in pairs");
    const __m256d signMask = _mm256_set1_pd (-0.0);
    static_assert (sizeof (softplus.coefficients[0]) == 64, "a row is a cache line");
    __m256d a[quads], d[quads], y[quads], inRange[quads];
    // Each lane's row offset computed in the vector and read back from memory, where a load
    // zero-extends it into an address for free.
    alignas (16) unsigned int rows[quads][4];
#pragma GCC unroll 8
    for (int j = 0; j < quads; ++j)
    {
        a[j] = _mm256_andnot_pd (signMask, _mm256_cvtps_pd (_mm_loadu_ps (x + 1 + 4 * j)));
        inRange[j] = _mm256_cmp_pd (a[j], _mm256_set1_pd (SoftplusTable::limit), _CMP_LT_OS);
        const __m256d scaled = _mm256_and_pd (inRange[j], _mm256_mul_pd (a[j], _mm256_set1_pd (1.0 / SoftplusTable::width)));
        const __m128i piece = _mm256_cvttpd_epi32 (scaled);
        _mm_store_si128 (reinterpret_cast<__m128i*> (rows[j]), _mm_slli_epi32 (piece, 6));
        d[j] = _mm256_sub_pd (a[j], _mm256_mul_pd (_mm256_add_pd (_mm256_cvtepi32_pd (piece), _mm256_set1_pd (0.5)),
                                                   _mm256_set1_pd (SoftplusTable::width)));
    }
#pragma GCC unroll 8
    for (int j = 0; j < quads; ++j)
    {
        __m256d low, high;
        coefficientPair (rows[j], degree - 1, low, high);
        y[j] = high;
        hornerStep (y[j], d[j], low);
    }
#pragma GCC unroll 8
    for (int i = degree - 3; i >= 0; i -= 2)
    {
#pragma GCC unroll 8
        for (int j = 0; j < quads; ++j)
        {
            __m256d low, high;
            coefficientPair (rows[j], i, low, high);
            hornerStep (y[j], d[j], high);
            hornerStep (y[j], d[j], low);
        }
    }
    const __m256d ln2 = _mm256_set1_pd ((double) 0.6931472f);
    // Past the fitted range the polynomial's lanes are dropped: a + 0 is a.
    __m256d fBelow = _mm256_broadcast_sd (f);
    __m128 xBelow = _mm_set1_ps (x[0]);
#pragma GCC unroll 8
    for (int j = 0; j < quads; ++j)
    {
        const __m256d fj = _mm256_sub_pd (_mm256_add_pd (a[j], _mm256_and_pd (inRange[j], y[j])), ln2);
        _mm256_storeu_pd (f + 1 + 4 * j, fj);
        const __m128 xj = _mm_loadu_ps (x + 1 + 4 * j);
        // [below3, fj0, fj1, fj2] and the same for x.
        const __m256d fPrev = _mm256_shuffle_pd (_mm256_permute2f128_pd (fBelow, fj, 0x21), fj, 5);
        const __m128 xPrev = _mm_castsi128_ps (_mm_alignr_epi8 (_mm_castps_si128 (xj), _mm_castps_si128 (xBelow), 12));
        const __m256d q = _mm256_div_pd (_mm256_sub_pd (fj, fPrev), _mm256_sub_pd (_mm256_cvtps_pd (xj), _mm256_cvtps_pd (xPrev)));
        _mm_storeu_ps (out + 4 * j, _mm256_cvtpd_ps (q));
        fBelow = fj;
        xBelow = xj;
    }
}

/** stepsOf with the step test on the register just clamped and its lanes shifted in from the
    one before (a load one value off would straddle two of the stores just made): the same
    results. */
__attribute__ ((target ("avx"))) int stepsAvx (const float* in, float* x, int* isShort, int m) noexcept
{
    const __m128 low = _mm_set1_ps (-AdaaTanh::inputLimit), high = _mm_set1_ps (AdaaTanh::inputLimit);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), limit = _mm_set1_ps (AdaaTanh::minStep);
    __m128 below = _mm_set1_ps (x[0]);
    __m128i count = _mm_setzero_si128();
    int t = 0;
    for (; t + 4 <= m; t += 4)
    {
        const __m128 u = _mm_loadu_ps (in + t);
        // The clamp of stepsOf (a NaN comes out of max as its second operand, and is then
        // cleared to 0 as there).
        const __m128 xt = _mm_and_ps (_mm_cmpeq_ps (u, u), _mm_min_ps (_mm_max_ps (u, low), high));
        _mm_storeu_ps (x + 1 + t, xt);
        const __m128 prev = _mm_castsi128_ps (_mm_alignr_epi8 (_mm_castps_si128 (xt), _mm_castps_si128 (below), 12));
        const __m128i shortStep = _mm_castps_si128 (_mm_cmplt_ps (_mm_and_ps (absMask, _mm_sub_ps (xt, prev)), limit));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (isShort + t), _mm_srli_epi32 (shortStep, 31));
        count = _mm_sub_epi32 (count, shortStep);
        below = xt;
    }
    alignas (16) int counts[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (counts), count);
    int shortSteps = counts[0] + counts[1] + counts[2] + counts[3];
    for (; t < m; ++t)
    {
        const float u = in[t];
        const float limited = u < -AdaaTanh::inputLimit ? -AdaaTanh::inputLimit : (AdaaTanh::inputLimit < u ? AdaaTanh::inputLimit : u);
        x[t + 1] = u == u ? limited : 0.0f;
        isShort[t] = std::abs (x[t + 1] - x[t]) < AdaaTanh::minStep ? 1 : 0;
        shortSteps += isShort[t];
    }
    return shortSteps;
}

/** longStepsSse2 four values to a register, the same results bit for bit (v is not used). */
__attribute__ ((target ("avx"))) void longStepsAvx (const float* x, double*, double* f, float* out, int m) noexcept
{
    int i = 0;
    for (; i + 32 <= m; i += 32)
        lnCoshQuads<8> (x + i, f + i, out + i);
    for (; i + 16 <= m; i += 16)
        lnCoshQuads<4> (x + i, f + i, out + i);
    for (; i + 4 <= m; i += 4)
        lnCoshQuads<1> (x + i, f + i, out + i);
    for (; i < m; ++i)
    {
        f[1 + i] = lnCosh ((double) x[1 + i]);
        out[i] = (float) ((f[i + 1] - f[i]) / ((double) x[i + 1] - (double) x[i]));
    }
}

#define AMBRELO_ADAA_AVX512_TARGET target ("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's AVX-512 intrinsics start from a register left undefined on purpose, which its own
// warnings then flag in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

/** The eight lanes' coefficients from their rows (given by offsets in bytes), coefficient i of
    every lane in column[i]: an 8 x 8 transpose, its last stage folded into the loads (a row's
    half beside another's in one register), then two stages of lane shuffles. */
__attribute__ ((AMBRELO_ADAA_AVX512_TARGET, always_inline)) inline void coefficientColumns (const unsigned int* rowBytes, __m512d (&column)[8]) noexcept
{
    const auto* table = reinterpret_cast<const char*> (softplus.coefficients.data());
    const auto row = [table, rowBytes] (int j) { return reinterpret_cast<const double*> (table + rowBytes[j]); };
    // halves[j] = [row j's first half, row j + 4's], halves[4 + j] the second halves.
    __m512d halves[8];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
    {
        halves[j] = _mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_load_pd (row (j))), _mm256_load_pd (row (j + 4)), 1);
        halves[4 + j] = _mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_load_pd (row (j) + 4)), _mm256_load_pd (row (j + 4) + 4), 1);
    }
    // Per 128-bit chunk: [row j, row j + 1] of coefficient 2q (lo) and 2q + 1 (hi).
    const __m512i evenChunks = _mm512_setr_epi64 (0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i oddChunks = _mm512_setr_epi64 (2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h)
    {
        const __m512d* r = halves + 4 * h;
        const __m512d lo01 = _mm512_unpacklo_pd (r[0], r[1]), hi01 = _mm512_unpackhi_pd (r[0], r[1]);
        const __m512d lo23 = _mm512_unpacklo_pd (r[2], r[3]), hi23 = _mm512_unpackhi_pd (r[2], r[3]);
        column[4 * h + 0] = _mm512_permutex2var_pd (lo01, evenChunks, lo23);
        column[4 * h + 1] = _mm512_permutex2var_pd (hi01, evenChunks, hi23);
        column[4 * h + 2] = _mm512_permutex2var_pd (lo01, oddChunks, lo23);
        column[4 * h + 3] = _mm512_permutex2var_pd (hi01, oddChunks, hi23);
    }
}

__attribute__ ((AMBRELO_ADAA_AVX512_TARGET, always_inline)) inline void hornerStep512 (__m512d& y, __m512d d, __m512d coefficient) noexcept
{
    y = _mm512_add_pd (_mm512_mul_pd (y, d), coefficient);
    __asm__ ("" : "+v"(y));
}

/** lnCoshQuads eight lanes to a register, for 8 * octs values: every lane's operations exactly
    those of the four-lane form (multiplies and adds, no fused form), the same results bit for
    bit; the neighbours below by lane shifts as there. */
template <int octs>
__attribute__ ((AMBRELO_ADAA_AVX512_TARGET)) inline void lnCoshOcts (const float* x, double* f, float* out) noexcept
{
    constexpr int degree = SoftplusTable::degree;
    static_assert (degree == 7, "a row of eight coefficients is one transpose");
    const __m512d signMask = _mm512_set1_pd (-0.0);
    __m512d a[octs], d[octs], y[octs];
    __mmask8 inRange[octs];
    alignas (32) unsigned int rows[octs][8];
#pragma GCC unroll 8
    for (int j = 0; j < octs; ++j)
    {
        a[j] = _mm512_andnot_pd (signMask, _mm512_cvtps_pd (_mm256_loadu_ps (x + 1 + 8 * j)));
        inRange[j] = _mm512_cmp_pd_mask (a[j], _mm512_set1_pd (SoftplusTable::limit), _CMP_LT_OS);
        const __m512d scaled = _mm512_maskz_mul_pd (inRange[j], a[j], _mm512_set1_pd (1.0 / SoftplusTable::width));
        const __m256i piece = _mm512_cvttpd_epi32 (scaled);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (rows[j]), _mm256_slli_epi32 (piece, 6));
        // Read back from memory, as the four-lane form does, rather than taken out of the
        // register a lane at a time (two shuffles each).
        __asm__ ("" : "+m"(rows[j]));
        d[j] = _mm512_sub_pd (a[j], _mm512_mul_pd (_mm512_add_pd (_mm512_cvtepi32_pd (piece), _mm512_set1_pd (0.5)),
                                                   _mm512_set1_pd (SoftplusTable::width)));
    }
#pragma GCC unroll 8
    for (int j = 0; j < octs; ++j)
    {
        __m512d c[8];
        coefficientColumns (rows[j], c);
        y[j] = c[7];
#pragma GCC unroll 8
        for (int i = degree - 1; i >= 0; --i)
            hornerStep512 (y[j], d[j], c[i]);
    }
    const __m512d ln2 = _mm512_set1_pd ((double) 0.6931472f);
    __m512d fBelow = _mm512_set1_pd (f[0]);
    __m256 xBelow = _mm256_set1_ps (x[0]);
#pragma GCC unroll 8
    for (int j = 0; j < octs; ++j)
    {
        const __m512d fj = _mm512_sub_pd (_mm512_add_pd (a[j], _mm512_maskz_mov_pd (inRange[j], y[j])), ln2);
        _mm512_storeu_pd (f + 1 + 8 * j, fj);
        const __m256 xj = _mm256_loadu_ps (x + 1 + 8 * j);
        // [below7, fj0, ..., fj6] and the same for x.
        const __m512d fPrev = _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (fj), _mm512_castpd_si512 (fBelow), 7));
        const __m256 xPrev = _mm256_castsi256_ps (_mm256_alignr_epi32 (_mm256_castps_si256 (xj), _mm256_castps_si256 (xBelow), 7));
        const __m512d q = _mm512_div_pd (_mm512_sub_pd (fj, fPrev), _mm512_sub_pd (_mm512_cvtps_pd (xj), _mm512_cvtps_pd (xPrev)));
        _mm256_storeu_ps (out + 8 * j, _mm512_cvtpd_ps (q));
        fBelow = fj;
        xBelow = xj;
    }
}

/** stepsAvx sixteen floats to a register, the same results. */
__attribute__ ((AMBRELO_ADAA_AVX512_TARGET)) int stepsAvx512 (const float* in, float* x, int* isShort, int m) noexcept
{
    const __m512 low = _mm512_set1_ps (-AdaaTanh::inputLimit), high = _mm512_set1_ps (AdaaTanh::inputLimit);
    const __m512 limit = _mm512_set1_ps (AdaaTanh::minStep);
    const __m512i one = _mm512_set1_epi32 (1);
    __m512 below = _mm512_set1_ps (x[0]);
    int shortSteps = 0;
    int t = 0;
    for (; t + 16 <= m; t += 16)
    {
        const __m512 u = _mm512_loadu_ps (in + t);
        // The clamp of stepsOf: a NaN comes out of max as its second operand and is then cleared.
        const __m512 xt = _mm512_maskz_mov_ps (_mm512_cmp_ps_mask (u, u, _CMP_EQ_OQ), _mm512_min_ps (_mm512_max_ps (u, low), high));
        _mm512_storeu_ps (x + 1 + t, xt);
        const __m512 prev = _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (xt), _mm512_castps_si512 (below), 15));
        const __mmask16 shortStep = _mm512_cmp_ps_mask (_mm512_abs_ps (_mm512_sub_ps (xt, prev)), limit, _CMP_LT_OS);
        _mm512_storeu_si512 (isShort + t, _mm512_maskz_mov_epi32 (shortStep, one));
        shortSteps += __builtin_popcount ((unsigned int) shortStep);
        below = xt;
    }
    if (t < m)
        shortSteps += stepsAvx (in + t, x + t, isShort + t, m - t);
    return shortSteps;
}

/** longStepsAvx eight values to a register where the stretch has eight left, the same results
    bit for bit. */
__attribute__ ((AMBRELO_ADAA_AVX512_TARGET)) void longStepsAvx512 (const float* x, double* v, double* f, float* out, int m) noexcept
{
    int i = 0;
    for (; i + 64 <= m; i += 64)
        lnCoshOcts<8> (x + i, f + i, out + i);
    for (; i + 32 <= m; i += 32)
        lnCoshOcts<4> (x + i, f + i, out + i);
    for (; i + 8 <= m; i += 8)
        lnCoshOcts<1> (x + i, f + i, out + i);
    if (i < m)
        longStepsAvx (x + i, v, f + i, out + i, m - i);
}
#pragma GCC diagnostic pop
#endif
/** Which form a run takes: 0 SSE2, 1 AVX, 2 AVX-512. */
inline int widthNow() noexcept
{
    return cpu::hasAvx512() ? 2 : (cpu::hasAvx() ? 1 : 0);
}

inline int stepsOfStretch (int width, const float* in, float* x, int* isShort, int m) noexcept
{
#if defined(AMBRELO_ADAA_AVX)
    if (width == 2)
        return stepsAvx512 (in, x, isShort, m);
    if (width == 1)
        return stepsAvx (in, x, isShort, m);
#endif
    (void) width;
    return stepsSse2 (in, x, isShort, m);
}

inline void longSteps (int width, const float* x, double* v, double* f, float* out, int m) noexcept
{
#if defined(AMBRELO_ADAA_AVX)
    if (width == 2)
    {
        longStepsAvx512 (x, v, f, out, m);
        return;
    }
    if (width == 1)
    {
        longStepsAvx (x, v, f, out, m);
        return;
    }
#endif
    (void) width;
    longStepsSse2 (x, v, f, out, m);
}
} // namespace

void AdaaTanh::processFour (AdaaTanh (&s)[4], const float (&in)[4], float (&out)[4]) noexcept
{
    // The common case in a feedback network: four long steps, none with F(lastX) pending. The
    // four antiderivatives and quotients then go two at a time; anything else takes process.
    float x[4];
    bool allLong = true;
    for (int k = 0; k < 4; ++k)
    {
        const float v = in[k];
        x[k] = std::isnan (v) ? 0.0f : std::clamp (v, -inputLimit, inputLimit);
        allLong = allLong && ! (std::abs (x[k] - s[k].lastX) < minStep) && ! s[k].lastFPending;
    }
    if (! allLong)
    {
        for (int k = 0; k < 4; ++k)
            out[k] = s[k].process (in[k]);
        return;
    }
    for (int k = 0; k < 4; k += 2)
    {
        const double v[2] = { (double) x[k], (double) x[k + 1] };
        double f[2];
        lnCoshTwo (v, f);
#if defined(__SSE2__)
        const __m128d num = _mm_sub_pd (_mm_loadu_pd (f), _mm_set_pd (s[k + 1].lastF, s[k].lastF));
        const __m128d den = _mm_sub_pd (_mm_loadu_pd (v), _mm_set_pd ((double) s[k + 1].lastX, (double) s[k].lastX));
        double q[2];
        _mm_storeu_pd (q, _mm_div_pd (num, den));
#else
        const double q[2] = { (f[0] - s[k].lastF) / (v[0] - (double) s[k].lastX),
                              (f[1] - s[k + 1].lastF) / (v[1] - (double) s[k + 1].lastX) };
#endif
        for (int j = 0; j < 2; ++j)
        {
            out[k + j] = (float) q[j];
            s[k + j].lastX = x[k + j];
            s[k + j].lastF = f[j];
        }
    }
}

double AdaaTanh::antiderivative (double v) noexcept
{
    return lnCosh (v);
}

float AdaaTanh::shortStep (float x) noexcept
{
    // A short step reads no antiderivative, so F(x) is left until a long step needs it. Near
    // rest (a quiet or silent input through a biased stage) the midpoints keep coming back to
    // the same few values: the last two tanh values are kept, and a table of earlier ones
    // behind them.
    const float mid = 0.5f * (x + lastX);
    float y;
    if (mid == heldX[0])
        y = heldTanh[0];
    else if (mid == heldX[1])
        y = heldTanh[1];
    else
    {
        const auto bits = std::bit_cast<unsigned int> (mid);
        const auto slot = (std::size_t) (bits & (unsigned int) (memoSize - 1));
        if (memoBits[slot] == bits)
            y = memoTanh[slot];
        else
        {
            y = std::tanh (mid);
            memoBits[slot] = bits;
            memoTanh[slot] = y;
        }
        heldX[1] = heldX[0];
        heldTanh[1] = heldTanh[0];
        heldX[0] = mid;
        heldTanh[0] = y;
    }
    lastX = x;
    lastFPending = true;
    return y;
}

void AdaaTanh::shortRun (const float* x, float* out, int m) noexcept
{
    // shortStep on x[1..m] after x[0] == lastX. Which of the three places holds a midpoint
    // follows the signal's noise, so the choice and the update of the last two midpoints go by
    // masks rather than branches the processor would mispredict; they stay in SSE registers,
    // where a step's chain is a compare and a select. Only a midpoint found nowhere (std::tanh)
    // takes a branch. The midpoints first, several at a time.
    float mids[maxShortRun];
    for (int t = 0; t < m; ++t)
        mids[t] = 0.5f * (x[t + 1] + x[t]);
#if defined(__SSE2__)
    const auto pick = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    __m128 x0 = _mm_set_ss (heldX[0]), x1 = _mm_set_ss (heldX[1]);
    __m128 t0 = _mm_set_ss (heldTanh[0]), t1 = _mm_set_ss (heldTanh[1]);
    for (int t = 0; t < m; ++t)
    {
        const __m128 mid = _mm_load_ss (mids + t);
        const auto bits = std::bit_cast<unsigned int> (mids[t]);
        const auto slot = (std::size_t) (bits & (unsigned int) (memoSize - 1));
        // Equality as float ==: -0 finds +0, as in shortStep.
        const __m128 atFirst = _mm_cmpeq_ss (mid, x0), atSecond = _mm_cmpeq_ss (mid, x1);
        const __m128 held = _mm_or_ps (atFirst, atSecond);
        __m128 found = _mm_load_ss (memoTanh + slot);
        // One test of both conditions (the empty asm keeps the compiler from splitting it into
        // two branches, the first of them as unpredictable as the choice).
        unsigned int nowhere = (unsigned int) (_mm_movemask_ps (held) & 1) ^ 1u;
        nowhere &= (unsigned int) (memoBits[slot] != bits);
#if defined(__GNUC__)
        __asm__ ("" : "+r"(nowhere));
#endif
        if (nowhere != 0) [[unlikely]]
        {
            const float y = std::tanh (mids[t]);
            memoBits[slot] = bits;
            memoTanh[slot] = y;
            found = _mm_set_ss (y);
        }
        const __m128 y = pick (atFirst, t0, pick (atSecond, t1, found));
        // Found elsewhere than in the last two: it becomes the first of them.
        x1 = pick (held, x1, x0);
        t1 = pick (held, t1, t0);
        x0 = pick (held, x0, mid);
        t0 = pick (held, t0, y);
        _mm_store_ss (out + t, y);
    }
    _mm_store_ss (heldX, x0);
    _mm_store_ss (heldX + 1, x1);
    _mm_store_ss (heldTanh, t0);
    _mm_store_ss (heldTanh + 1, t1);
    lastX = x[m];
    lastFPending = true;
#else
    for (int t = 0; t < m; ++t)
        out[t] = shortStep (x[t + 1]);
#endif
}

float AdaaTanh::process (float x) noexcept
{
    // NaN becomes silence and infinities the clamp, so the state never holds either.
    if (std::isnan (x)) [[unlikely]]
        x = 0.0f;
    x = std::clamp (x, -inputLimit, inputLimit);

    if (std::abs (x - lastX) < minStep)
        return shortStep (x);

    if (lastFPending)
    {
        lastF = lnCosh (lastX);
        lastFPending = false;
    }
    const double fx = lnCosh (x);
    const float y = (float) ((fx - lastF) / ((double) x - (double) lastX));
    lastX = x;
    lastF = fx;
    return y;
}

void AdaaTanh::processRun (const float* in, float* out, int n) noexcept
{
    // Every step's input is known up front, so whether it is long or short is too, and a long
    // step's F(lastX) is F of the previous input whether it was stored or is pending: the
    // antiderivatives of a whole stretch go at once, then the quotients two at a time, and only
    // the short steps (with their memo) go one by one. The loops are free of branches so that
    // they run several values at a time.
    constexpr int stretch = maxShortRun;
    float x[stretch + 1];
    double v[stretch + 1], f[stretch + 1];
    int isShort[stretch];
    const int wide = widthNow();
    for (int start = 0; start < n; start += stretch)
    {
        const int m = std::min (stretch, n - start);
        x[0] = lastX;
        const int shortSteps = stepsOfStretch (wide, in + start, x, isShort, m);
        if (shortSteps == m)
        {
            shortRun (x, out + start, m);
            continue;
        }
        int lastLong = m - 1;
        while (isShort[lastLong] != 0)
            --lastLong;

        f[0] = lastFPending ? lnCosh (lastX) : lastF;
        longSteps (wide, x, v, f, out + start, m);
        if (shortSteps > 0)
            for (int t = 0; t < m; ++t)
                if (isShort[t] != 0)
                {
                    lastX = x[t];
                    out[start + t] = shortStep (x[t + 1]);
                }
        lastX = x[m];
        lastF = f[lastLong + 1];
        lastFPending = lastLong != m - 1;
    }
}
} // namespace ambrelo
