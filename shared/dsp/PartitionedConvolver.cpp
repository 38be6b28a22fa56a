/*
 * Convolves two channels with an impulse response without adding delay: the first taps run
 * directly in the time domain, the rest as partitions of growing block size in the frequency
 * domain. Each size starts far enough into the response that its result is ready when it is due.
 * process feeds a short time line and a shared input ring; whenever a size's block fills, endBlock
 * turns products of spectra into that size's next output by overlap-save. Both channels travel as
 * the real and imaginary parts of one transform, and spectra stay in bit-reversed order. prepare
 * must run first: it sizes the buffers that process and reset use.
 */
#include "dsp/PartitionedConvolver.h"

#include "dsp/CpuFeatures.h"
#include "dsp/Sanitize.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrelo
{
namespace
{
/** Bins per group of a spectrum (PartitionedConvolver::groupBins), and floats per partition of a
    group: left's 16 real parts and 16 imaginary parts, then right's. */
constexpr int bins = 16;
// This is 64 floats: left's real parts start at 0, its imaginary parts at 16, right's real parts
// at 32 and its imaginary parts at 48. The 16-lane kernels load each of the four runs as one
// register.
constexpr std::size_t slotFloats = 4 * bins;

/** The widest forms of the kernels the processor runs (and tests allow). */
cpu::Width widestForms() noexcept
{
    // The widest form is asked for first. The choice touches no data layout: tables, taps and
    // spectra are stored the same way for each width, so the width may change between two calls of
    // process.
    return cpu::hasAvx512() ? cpu::Width::avx512 : cpu::hasAvx() ? cpu::Width::avx : cpu::Width::sse2;
}
} // namespace

// Fills the twiddle tables for a transform of n points, n a power of two. An entry depends on its
// span and not on n, so the tables of a large transform also serve the smaller ones that forwardOf
// and inverseOf recurse into.
void PartitionedConvolver::Fft::prepare (int n)
{
    size = n;
    twRe.assign ((size_t) n, 0.0f);
    twIm.assign ((size_t) n, 0.0f);
    tw3Re.assign ((size_t) n, 0.0f);
    tw3Im.assign ((size_t) n, 0.0f);
    // The twiddles of span len lie at indices len / 2 to len - 1, so the spans' tables fit one
    // after another in n floats. With len 8 they take indices 4 to 7, with len 16 indices 8 to 15.
    for (int len = 2; len <= n; len *= 2)
        for (int j = 0; j < len / 2; ++j)
        {
            // The angle is computed in double and rounded once at the end, so its error does not
            // build up along the table.
            const double a = 2.0 * 3.14159265358979323846 * (double) j / (double) len;
            twRe[(size_t) (len / 2 + j)] = (float) std::cos (a);
            // The minus sign makes this the forward transform's factor; the inverse uses the same
            // table through multiplyConjugate. With len 8 and j 1, index 5 holds about 0.7071 and
            // -0.7071.
            twIm[(size_t) (len / 2 + j)] = (float) -std::sin (a);
        }
    // The third twiddle of a radix-4 step: w to the 3j for span 4 q, at index q + j. For q 4 and j
    // 1 that is three sixteenths of a turn, at index 5. The first and second need no table of
    // their own, being entries 2 q + j and q + j of the table above.
    for (int q = 1; q < n; q *= 2)
        for (int j = 0; j < q; ++j)
        {
            const double a = 2.0 * 3.14159265358979323846 * (double) (3 * j) / (double) (4 * q);
            tw3Re[(size_t) (q + j)] = (float) std::cos (a);
            tw3Im[(size_t) (q + j)] = (float) -std::sin (a);
        }
}

namespace
{
// Complex product (xr + i xi) (cr + i ci) in four lanes. The results go to yr and yi only after
// the operands were taken by value, so an output may be the variable an input came from.
inline void multiply (__m128 xr, __m128 xi, __m128 cr, __m128 ci, __m128& yr, __m128& yi) noexcept
{
    yr = _mm_sub_ps (_mm_mul_ps (xr, cr), _mm_mul_ps (xi, ci));
    yi = _mm_add_ps (_mm_mul_ps (xr, ci), _mm_mul_ps (xi, cr));
}

// The product with the conjugate of c, which turns back the rotation that multiply gave: (xr + i
// xi) (cr - i ci).
inline void multiplyConjugate (__m128 xr, __m128 xi, __m128 cr, __m128 ci, __m128& yr, __m128& yi) noexcept
{
    yr = _mm_add_ps (_mm_mul_ps (xr, cr), _mm_mul_ps (xi, ci));
    yi = _mm_sub_ps (_mm_mul_ps (xi, cr), _mm_mul_ps (xr, ci));
}

/** Four groups of four points at re, im (16 each) turned into lanes (point k of every group in
    register k), handed to step, and turned back: the transforms' last or first two passes. */
template <typename Step>
[[gnu::always_inline]] inline void inTransposedFours (float* re, float* im, Step&& step) noexcept
{
    // All 32 values are loaded before any is stored, so the work is in place. re and im need no
    // alignment.
    __m128 r0 = _mm_loadu_ps (re), r1 = _mm_loadu_ps (re + 4), r2 = _mm_loadu_ps (re + 8), r3 = _mm_loadu_ps (re + 12);
    __m128 i0 = _mm_loadu_ps (im), i1 = _mm_loadu_ps (im + 4), i2 = _mm_loadu_ps (im + 8), i3 = _mm_loadu_ps (im + 12);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
    // After the transposes r0 holds points 0, 4, 8 and 12, r1 points 1, 5, 9 and 13, and so on.
    // step can thus combine points of one group with plain lane-wise arithmetic, and must leave
    // its results in the same registers by reference.
    step (r0, r1, r2, r3, i0, i1, i2, i3);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
    _mm_storeu_ps (re, r0);
    _mm_storeu_ps (re + 4, r1);
    _mm_storeu_ps (re + 8, r2);
    _mm_storeu_ps (re + 12, r3);
    _mm_storeu_ps (im, i0);
    _mm_storeu_ps (im + 4, i1);
    _mm_storeu_ps (im + 8, i2);
    _mm_storeu_ps (im + 12, i3);
}
} // namespace

// Decimation in frequency: each pass halves the span, (u, v) -> (u + v, (u - v) w^j); two passes
// at a time where the quarter span holds 4 points or more (w^j, w^2j and w^3j on the four).
namespace
{
/** One radix-4 step of the forward on 4 lanes: the inputs at lo and lo + q (the first two quarter
    spans) and hi and hi + q (the last two), the outputs at r + k q; w1..w3 the lanes' twiddles. */
inline void forwardButterfly (const float* loR, const float* loI, const float* hiR, const float* hiI, float* r, float* i,
                              int q, const float* w1r, const float* w1i, const float* w2r, const float* w2i,
                              const float* w3r, const float* w3i) noexcept
{
    // Every input is loaded before the first store. That is what lets the later passes hand in the
    // same memory as input and output, and the first pass too when the caller transforms in place.
    const __m128 a0r = _mm_loadu_ps (loR), a0i = _mm_loadu_ps (loI);
    const __m128 a1r = _mm_loadu_ps (loR + q), a1i = _mm_loadu_ps (loI + q);
    const __m128 a2r = _mm_loadu_ps (hiR), a2i = _mm_loadu_ps (hiI);
    const __m128 a3r = _mm_loadu_ps (hiR + q), a3i = _mm_loadu_ps (hiI + q);
    // The first of the two radix-2 passes folded into this step: sums and differences of points
    // half a span apart. The second pass follows on t0 with t2 and on t1 with t3.
    const __m128 t0r = _mm_add_ps (a0r, a2r), t0i = _mm_add_ps (a0i, a2i);
    const __m128 t1r = _mm_sub_ps (a0r, a2r), t1i = _mm_sub_ps (a0i, a2i);
    const __m128 t2r = _mm_add_ps (a1r, a3r), t2i = _mm_add_ps (a1i, a3i);
    const __m128 t3r = _mm_sub_ps (a1r, a3r), t3i = _mm_sub_ps (a1i, a3i);
    // The outputs go out in the order of two radix-2 passes: the bins 4 m first, then 4 m + 2 at
    // q, 4 m + 1 at 2 q and 4 m + 3 at 3 q. This keeps the final order a plain bit reversal, which
    // split and join rely on.
    _mm_storeu_ps (r, _mm_add_ps (t0r, t2r));
    _mm_storeu_ps (i, _mm_add_ps (t0i, t2i));
    __m128 yr, yi;
    // The second quarter takes w2 and the third takes w1, because the middle two outputs are
    // swapped against their natural order. Exchanging the twiddles without the positions would
    // give a wrong spectrum.
    multiply (_mm_sub_ps (t0r, t2r), _mm_sub_ps (t0i, t2i), _mm_loadu_ps (w2r), _mm_loadu_ps (w2i), yr, yi);
    _mm_storeu_ps (r + q, yr);
    _mm_storeu_ps (i + q, yi);
    // t1 - i t3 and t1 + i t3
    multiply (_mm_add_ps (t1r, t3i), _mm_sub_ps (t1i, t3r), _mm_loadu_ps (w1r), _mm_loadu_ps (w1i), yr, yi);
    // A product by -i needs no multiplication: it swaps the parts and negates one, so t1 - i t3 is
    // (t1r + t3i, t1i - t3r).
    _mm_storeu_ps (r + 2 * q, yr);
    _mm_storeu_ps (i + 2 * q, yi);
    multiply (_mm_sub_ps (t1r, t3i), _mm_add_ps (t1i, t3r), _mm_loadu_ps (w3r), _mm_loadu_ps (w3i), yr, yi);
    _mm_storeu_ps (r + 3 * q, yr);
    _mm_storeu_ps (i + 3 * q, yi);
}
} // namespace

namespace
{
// The same in 8 lanes: each lane's operations as in the 4-lane form, so the same values bit for bit.
[[gnu::target ("avx")]] inline void multiply8 (__m256 xr, __m256 xi, __m256 cr, __m256 ci, __m256& yr, __m256& yi) noexcept
{
    // Written as separate products and sums like multiply, so the operations match the 4-lane
    // form.
    yr = _mm256_sub_ps (_mm256_mul_ps (xr, cr), _mm256_mul_ps (xi, ci));
    yi = _mm256_add_ps (_mm256_mul_ps (xr, ci), _mm256_mul_ps (xi, cr));
}

[[gnu::target ("avx")]] inline void multiplyConjugate8 (__m256 xr, __m256 xi, __m256 cr, __m256 ci, __m256& yr,
                                                        __m256& yi) noexcept
{
    yr = _mm256_add_ps (_mm256_mul_ps (xr, cr), _mm256_mul_ps (xi, ci));
    yi = _mm256_sub_ps (_mm256_mul_ps (xi, cr), _mm256_mul_ps (xr, ci));
}

[[gnu::target ("avx")]] inline void forwardButterfly8 (const float* loR, const float* loI, const float* hiR, const float* hiI,
                                                       float* r, float* i, int q, const float* w1r, const float* w1i,
                                                       const float* w2r, const float* w2i, const float* w3r,
                                                       const float* w3i) noexcept
{
    // The same step as forwardButterfly, with j to j + 7 in one call; q must be at least 8, or the
    // stores to neighbouring quarters would overlap.
    const __m256 a0r = _mm256_loadu_ps (loR), a0i = _mm256_loadu_ps (loI);
    const __m256 a1r = _mm256_loadu_ps (loR + q), a1i = _mm256_loadu_ps (loI + q);
    const __m256 a2r = _mm256_loadu_ps (hiR), a2i = _mm256_loadu_ps (hiI);
    const __m256 a3r = _mm256_loadu_ps (hiR + q), a3i = _mm256_loadu_ps (hiI + q);
    const __m256 t0r = _mm256_add_ps (a0r, a2r), t0i = _mm256_add_ps (a0i, a2i);
    const __m256 t1r = _mm256_sub_ps (a0r, a2r), t1i = _mm256_sub_ps (a0i, a2i);
    const __m256 t2r = _mm256_add_ps (a1r, a3r), t2i = _mm256_add_ps (a1i, a3i);
    const __m256 t3r = _mm256_sub_ps (a1r, a3r), t3i = _mm256_sub_ps (a1i, a3i);
    _mm256_storeu_ps (r, _mm256_add_ps (t0r, t2r));
    _mm256_storeu_ps (i, _mm256_add_ps (t0i, t2i));
    __m256 yr, yi;
    multiply8 (_mm256_sub_ps (t0r, t2r), _mm256_sub_ps (t0i, t2i), _mm256_loadu_ps (w2r), _mm256_loadu_ps (w2i), yr, yi);
    _mm256_storeu_ps (r + q, yr);
    _mm256_storeu_ps (i + q, yi);
    multiply8 (_mm256_add_ps (t1r, t3i), _mm256_sub_ps (t1i, t3r), _mm256_loadu_ps (w1r), _mm256_loadu_ps (w1i), yr, yi);
    _mm256_storeu_ps (r + 2 * q, yr);
    _mm256_storeu_ps (i + 2 * q, yi);
    multiply8 (_mm256_sub_ps (t1r, t3i), _mm256_add_ps (t1i, t3r), _mm256_loadu_ps (w3r), _mm256_loadu_ps (w3i), yr, yi);
    _mm256_storeu_ps (r + 3 * q, yr);
    _mm256_storeu_ps (i + 3 * q, yi);
}

/** A transform's twiddle tables (see Fft) and its size, for the passes' two forms. */
struct Twiddles
{
    // Pointers into the tables of an Fft that must outlive the struct: re and im hold the first
    // and second twiddles of a step, re3 and im3 the third.
    const float *re, *im, *re3, *im3;
    // The size of the transform in hand, which is smaller than the tables' own size when a quarter
    // of a larger transform is worked on.
    int n;
};

/** The forward's radix-4 passes while the span is at least 8; returns the span left (4 or 2). */
int forwardPasses (const Twiddles& tw, const float* loRe, const float* hiRe, const float* loIm, const float* hiIm,
                   float* re, float* im, int until = 8) noexcept
{
    const int n = tw.n;
    // half is half the current span, and each radix-4 pass quarters it. For n 256 it goes 128, 32,
    // 8 and ends at 2; for n 128 it goes 64, 16 and ends at 4, which leaves one radix-2 pass more
    // for the caller.
    int half = n / 2;
    for (bool first = true; half >= until; half /= 4, first = false)
    {
        // half is at least 8 here as long as until is, so q is at least 4 and the loops over j
        // fill whole registers.
        const int q = half / 2;
        // The three twiddle runs of span 4 q, each q long. For q 4, w1 is read at 8 to 11 (span
        // 16), w2 at 4 to 7 (span 8, the squares of w1) and w3 at 4 to 7 of the third-power table.
        const float* w1r = tw.re + 2 * q;
        const float* w1i = tw.im + 2 * q;
        const float* w2r = tw.re + q;
        const float* w2i = tw.im + q;
        const float* w3r = tw.re3 + q;
        const float* w3i = tw.im3 + q;
        if (first)
        {
            // The first pass reads the input's halves where they are.
            for (int j = 0; j < q; j += 4)
                forwardButterfly (loRe + j, loIm + j, hiRe + j, hiIm + j, re + j, im + j, q, w1r + j, w1i + j, w2r + j, w2i + j,
                                  w3r + j, w3i + j);
            // From here on the data lies in re and im, so the remaining passes work there in
            // place.
            continue;
        }
        // Each span of 4 q points is transformed on its own with the same twiddles; the spans do
        // not touch one another.
        for (int s = 0; s < n; s += 4 * q)
            for (int j = 0; j < q; j += 4)
            {
                float* r = re + s + j;
                float* i = im + s + j;
                forwardButterfly (r, i, r + 2 * q, i + 2 * q, r, i, q, w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
            }
    }
    // The caller needs this value to choose the tail: 4 means spans of 8 points are still open, 2
    // means spans of 4.
    return half;
}

/** The same passes 8 lanes at a time where the quarter span allows (4 where it is 4). */
[[gnu::target ("avx")]] int forwardPassesWide (const Twiddles& tw, const float* loRe, const float* hiRe, const float* loIm,
                                               const float* hiIm, float* re, float* im, int until = 8) noexcept
{
    // The pass structure is forwardPasses' own; only the number of lanes per butterfly differs, so
    // both leave the same span behind.
    const int n = tw.n;
    int half = n / 2;
    for (bool first = true; half >= until; half /= 4, first = false)
    {
        const int q = half / 2;
        const float* w1r = tw.re + 2 * q;
        const float* w1i = tw.im + 2 * q;
        const float* w2r = tw.re + q;
        const float* w2i = tw.im + q;
        const float* w3r = tw.re3 + q;
        const float* w3i = tw.im3 + q;
        // One pair of pointers for both cases: the first pass takes the two halves from where the
        // caller has them, later passes find the second half 2 q floats into the span.
        const float* inRe = first ? loRe : re;
        const float* inIm = first ? loIm : im;
        const float* inHiRe = first ? hiRe : re + 2 * q;
        const float* inHiIm = first ? hiIm : im + 2 * q;
        const int spans = first ? q * 4 : n; // the first pass is one span read from the halves
        for (int s = 0; s < spans; s += 4 * q)
        {
            // q is a power of two, so one of the two loops does the whole quarter span: the 8-lane
            // loop from q 8 up, the 4-lane loop for q 4.
            int j = 0;
            for (; j + 8 <= q; j += 8)
                forwardButterfly8 (inRe + s + j, inIm + s + j, inHiRe + s + j, inHiIm + s + j, re + s + j, im + s + j, q,
                                   w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
            for (; j < q; j += 4)
                forwardButterfly (inRe + s + j, inIm + s + j, inHiRe + s + j, inHiIm + s + j, re + s + j, im + s + j, q,
                                  w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
        }
    }
    return half;
}

// GCC 12 warns that the plain forms of some AVX-512 shuffles read an undefined register (their
// pass-through for masked lanes): the same instructions with every lane kept, from a defined one.
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 unpackLo16 (__m512 a, __m512 b) noexcept
{
    // The full mask keeps each computed lane, so the pass-through operand a never shows in the
    // result; it is there only to be a defined register.
    return _mm512_mask_unpacklo_ps (a, (__mmask16) 0xffff, a, b);
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 unpackHi16 (__m512 a, __m512 b) noexcept
{
    return _mm512_mask_unpackhi_ps (a, (__mmask16) 0xffff, a, b);
}

/** The 128-bit lanes of a and b picked by imm (two from a, then two from b). */
template <int imm>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 lanes16 (__m512 a, __m512 b) noexcept
{
    // Reads imm as _mm_shuffle_ps does, but on whole lanes of four floats. _MM_SHUFFLE (1, 0, 1,
    // 0) gives lanes 0 and 1 of a, then 0 and 1 of b; _MM_SHUFFLE (3, 1, 3, 1) gives lanes 1 and 3
    // of a, then of b.
    return _mm512_mask_shuffle_f32x4 (a, (__mmask16) 0xffff, a, b, imm);
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 broadcastFour16 (const float* p) noexcept
{
    // The four floats at p are repeated in all four 128-bit lanes, so four spans in one register
    // meet the same twiddles.
    return _mm512_mask_broadcast_f32x4 (_mm512_setzero_ps(), (__mmask16) 0xffff, _mm_loadu_ps (p));
}

// The same in 16 lanes.
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void multiply16 (__m512 xr, __m512 xi, __m512 cr, __m512 ci,
                                                                               __m512& yr, __m512& yi) noexcept
{
    // The same products and sums as multiply, for 16 values.
    yr = _mm512_sub_ps (_mm512_mul_ps (xr, cr), _mm512_mul_ps (xi, ci));
    yi = _mm512_add_ps (_mm512_mul_ps (xr, ci), _mm512_mul_ps (xi, cr));
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void multiplyConjugate16 (__m512 xr, __m512 xi, __m512 cr,
                                                                                        __m512 ci, __m512& yr,
                                                                                        __m512& yi) noexcept
{
    yr = _mm512_add_ps (_mm512_mul_ps (xr, cr), _mm512_mul_ps (xi, ci));
    yi = _mm512_sub_ps (_mm512_mul_ps (xi, cr), _mm512_mul_ps (xr, ci));
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void
    forwardButterfly16 (const float* loR, const float* loI, const float* hiR, const float* hiI, float* r, float* i, int q,
                        const float* w1r, const float* w1i, const float* w2r, const float* w2i, const float* w3r,
                        const float* w3i) noexcept
{
    // The 16-lane copy of forwardButterfly; q must be at least 16 here, and shorter quarter spans
    // go through forwardShortPass16 or the narrower steps.
    const __m512 a0r = _mm512_loadu_ps (loR), a0i = _mm512_loadu_ps (loI);
    const __m512 a1r = _mm512_loadu_ps (loR + q), a1i = _mm512_loadu_ps (loI + q);
    const __m512 a2r = _mm512_loadu_ps (hiR), a2i = _mm512_loadu_ps (hiI);
    const __m512 a3r = _mm512_loadu_ps (hiR + q), a3i = _mm512_loadu_ps (hiI + q);
    const __m512 t0r = _mm512_add_ps (a0r, a2r), t0i = _mm512_add_ps (a0i, a2i);
    const __m512 t1r = _mm512_sub_ps (a0r, a2r), t1i = _mm512_sub_ps (a0i, a2i);
    const __m512 t2r = _mm512_add_ps (a1r, a3r), t2i = _mm512_add_ps (a1i, a3i);
    const __m512 t3r = _mm512_sub_ps (a1r, a3r), t3i = _mm512_sub_ps (a1i, a3i);
    _mm512_storeu_ps (r, _mm512_add_ps (t0r, t2r));
    _mm512_storeu_ps (i, _mm512_add_ps (t0i, t2i));
    __m512 yr, yi;
    multiply16 (_mm512_sub_ps (t0r, t2r), _mm512_sub_ps (t0i, t2i), _mm512_loadu_ps (w2r), _mm512_loadu_ps (w2i), yr, yi);
    _mm512_storeu_ps (r + q, yr);
    _mm512_storeu_ps (i + q, yi);
    multiply16 (_mm512_add_ps (t1r, t3i), _mm512_sub_ps (t1i, t3r), _mm512_loadu_ps (w1r), _mm512_loadu_ps (w1i), yr, yi);
    _mm512_storeu_ps (r + 2 * q, yr);
    _mm512_storeu_ps (i + 2 * q, yi);
    multiply16 (_mm512_sub_ps (t1r, t3i), _mm512_add_ps (t1i, t3r), _mm512_loadu_ps (w3r), _mm512_loadu_ps (w3i), yr, yi);
    _mm512_storeu_ps (r + 3 * q, yr);
    _mm512_storeu_ps (i + 3 * q, yi);
}

/** Sixty-four points at p as 16-lane registers of quarter spans: with q 4, four spans of 16 (quarter
    k of span j in 128-bit lane j of register k); with q 8, two spans of 32 (quarter k of span j in
    256-bit half j of register k). Its own inverse (toSpans). */
template <int q>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void quartersOf (__m512 (&a)[4]) noexcept
{
    // With q 4 each register starts as one whole span, its quarters in the four 128-bit lanes. The
    // two rounds of shuffles transpose this 4 by 4 square of lanes, so register k ends with
    // quarter k of spans 0 to 3.
    if constexpr (q == 4)
    {
        // Pairs up spans: t0 holds quarters 0 and 1 of spans 0 and 1, t1 their quarters 2 and 3;
        // t2 and t3 hold the same for spans 2 and 3.
        const __m512 t0 = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (a[0], a[1]), t1 = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (a[0], a[1]);
        const __m512 t2 = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (a[2], a[3]), t3 = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (a[2], a[3]);
        // Lanes 0 and 2 of t0 and t2 are quarter 0 of the four spans in order; lanes 1 and 3 are
        // quarter 1.
        a[0] = lanes16<_MM_SHUFFLE (2, 0, 2, 0)> (t0, t2);
        a[1] = lanes16<_MM_SHUFFLE (3, 1, 3, 1)> (t0, t2);
        a[2] = lanes16<_MM_SHUFFLE (2, 0, 2, 0)> (t1, t3);
        a[3] = lanes16<_MM_SHUFFLE (3, 1, 3, 1)> (t1, t3);
    }
    else
    {
        // Only 4 and 8 have a layout here; another quarter span stops the build.
        static_assert (q == 8);
        // Registers: span 0's quarters 0 and 1, its 2 and 3, then span 1's; and back the same way.
        const __m512 s0 = a[0], s1 = a[1], s2 = a[2], s3 = a[3];
        // The low halves of s0 and s2 are quarter 0 of the two spans, the high halves quarter 1;
        // s1 and s3 give quarters 2 and 3 in the same manner.
        a[0] = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (s0, s2);
        a[1] = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (s0, s2);
        a[2] = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (s1, s3);
        a[3] = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (s1, s3);
    }
}

/** quartersOf undone. */
template <int q>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void toSpans (__m512 (&a)[4]) noexcept
{
    // The lane transpose for q 4 undoes itself. For q 8 a second quartersOf would put the low
    // halves of the old registers 0 and 1 together instead of restoring register 0, so that case
    // has its own shuffles.
    if constexpr (q == 4)
        quartersOf<4> (a);
    else
    {
        // y0 to y3 are the quarters, each with span 0 in its low half and span 1 in its high half.
        // Low halves of y0 and y1 rebuild span 0's first 16 points, those of y2 and y3 its last
        // 16; the high halves rebuild span 1.
        const __m512 y0 = a[0], y1 = a[1], y2 = a[2], y3 = a[3];
        a[0] = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (y0, y1);
        a[1] = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (y2, y3);
        a[2] = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (y0, y1);
        a[3] = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (y2, y3);
    }
}

/** A quarter span's q twiddles at p in every lane. */
template <int q>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 twiddles16 (const float* p) noexcept
{
    // For q 4 the four twiddles appear four times, for q 8 the eight appear twice, which matches
    // how quartersOf lays the spans side by side.
    if constexpr (q == 4)
        return broadcastFour16 (p);
    else
        return _mm512_mask_broadcast_f32x8 (_mm512_setzero_ps(), (__mmask16) 0xffff, _mm256_loadu_ps (p));
}

/** A forward radix-4 pass of quarter span 4 or 8 (n a multiple of 64), 64 points at a time in 16
    lanes: forwardButterfly's operations on every value. */
template <int q>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void forwardShortPass16 (const Twiddles& tw, float* re,
                                                                                float* im) noexcept
{
    // The twiddles are the same for every span, so they are loaded once before the loop rather
    // than in each butterfly.
    const __m512 w1r = twiddles16<q> (tw.re + 2 * q), w1i = twiddles16<q> (tw.im + 2 * q);
    const __m512 w2r = twiddles16<q> (tw.re + q), w2i = twiddles16<q> (tw.im + q);
    const __m512 w3r = twiddles16<q> (tw.re3 + q), w3i = twiddles16<q> (tw.im3 + q);
    // 64 points are four spans of 16 or two spans of 32, so a size that is not a multiple of 64
    // would be read and written past its end.
    for (int s = 0; s < tw.n; s += 64)
    {
        __m512 r[4], i[4];
        for (int k = 0; k < 4; ++k)
        {
            r[k] = _mm512_loadu_ps (re + s + 16 * k);
            i[k] = _mm512_loadu_ps (im + s + 16 * k);
        }
        // A quarter span of 4 or 8 does not fill a 16-lane register. Laying quarters of several
        // spans next to one another fills it, and the arithmetic below can then run without a
        // narrower remainder.
        quartersOf<q> (r);
        quartersOf<q> (i);
        const __m512 t0r = _mm512_add_ps (r[0], r[2]), t0i = _mm512_add_ps (i[0], i[2]);
        const __m512 t1r = _mm512_sub_ps (r[0], r[2]), t1i = _mm512_sub_ps (i[0], i[2]);
        const __m512 t2r = _mm512_add_ps (r[1], r[3]), t2i = _mm512_add_ps (i[1], i[3]);
        const __m512 t3r = _mm512_sub_ps (r[1], r[3]), t3i = _mm512_sub_ps (i[1], i[3]);
        r[0] = _mm512_add_ps (t0r, t2r);
        i[0] = _mm512_add_ps (t0i, t2i);
        // Register 1 takes w2 and register 2 takes w1, the same output order as in
        // forwardButterfly, so toSpans puts each result at the place the narrow form would.
        multiply16 (_mm512_sub_ps (t0r, t2r), _mm512_sub_ps (t0i, t2i), w2r, w2i, r[1], i[1]);
        multiply16 (_mm512_add_ps (t1r, t3i), _mm512_sub_ps (t1i, t3r), w1r, w1i, r[2], i[2]);
        multiply16 (_mm512_sub_ps (t1r, t3i), _mm512_add_ps (t1i, t3r), w3r, w3i, r[3], i[3]);
        // The points go back to their span order before the store, since the next pass and the
        // tail expect plain memory order.
        toSpans<q> (r);
        toSpans<q> (i);
        for (int k = 0; k < 4; ++k)
        {
            _mm512_storeu_ps (re + s + 16 * k, r[k]);
            _mm512_storeu_ps (im + s + 16 * k, i[k]);
        }
    }
}

/** The same passes 16 lanes at a time where the quarter span allows four or two spans a register where it is 4 or 8. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] int forwardPassesWidest (const Twiddles& tw, const float* loRe,
                                                                                const float* hiRe, const float* loIm,
                                                                                const float* hiIm, float* re,
                                                                                float* im, int until = 8) noexcept
{
    const int n = tw.n;
    // Runs the same sequence of half as the narrower forms, so the span it returns fits the same
    // tails.
    int half = n / 2;
    for (bool first = true; half >= until; half /= 4, first = false)
    {
        const int q = half / 2;
        const float* w1r = tw.re + 2 * q;
        const float* w1i = tw.im + 2 * q;
        const float* w2r = tw.re + q;
        const float* w2i = tw.im + q;
        const float* w3r = tw.re3 + q;
        const float* w3i = tw.im3 + q;
        const float* inRe = first ? loRe : re;
        const float* inIm = first ? loIm : im;
        const float* inHiRe = first ? hiRe : re + 2 * q;
        const float* inHiIm = first ? hiIm : im + 2 * q;
        const int spans = first ? q * 4 : n;
        // The short pass works in place on re and im, so it cannot stand in for the first pass,
        // whose input may lie elsewhere. Where it does not apply, the loops below fall back to 8
        // or 4 lanes.
        if (! first && n % 64 == 0 && (q == 4 || q == 8))
        {
            (q == 4 ? forwardShortPass16<4> : forwardShortPass16<8>) (tw, re, im);
            continue;
        }
        for (int s = 0; s < spans; s += 4 * q)
        {
            // As q is a power of two, one of the three loops covers it alone: 16 lanes from q 16
            // up, 8 lanes for q 8, 4 lanes for q 4.
            int j = 0;
            for (; j + 16 <= q; j += 16)
                forwardButterfly16 (inRe + s + j, inIm + s + j, inHiRe + s + j, inHiIm + s + j, re + s + j, im + s + j, q,
                                    w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
            for (; j + 8 <= q; j += 8)
                forwardButterfly8 (inRe + s + j, inIm + s + j, inHiRe + s + j, inHiIm + s + j, re + s + j, im + s + j, q,
                                   w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
            for (; j < q; j += 4)
                forwardButterfly (inRe + s + j, inIm + s + j, inHiRe + s + j, inHiIm + s + j, re + s + j, im + s + j, q,
                                  w1r + j, w1i + j, w2r + j, w2i + j, w3r + j, w3i + j);
        }
    }
    return half;
}

/** Thirty-two points at p (two sets of four groups of four) into lanes: point k of each group
    in register k, the first set in the low half, the second in the high half. */
[[gnu::target ("avx")]] inline void loadTransposedFours8 (const float* p, __m256 (&r)[4]) noexcept
{
    // Eight groups of four lie in y0 to y3, two per register. The first permutes pair group g with
    // group g + 4, so each 128-bit half holds one set and the in-lane shuffles below can transpose
    // both at once.
    const __m256 y0 = _mm256_loadu_ps (p), y1 = _mm256_loadu_ps (p + 8);
    const __m256 y2 = _mm256_loadu_ps (p + 16), y3 = _mm256_loadu_ps (p + 24);
    r[0] = _mm256_permute2f128_ps (y0, y2, 0x20);
    r[1] = _mm256_permute2f128_ps (y0, y2, 0x31);
    r[2] = _mm256_permute2f128_ps (y1, y3, 0x20);
    r[3] = _mm256_permute2f128_ps (y1, y3, 0x31);
    // An ordinary 4 by 4 transpose within each half. Register 0 ends with points 0, 4, 8, 12 in
    // its low half and 16, 20, 24, 28 in its high half.
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    r[0] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

/** loadTransposedFours8 undone, stored at p. */
[[gnu::target ("avx")]] inline void storeTransposedFours8 (float* p, const __m256 (&r)[4]) noexcept
{
    // A transpose undoes itself, so the same unpacks and shuffles bring back whole groups of four.
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 q0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 q1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 q2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 q3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    // The halves are then sorted back into memory order: q0 holds groups 0 and 4, q1 groups 1 and
    // 5, so their low halves are the first eight points and their high halves points 16 to 23.
    _mm256_storeu_ps (p, _mm256_permute2f128_ps (q0, q1, 0x20));
    _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (q2, q3, 0x20));
    _mm256_storeu_ps (p + 16, _mm256_permute2f128_ps (q0, q1, 0x31));
    _mm256_storeu_ps (p + 24, _mm256_permute2f128_ps (q2, q3, 0x31));
}

/** The forward's last passes 8 lanes at a time (n a multiple of 32): the span-4 pass when
    spanFour (twiddles c at cRe, cIm), then the two of span 4 and 2 as in Fft::forward. */
[[gnu::target ("avx")]] void forwardTailWide (const float* cRe, const float* cIm, bool spanFour, float* re, float* im,
                                              int n) noexcept
{
    // Needed when the radix-4 passes stopped at half 4, as for n 32 or 128: a single radix-2 pass
    // splits the open spans of 8 into spans of 4.
    if (spanFour)
    {
        // The four twiddles of span 8 in both halves, one copy for each of the two spans handled
        // together.
        const __m256 cr = _mm256_broadcast_ps ((const __m128*) cRe), ci = _mm256_broadcast_ps ((const __m128*) cIm);
        for (int s = 0; s < n; s += 16)
        {
            // Two spans of 8 side by side: u (their first fours) and v (their second fours) in lanes.
            float* r = re + s;
            float* i = im + s;
            const __m256 ar = _mm256_loadu_ps (r), br = _mm256_loadu_ps (r + 8);
            const __m256 ai = _mm256_loadu_ps (i), bi = _mm256_loadu_ps (i + 8);
            const __m256 ur = _mm256_permute2f128_ps (ar, br, 0x20), vr = _mm256_permute2f128_ps (ar, br, 0x31);
            const __m256 ui = _mm256_permute2f128_ps (ai, bi, 0x20), vi = _mm256_permute2f128_ps (ai, bi, 0x31);
            const __m256 sr = _mm256_add_ps (ur, vr), si = _mm256_add_ps (ui, vi);
            __m256 yr, yi;
            multiply8 (_mm256_sub_ps (ur, vr), _mm256_sub_ps (ui, vi), cr, ci, yr, yi);
            // The sum goes back as the first four points of each span and the rotated difference
            // as the second four; low halves belong to the first span, high halves to the second.
            _mm256_storeu_ps (r, _mm256_permute2f128_ps (sr, yr, 0x20));
            _mm256_storeu_ps (r + 8, _mm256_permute2f128_ps (sr, yr, 0x31));
            _mm256_storeu_ps (i, _mm256_permute2f128_ps (si, yi, 0x20));
            _mm256_storeu_ps (i + 8, _mm256_permute2f128_ps (si, yi, 0x31));
        }
    }
    // Steps through 32 points because loadTransposedFours8 takes eight groups of four, hence the
    // demand that n be a multiple of 32.
    for (int s = 0; s < n; s += 32)
    {
        __m256 r[4], i[4];
        loadTransposedFours8 (re + s, r);
        loadTransposedFours8 (im + s, i);
        const __m256 ar = _mm256_add_ps (r[0], r[2]), ai = _mm256_add_ps (i[0], i[2]);
        const __m256 br = _mm256_add_ps (r[1], r[3]), bi = _mm256_add_ps (i[1], i[3]);
        const __m256 cr = _mm256_sub_ps (r[0], r[2]), ci = _mm256_sub_ps (i[0], i[2]);
        // The difference of points 1 and 3 times -i, done by swapping parts: its real part is i1 -
        // i3 and its imaginary part r3 - r1. The only other twiddle of a span of 4 is 1, so this
        // pass loads none.
        const __m256 dr = _mm256_sub_ps (i[1], i[3]), di = _mm256_sub_ps (r[3], r[1]);
        r[0] = _mm256_add_ps (ar, br);
        i[0] = _mm256_add_ps (ai, bi);
        // Position 1 takes a - b, which is bin 2 of the four, and position 2 takes c + d, bin 1:
        // bit-reversed order again.
        r[1] = _mm256_sub_ps (ar, br);
        i[1] = _mm256_sub_ps (ai, bi);
        r[2] = _mm256_add_ps (cr, dr);
        i[2] = _mm256_add_ps (ci, di);
        r[3] = _mm256_sub_ps (cr, dr);
        i[3] = _mm256_sub_ps (ci, di);
        storeTransposedFours8 (re + s, r);
        storeTransposedFours8 (im + s, i);
    }
}

/** The inverse's first passes 8 lanes at a time (n a multiple of 32): those of span 2 and 4 as in
    Fft::inverse, then the span-4 one when spanFour. */
[[gnu::target ("avx")]] void inverseHeadWide (const float* cRe, const float* cIm, bool spanFour, float* re, float* im,
                                              int n) noexcept
{
    // Undoes the forward's last loop, so it comes first here. The input is in bit-reversed order:
    // of each four positions, 0 to 3 hold bins 0, 2, 1 and 3.
    for (int s = 0; s < n; s += 32)
    {
        __m256 r[4], i[4];
        loadTransposedFours8 (re + s, r);
        loadTransposedFours8 (im + s, i);
        const __m256 ar = _mm256_add_ps (r[0], r[1]), ai = _mm256_add_ps (i[0], i[1]);
        const __m256 br = _mm256_sub_ps (r[0], r[1]), bi = _mm256_sub_ps (i[0], i[1]);
        const __m256 cr = _mm256_add_ps (r[2], r[3]), ci = _mm256_add_ps (i[2], i[3]);
        // The difference of positions 2 and 3 times +i, the conjugate of the forward's -i: real
        // part i3 - i2, imaginary part r2 - r3.
        const __m256 dr = _mm256_sub_ps (i[3], i[2]), di = _mm256_sub_ps (r[2], r[3]);
        r[0] = _mm256_add_ps (ar, cr);
        i[0] = _mm256_add_ps (ai, ci);
        r[2] = _mm256_sub_ps (ar, cr);
        i[2] = _mm256_sub_ps (ai, ci);
        r[1] = _mm256_add_ps (br, dr);
        i[1] = _mm256_add_ps (bi, di);
        r[3] = _mm256_sub_ps (br, dr);
        i[3] = _mm256_sub_ps (bi, di);
        storeTransposedFours8 (re + s, r);
        storeTransposedFours8 (im + s, i);
    }
    // With half 2 the forward had no span-8 pass to undo, so the radix-4 passes can follow
    // directly.
    if (! spanFour)
        return;
    const __m256 cr = _mm256_broadcast_ps ((const __m128*) cRe), ci = _mm256_broadcast_ps ((const __m128*) cIm);
    for (int s = 0; s < n; s += 16)
    {
        float* r = re + s;
        float* i = im + s;
        const __m256 ar = _mm256_loadu_ps (r), br = _mm256_loadu_ps (r + 8);
        const __m256 ai = _mm256_loadu_ps (i), bi = _mm256_loadu_ps (i + 8);
        const __m256 ur = _mm256_permute2f128_ps (ar, br, 0x20), ui = _mm256_permute2f128_ps (ai, bi, 0x20);
        __m256 vr, vi;
        // The second four points are rotated back before the sum and difference, where the forward
        // rotates after them. Without a division by 2 each pass doubles the values; the scale is
        // settled in prepare.
        multiplyConjugate8 (_mm256_permute2f128_ps (ar, br, 0x31), _mm256_permute2f128_ps (ai, bi, 0x31), cr, ci, vr, vi);
        const __m256 sr = _mm256_add_ps (ur, vr), si = _mm256_add_ps (ui, vi);
        const __m256 dr = _mm256_sub_ps (ur, vr), di = _mm256_sub_ps (ui, vi);
        _mm256_storeu_ps (r, _mm256_permute2f128_ps (sr, dr, 0x20));
        _mm256_storeu_ps (r + 8, _mm256_permute2f128_ps (sr, dr, 0x31));
        _mm256_storeu_ps (i, _mm256_permute2f128_ps (si, di, 0x20));
        _mm256_storeu_ps (i + 8, _mm256_permute2f128_ps (si, di, 0x31));
    }
}
/** Sixty-four points at p (four sets of four groups of four) into lanes: point k of each group in
    register k, each set in its own 128-bit lane; its own inverse. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void transposeFours16 (__m512 (&r)[4]) noexcept
{
    // Transposes within each 128-bit lane, so lane 0 takes its four groups from the starts of the
    // four registers: groups 0, 4, 8 and 12. This order differs from the 8-lane form's, which does
    // no harm because the span-4 pass treats each group alike.
    const __m512 t0 = unpackLo16 (r[0], r[1]), t1 = unpackHi16 (r[0], r[1]);
    const __m512 t2 = unpackLo16 (r[2], r[3]), t3 = unpackHi16 (r[2], r[3]);
    r[0] = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    r[1] = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    r[2] = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    r[3] = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void loadTransposedFours16 (const float* p,
                                                                                          __m512 (&r)[4]) noexcept
{
    // Register k is filled from 16 points in a row, that is from groups 4 k to 4 k + 3.
    for (int k = 0; k < 4; ++k)
        r[k] = _mm512_loadu_ps (p + 16 * k);
    transposeFours16 (r);
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void storeTransposedFours16 (float* p, __m512 (&r)[4]) noexcept
{
    // The same transpose puts each group back in the lane it came from, so the order of groups in
    // memory is kept. It works on r itself, which afterwards no longer holds lanes by point.
    transposeFours16 (r);
    for (int k = 0; k < 4; ++k)
        _mm512_storeu_ps (p + 16 * k, r[k]);
}

/** Four spans of 8 at p: their first fours (u) and their second fours (v) in lanes, and back. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void loadSpansOfEight16 (const float* p, __m512& u,
                                                                                       __m512& v) noexcept
{
    // a holds spans 0 and 1, b spans 2 and 3, each span as two 128-bit lanes. The even lanes are
    // the first fours and the odd lanes the second fours.
    const __m512 a = _mm512_loadu_ps (p), b = _mm512_loadu_ps (p + 16);
    u = lanes16<_MM_SHUFFLE (2, 0, 2, 0)> (a, b);
    v = lanes16<_MM_SHUFFLE (3, 1, 3, 1)> (a, b);
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void storeSpansOfEight16 (float* p, __m512 u, __m512 v) noexcept
{
    // lo gathers the fours of spans 0 and 1, hi those of spans 2 and 3, with both u parts before
    // both v parts.
    const __m512 lo = lanes16<_MM_SHUFFLE (1, 0, 1, 0)> (u, v);
    const __m512 hi = lanes16<_MM_SHUFFLE (3, 2, 3, 2)> (u, v);
    // Interleaves them: from u0 u1 v0 v1 the pick 0, 2, 1, 3 gives u0 v0 u1 v1, the order in
    // memory.
    _mm512_storeu_ps (p, lanes16<_MM_SHUFFLE (3, 1, 2, 0)> (lo, lo));
    _mm512_storeu_ps (p + 16, lanes16<_MM_SHUFFLE (3, 1, 2, 0)> (hi, hi));
}

/** forwardTailWide 16 lanes at a time (n a multiple of 64): the same operations per value. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void forwardTailWidest (const float* cRe, const float* cIm,
                                                                               bool spanFour, float* re, float* im,
                                                                               int n) noexcept
{
    if (spanFour)
    {
        // One copy of the four span-8 twiddles for each of the four spans that loadSpansOfEight16
        // puts side by side.
        const __m512 cr = broadcastFour16 (cRe), ci = broadcastFour16 (cIm);
        for (int s = 0; s < n; s += 32)
        {
            __m512 ur, vr, ui, vi;
            loadSpansOfEight16 (re + s, ur, vr);
            loadSpansOfEight16 (im + s, ui, vi);
            const __m512 sr = _mm512_add_ps (ur, vr), si = _mm512_add_ps (ui, vi);
            __m512 yr, yi;
            multiply16 (_mm512_sub_ps (ur, vr), _mm512_sub_ps (ui, vi), cr, ci, yr, yi);
            storeSpansOfEight16 (re + s, sr, yr);
            storeSpansOfEight16 (im + s, si, yi);
        }
    }
    // Takes sixteen groups of four a step, so n must be a multiple of 64; forwardOf sends smaller
    // sizes to the 8-lane tail.
    for (int s = 0; s < n; s += 64)
    {
        __m512 r[4], i[4];
        loadTransposedFours16 (re + s, r);
        loadTransposedFours16 (im + s, i);
        const __m512 ar = _mm512_add_ps (r[0], r[2]), ai = _mm512_add_ps (i[0], i[2]);
        const __m512 br = _mm512_add_ps (r[1], r[3]), bi = _mm512_add_ps (i[1], i[3]);
        const __m512 cr = _mm512_sub_ps (r[0], r[2]), ci = _mm512_sub_ps (i[0], i[2]);
        // Again the product by -i through swapped parts, as in forwardTailWide.
        const __m512 dr = _mm512_sub_ps (i[1], i[3]), di = _mm512_sub_ps (r[3], r[1]);
        r[0] = _mm512_add_ps (ar, br);
        i[0] = _mm512_add_ps (ai, bi);
        r[1] = _mm512_sub_ps (ar, br);
        i[1] = _mm512_sub_ps (ai, bi);
        r[2] = _mm512_add_ps (cr, dr);
        i[2] = _mm512_add_ps (ci, di);
        r[3] = _mm512_sub_ps (cr, dr);
        i[3] = _mm512_sub_ps (ci, di);
        storeTransposedFours16 (re + s, r);
        storeTransposedFours16 (im + s, i);
    }
}

/** inverseHeadWide 16 lanes at a time (n a multiple of 64): the same operations per value. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void inverseHeadWidest (const float* cRe, const float* cIm,
                                                                               bool spanFour, float* re, float* im,
                                                                               int n) noexcept
{
    // Undoes the forward's last loop first, sixteen groups a step, and leaves spans of 4 points in
    // natural order for the pass below or the radix-4 passes.
    for (int s = 0; s < n; s += 64)
    {
        __m512 r[4], i[4];
        loadTransposedFours16 (re + s, r);
        loadTransposedFours16 (im + s, i);
        const __m512 ar = _mm512_add_ps (r[0], r[1]), ai = _mm512_add_ps (i[0], i[1]);
        const __m512 br = _mm512_sub_ps (r[0], r[1]), bi = _mm512_sub_ps (i[0], i[1]);
        const __m512 cr = _mm512_add_ps (r[2], r[3]), ci = _mm512_add_ps (i[2], i[3]);
        const __m512 dr = _mm512_sub_ps (i[3], i[2]), di = _mm512_sub_ps (r[2], r[3]);
        r[0] = _mm512_add_ps (ar, cr);
        i[0] = _mm512_add_ps (ai, ci);
        r[2] = _mm512_sub_ps (ar, cr);
        i[2] = _mm512_sub_ps (ai, ci);
        r[1] = _mm512_add_ps (br, dr);
        i[1] = _mm512_add_ps (bi, di);
        r[3] = _mm512_sub_ps (br, dr);
        i[3] = _mm512_sub_ps (bi, di);
        storeTransposedFours16 (re + s, r);
        storeTransposedFours16 (im + s, i);
    }
    // Without an open span-8 pass the spans of 4 go straight to inversePassesWidest, which then
    // starts at half 8.
    if (! spanFour)
        return;
    const __m512 cr = broadcastFour16 (cRe), ci = broadcastFour16 (cIm);
    for (int s = 0; s < n; s += 32)
    {
        __m512 ur, xr, ui, xi;
        loadSpansOfEight16 (re + s, ur, xr);
        loadSpansOfEight16 (im + s, ui, xi);
        __m512 vr, vi;
        // Rotates the second fours back into separate variables, since both the sum and the
        // difference below need them.
        multiplyConjugate16 (xr, xi, cr, ci, vr, vi);
        storeSpansOfEight16 (re + s, _mm512_add_ps (ur, vr), _mm512_sub_ps (ur, vr));
        storeSpansOfEight16 (im + s, _mm512_add_ps (ui, vi), _mm512_sub_ps (ui, vi));
    }
}
} // namespace

void PartitionedConvolver::Fft::forward (float* re, float* im, cpu::Width width) const noexcept
{
    // In place: the two halves are the halves of re and im themselves. Each butterfly loads its
    // inputs before it stores to the same positions, so nothing is overwritten unread.
    forward (re, re + size / 2, im, im + size / 2, re, im, width);
}

void PartitionedConvolver::Fft::forward (const float* loRe, const float* hiRe, const float* loIm, const float* hiIm,
                                         float* re, float* im, cpu::Width width) const noexcept
{
    // The recursion takes its size as an argument, so the tables' own size is only the starting
    // point.
    forwardOf (size, loRe, hiRe, loIm, hiIm, re, im, width);
}

void PartitionedConvolver::Fft::forwardOf (int n, const float* loRe, const float* hiRe, const float* loIm,
                                           const float* hiIm, float* re, float* im, cpu::Width width) const noexcept
{
    const bool wide = width != cpu::Width::sse2;
    // Only n changes from level to level of the recursion; the table pointers stay those of the
    // whole transform, as an entry belongs to a span length.
    const Twiddles tw { twRe.data(), twIm.data(), tw3Re.data(), tw3Im.data(), n };
    // blockedSize marks the size up to which all passes sweep the whole data one after another.
    if (n > blockedSize)
    {
        // The first pass over all of it, then each quarter span to the end while it stays in the
        // nearest cache, instead of every pass over all of it: the same operations on every value.
        if (width == cpu::Width::avx512)
            forwardPassesWidest (tw, loRe, hiRe, loIm, hiIm, re, im, n / 2);
        else if (wide)
            forwardPassesWide (tw, loRe, hiRe, loIm, hiIm, re, im, n / 2);
        else
            forwardPasses (tw, loRe, hiRe, loIm, hiIm, re, im, n / 2);
        // After one radix-4 pass the four quarter spans are independent transforms of n / 4
        // points. A size of 1024, for instance, would leave four of 256 at offsets 0, 256, 512 and
        // 768.
        for (int k = 0; k < 4; ++k)
        {
            float* r = re + k * (n / 4);
            float* i = im + k * (n / 4);
            // Runs in place, with both input halves inside the quarter itself. Dividing by 4 keeps
            // the remaining passes the same, so each quarter ends with the tail that the unsplit
            // transform would have used.
            forwardOf (n / 4, r, r + n / 8, i, i + n / 8, r, i, width);
        }
        // The quarters were finished by their own tails, so the tails below must not run again on
        // the whole.
        return;
    }
    // Every form returns the same half for a given n, so the choice of tail does not depend on the
    // width.
    const int half = width == cpu::Width::avx512 ? forwardPassesWidest (tw, loRe, hiRe, loIm, hiIm, re, im)
                     : wide                      ? forwardPassesWide (tw, loRe, hiRe, loIm, hiIm, re, im)
                                                 : forwardPasses (tw, loRe, hiRe, loIm, hiIm, re, im);
    // The tails need 64 or 32 points a step. n 32 with 16 lanes at hand therefore goes on to the
    // 8-lane tail, and smaller sizes to the 4-lane code.
    if (width == cpu::Width::avx512 && n % 64 == 0)
    {
        // Offset 4 in the tables is where the four twiddles of span 8 start.
        forwardTailWidest (twRe.data() + 4, twIm.data() + 4, half == 4, re, im, n);
        return;
    }
    if (wide && n % 32 == 0)
    {
        forwardTailWide (twRe.data() + 4, twIm.data() + 4, half == 4, re, im, n);
        return;
    }
    // The open spans of 8 get their radix-2 pass: sums to the first four points, differences times
    // w to the second four. For n 32 this follows a single radix-4 pass with q 8.
    if (half == 4)
    {
        const __m128 cr = _mm_loadu_ps (twRe.data() + 4), ci = _mm_loadu_ps (twIm.data() + 4);
        for (int s = 0; s < n; s += 8)
        {
            float* r = re + s;
            float* i = im + s;
            const __m128 ur = _mm_loadu_ps (r), ui = _mm_loadu_ps (i);
            const __m128 vr = _mm_loadu_ps (r + 4), vi = _mm_loadu_ps (i + 4);
            _mm_storeu_ps (r, _mm_add_ps (ur, vr));
            _mm_storeu_ps (i, _mm_add_ps (ui, vi));
            __m128 yr, yi;
            multiply (_mm_sub_ps (ur, vr), _mm_sub_ps (ui, vi), cr, ci, yr, yi);
            _mm_storeu_ps (r + 4, yr);
            _mm_storeu_ps (i + 4, yi);
        }
    }
    // The last two passes four points at a time (span 4 with twiddles 1 and -i, then span 2): four
    // such groups side by side, transposed into lanes.
    int s = 0;
    // One step of 16 points is four groups of four, the amount inTransposedFours handles.
    for (; s + 16 <= n; s += 16)
        inTransposedFours (re + s, im + s, [] (__m128& r0, __m128& r1, __m128& r2, __m128& r3,
                                              __m128& i0, __m128& i1, __m128& i2, __m128& i3)
        {
            const __m128 ar = _mm_add_ps (r0, r2), ai = _mm_add_ps (i0, i2);
            const __m128 br = _mm_add_ps (r1, r3), bi = _mm_add_ps (i1, i3);
            const __m128 cr = _mm_sub_ps (r0, r2), ci = _mm_sub_ps (i0, i2);
            const __m128 dr = _mm_sub_ps (i1, i3), di = _mm_sub_ps (r3, r1); // (x1 - x3) (-i)
            // The order a + b, a - b, c + d, c - d puts bins 0, 2, 1 and 3 of each group at
            // positions 0 to 3, so the finished spectrum is bit-reversed throughout.
            r0 = _mm_add_ps (ar, br);
            i0 = _mm_add_ps (ai, bi);
            r1 = _mm_sub_ps (ar, br);
            i1 = _mm_sub_ps (ai, bi);
            r2 = _mm_add_ps (cr, dr);
            i2 = _mm_add_ps (ci, di);
            r3 = _mm_sub_ps (cr, dr);
            i3 = _mm_sub_ps (ci, di);
        });
    // Picks up sizes below 16, one group of four at a time. From 16 up a power of two leaves
    // nothing for this loop.
    for (; s < n; s += 4)
    {
        float* r = re + s;
        float* i = im + s;
        // The four sums and differences are taken into locals first, as the stores below overwrite
        // the same four points.
        const float r0 = r[0] + r[2], i0 = i[0] + i[2];
        const float r1 = r[1] + r[3], i1 = i[1] + i[3];
        const float r2 = r[0] - r[2], i2 = i[0] - i[2];
        const float r3 = i[1] - i[3], i3 = r[3] - r[1]; // (x1 - x3) (-i)
        r[0] = r0 + r1;
        i[0] = i0 + i1;
        r[1] = r0 - r1;
        i[1] = i0 - i1;
        r[2] = r2 + r3;
        i[2] = i2 + i3;
        r[3] = r2 - r3;
        i[3] = i2 - i3;
    }
}

namespace
{
/** One radix-4 step of the inverse on 4 lanes at r + k q, in place. */
inline void inverseButterfly (float* r, float* i, int q, const float* w1r, const float* w1i, const float* w2r,
                              const float* w2i, const float* w3r, const float* w3i) noexcept
{
    // The mirror image of forwardButterfly: the twiddles come off first, with their conjugates,
    // and the sums and differences follow. Every load happens before the first store, so r and i
    // may be overwritten in place.
    const __m128 t0r = _mm_loadu_ps (r), t0i = _mm_loadu_ps (i);
    __m128 t1r, t1i, t2r, t2i, t3r, t3i;
    // The quarter at q was rotated by w2 and the quarter at 2 q by w1 on the way in, so the
    // pairing here has to be the same.
    multiplyConjugate (_mm_loadu_ps (r + q), _mm_loadu_ps (i + q), _mm_loadu_ps (w2r), _mm_loadu_ps (w2i), t1r, t1i);
    multiplyConjugate (_mm_loadu_ps (r + 2 * q), _mm_loadu_ps (i + 2 * q), _mm_loadu_ps (w1r), _mm_loadu_ps (w1i), t2r, t2i);
    multiplyConjugate (_mm_loadu_ps (r + 3 * q), _mm_loadu_ps (i + 3 * q), _mm_loadu_ps (w3r), _mm_loadu_ps (w3i), t3r, t3i);
    // The first folded radix-2 pass: e0 and e1 rejoin the even bins, e2 and e3 the odd ones.
    const __m128 e0r = _mm_add_ps (t0r, t1r), e0i = _mm_add_ps (t0i, t1i);
    const __m128 e1r = _mm_sub_ps (t0r, t1r), e1i = _mm_sub_ps (t0i, t1i);
    const __m128 e2r = _mm_add_ps (t2r, t3r), e2i = _mm_add_ps (t2i, t3i);
    const __m128 e3r = _mm_sub_ps (t2r, t3r), e3i = _mm_sub_ps (t2i, t3i);
    // Outputs are in natural order again: time quarters 0, 1, 2 and 3 at 0, q, 2 q and 3 q.
    // Forward and inverse together multiply each value by n, since no pass divides.
    _mm_storeu_ps (r, _mm_add_ps (e0r, e2r));
    _mm_storeu_ps (i, _mm_add_ps (e0i, e2i));
    _mm_storeu_ps (r + 2 * q, _mm_sub_ps (e0r, e2r));
    _mm_storeu_ps (i + 2 * q, _mm_sub_ps (e0i, e2i));
    // e1 + i e3 and e1 - i e3
    _mm_storeu_ps (r + q, _mm_sub_ps (e1r, e3i));
    _mm_storeu_ps (i + q, _mm_add_ps (e1i, e3r));
    _mm_storeu_ps (r + 3 * q, _mm_add_ps (e1r, e3i));
    _mm_storeu_ps (i + 3 * q, _mm_sub_ps (e1i, e3r));
}

/** The last step (span n / 2) for the second half only, from r + k q into outR and outI. */
inline void inverseLastButterfly (const float* r, const float* i, float* outR, float* outI, int q, const float* w1r,
                                  const float* w1i, const float* w2r, const float* w2i, const float* w3r,
                                  const float* w3i) noexcept
{
    // Reads the spectrum's four quarters as inverseButterfly does but leaves them unchanged.
    const __m128 t0r = _mm_loadu_ps (r), t0i = _mm_loadu_ps (i);
    __m128 t1r, t1i, t2r, t2i, t3r, t3i;
    multiplyConjugate (_mm_loadu_ps (r + q), _mm_loadu_ps (i + q), _mm_loadu_ps (w2r), _mm_loadu_ps (w2i), t1r, t1i);
    multiplyConjugate (_mm_loadu_ps (r + 2 * q), _mm_loadu_ps (i + 2 * q), _mm_loadu_ps (w1r), _mm_loadu_ps (w1i), t2r, t2i);
    multiplyConjugate (_mm_loadu_ps (r + 3 * q), _mm_loadu_ps (i + 3 * q), _mm_loadu_ps (w3r), _mm_loadu_ps (w3i), t3r, t3i);
    const __m128 e0r = _mm_add_ps (t0r, t1r), e0i = _mm_add_ps (t0i, t1i);
    const __m128 e1r = _mm_sub_ps (t0r, t1r), e1i = _mm_sub_ps (t0i, t1i);
    const __m128 e2r = _mm_add_ps (t2r, t3r), e2i = _mm_add_ps (t2i, t3i);
    const __m128 e3r = _mm_sub_ps (t2r, t3r), e3i = _mm_sub_ps (t2i, t3i);
    // Only quarters 2 and 3 of the result are stored, at outR and outR + q. The first half of an
    // overlap-save window holds wrapped-around values that endBlock has no use for, so it is never
    // computed.
    _mm_storeu_ps (outR, _mm_sub_ps (e0r, e2r));
    _mm_storeu_ps (outI, _mm_sub_ps (e0i, e2i));
    // e1 - i e3
    _mm_storeu_ps (outR + q, _mm_add_ps (e1r, e3i));
    _mm_storeu_ps (outI + q, _mm_sub_ps (e1i, e3r));
}

[[gnu::target ("avx")]] inline void inverseButterfly8 (float* r, float* i, int q, const float* w1r, const float* w1i,
                                                       const float* w2r, const float* w2i, const float* w3r,
                                                       const float* w3i) noexcept
{
    // inverseButterfly on eight neighbouring j; q must be at least 8 so that the quarters do not
    // overlap within a register.
    const __m256 t0r = _mm256_loadu_ps (r), t0i = _mm256_loadu_ps (i);
    __m256 t1r, t1i, t2r, t2i, t3r, t3i;
    multiplyConjugate8 (_mm256_loadu_ps (r + q), _mm256_loadu_ps (i + q), _mm256_loadu_ps (w2r), _mm256_loadu_ps (w2i), t1r, t1i);
    multiplyConjugate8 (_mm256_loadu_ps (r + 2 * q), _mm256_loadu_ps (i + 2 * q), _mm256_loadu_ps (w1r), _mm256_loadu_ps (w1i), t2r,
                        t2i);
    multiplyConjugate8 (_mm256_loadu_ps (r + 3 * q), _mm256_loadu_ps (i + 3 * q), _mm256_loadu_ps (w3r), _mm256_loadu_ps (w3i), t3r,
                        t3i);
    const __m256 e0r = _mm256_add_ps (t0r, t1r), e0i = _mm256_add_ps (t0i, t1i);
    const __m256 e1r = _mm256_sub_ps (t0r, t1r), e1i = _mm256_sub_ps (t0i, t1i);
    const __m256 e2r = _mm256_add_ps (t2r, t3r), e2i = _mm256_add_ps (t2i, t3i);
    const __m256 e3r = _mm256_sub_ps (t2r, t3r), e3i = _mm256_sub_ps (t2i, t3i);
    _mm256_storeu_ps (r, _mm256_add_ps (e0r, e2r));
    _mm256_storeu_ps (i, _mm256_add_ps (e0i, e2i));
    _mm256_storeu_ps (r + 2 * q, _mm256_sub_ps (e0r, e2r));
    _mm256_storeu_ps (i + 2 * q, _mm256_sub_ps (e0i, e2i));
    _mm256_storeu_ps (r + q, _mm256_sub_ps (e1r, e3i));
    _mm256_storeu_ps (i + q, _mm256_add_ps (e1i, e3r));
    _mm256_storeu_ps (r + 3 * q, _mm256_add_ps (e1r, e3i));
    _mm256_storeu_ps (i + 3 * q, _mm256_sub_ps (e1i, e3r));
}

[[gnu::target ("avx")]] inline void inverseLastButterfly8 (const float* r, const float* i, float* outR, float* outI, int q,
                                                           const float* w1r, const float* w1i, const float* w2r,
                                                           const float* w2i, const float* w3r, const float* w3i) noexcept
{
    // inverseLastButterfly on eight neighbouring j, again storing just the second half of the
    // result.
    const __m256 t0r = _mm256_loadu_ps (r), t0i = _mm256_loadu_ps (i);
    __m256 t1r, t1i, t2r, t2i, t3r, t3i;
    multiplyConjugate8 (_mm256_loadu_ps (r + q), _mm256_loadu_ps (i + q), _mm256_loadu_ps (w2r), _mm256_loadu_ps (w2i), t1r, t1i);
    multiplyConjugate8 (_mm256_loadu_ps (r + 2 * q), _mm256_loadu_ps (i + 2 * q), _mm256_loadu_ps (w1r), _mm256_loadu_ps (w1i), t2r,
                        t2i);
    multiplyConjugate8 (_mm256_loadu_ps (r + 3 * q), _mm256_loadu_ps (i + 3 * q), _mm256_loadu_ps (w3r), _mm256_loadu_ps (w3i), t3r,
                        t3i);
    const __m256 e0r = _mm256_add_ps (t0r, t1r), e0i = _mm256_add_ps (t0i, t1i);
    const __m256 e1r = _mm256_sub_ps (t0r, t1r), e1i = _mm256_sub_ps (t0i, t1i);
    const __m256 e2r = _mm256_add_ps (t2r, t3r), e2i = _mm256_add_ps (t2i, t3i);
    const __m256 e3r = _mm256_sub_ps (t2r, t3r), e3i = _mm256_sub_ps (t2i, t3i);
    _mm256_storeu_ps (outR, _mm256_sub_ps (e0r, e2r));
    _mm256_storeu_ps (outI, _mm256_sub_ps (e0i, e2i));
    _mm256_storeu_ps (outR + q, _mm256_add_ps (e1r, e3i));
    _mm256_storeu_ps (outI + q, _mm256_sub_ps (e1i, e3r));
}

/** The inverse's radix-4 passes from span `from` (8 or 16) up, then its last pass into out. */
void inversePasses (const Twiddles& tw, int from, float* re, float* im, float* outRe, float* outIm) noexcept
{
    const int n = tw.n;
    // With an output the last pass is kept out of this loop, because it writes elsewhere and only
    // half its results. For n 256 and from 8 the loop does half 8 and 32 and leaves 128 to the
    // code below; without an output it does 128 too.
    for (int half = from; half < (outRe != nullptr ? n / 2 : n); half *= 4)
    {
        // The twiddle offsets are those of forwardPasses for the same q: w1 at 2 q, w2 at q, w3 at
        // q of the third-power table.
        const int q = half / 2;
        for (int s = 0; s < n; s += 4 * q)
            for (int j = 0; j < q; j += 4)
                inverseButterfly (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                  tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
    }
    if (outRe == nullptr)
        return; // a quarter of a larger inverse, its last pass done in place above
    // The last pass is one span over all n points, so its quarter span is n / 4; outRe and outIm
    // receive n / 2 floats each.
    const int q = n / 4;
    for (int j = 0; j < q; j += 4)
        inverseLastButterfly (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                              tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
}

/** The same 8 lanes at a time where the quarter span allows (4 where it is 4). */
[[gnu::target ("avx")]] void inversePassesWide (const Twiddles& tw, int from, float* re, float* im, float* outRe,
                                                float* outIm) noexcept
{
    const int n = tw.n;
    // The same bounds as in inversePasses: half climbs in steps of four and stops before n / 2
    // when the last pass writes to outRe.
    for (int half = from; half < (outRe != nullptr ? n / 2 : n); half *= 4)
    {
        const int q = half / 2;
        for (int s = 0; s < n; s += 4 * q)
        {
            // The 8-lane loop does the whole quarter span from q 8 up, and the 4-lane loop serves
            // q 4.
            int j = 0;
            for (; j + 8 <= q; j += 8)
                inverseButterfly8 (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                   tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
            for (; j < q; j += 4)
                inverseButterfly (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                  tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
        }
    }
    if (outRe == nullptr)
        return; // a quarter of a larger inverse, its last pass done in place above
    const int q = n / 4;
    // The last pass has the same split into lanes, so a transform of 16 points, with q 4, still
    // gets through on the 4-lane step.
    int j = 0;
    for (; j + 8 <= q; j += 8)
        inverseLastButterfly8 (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                               tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
    for (; j < q; j += 4)
        inverseLastButterfly (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                              tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
}
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void inverseButterfly16 (float* r, float* i, int q,
                                                                                       const float* w1r, const float* w1i,
                                                                                       const float* w2r, const float* w2i,
                                                                                       const float* w3r,
                                                                                       const float* w3i) noexcept
{
    // The 16-lane copy of inverseButterfly, for quarter spans of at least 16.
    const __m512 t0r = _mm512_loadu_ps (r), t0i = _mm512_loadu_ps (i);
    __m512 t1r, t1i, t2r, t2i, t3r, t3i;
    multiplyConjugate16 (_mm512_loadu_ps (r + q), _mm512_loadu_ps (i + q), _mm512_loadu_ps (w2r), _mm512_loadu_ps (w2i), t1r,
                         t1i);
    multiplyConjugate16 (_mm512_loadu_ps (r + 2 * q), _mm512_loadu_ps (i + 2 * q), _mm512_loadu_ps (w1r),
                         _mm512_loadu_ps (w1i), t2r, t2i);
    multiplyConjugate16 (_mm512_loadu_ps (r + 3 * q), _mm512_loadu_ps (i + 3 * q), _mm512_loadu_ps (w3r),
                         _mm512_loadu_ps (w3i), t3r, t3i);
    const __m512 e0r = _mm512_add_ps (t0r, t1r), e0i = _mm512_add_ps (t0i, t1i);
    const __m512 e1r = _mm512_sub_ps (t0r, t1r), e1i = _mm512_sub_ps (t0i, t1i);
    const __m512 e2r = _mm512_add_ps (t2r, t3r), e2i = _mm512_add_ps (t2i, t3i);
    const __m512 e3r = _mm512_sub_ps (t2r, t3r), e3i = _mm512_sub_ps (t2i, t3i);
    _mm512_storeu_ps (r, _mm512_add_ps (e0r, e2r));
    _mm512_storeu_ps (i, _mm512_add_ps (e0i, e2i));
    _mm512_storeu_ps (r + 2 * q, _mm512_sub_ps (e0r, e2r));
    _mm512_storeu_ps (i + 2 * q, _mm512_sub_ps (e0i, e2i));
    _mm512_storeu_ps (r + q, _mm512_sub_ps (e1r, e3i));
    _mm512_storeu_ps (i + q, _mm512_add_ps (e1i, e3r));
    _mm512_storeu_ps (r + 3 * q, _mm512_add_ps (e1r, e3i));
    _mm512_storeu_ps (i + 3 * q, _mm512_sub_ps (e1i, e3r));
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void
    inverseLastButterfly16 (const float* r, const float* i, float* outR, float* outI, int q, const float* w1r,
                            const float* w1i, const float* w2r, const float* w2i, const float* w3r, const float* w3i) noexcept
{
    // The 16-lane copy of inverseLastButterfly: r and i stay as they are, and outR and outI get
    // the second half.
    const __m512 t0r = _mm512_loadu_ps (r), t0i = _mm512_loadu_ps (i);
    __m512 t1r, t1i, t2r, t2i, t3r, t3i;
    multiplyConjugate16 (_mm512_loadu_ps (r + q), _mm512_loadu_ps (i + q), _mm512_loadu_ps (w2r), _mm512_loadu_ps (w2i), t1r,
                         t1i);
    multiplyConjugate16 (_mm512_loadu_ps (r + 2 * q), _mm512_loadu_ps (i + 2 * q), _mm512_loadu_ps (w1r),
                         _mm512_loadu_ps (w1i), t2r, t2i);
    multiplyConjugate16 (_mm512_loadu_ps (r + 3 * q), _mm512_loadu_ps (i + 3 * q), _mm512_loadu_ps (w3r),
                         _mm512_loadu_ps (w3i), t3r, t3i);
    const __m512 e0r = _mm512_add_ps (t0r, t1r), e0i = _mm512_add_ps (t0i, t1i);
    const __m512 e1r = _mm512_sub_ps (t0r, t1r), e1i = _mm512_sub_ps (t0i, t1i);
    const __m512 e2r = _mm512_add_ps (t2r, t3r), e2i = _mm512_add_ps (t2i, t3i);
    const __m512 e3r = _mm512_sub_ps (t2r, t3r), e3i = _mm512_sub_ps (t2i, t3i);
    _mm512_storeu_ps (outR, _mm512_sub_ps (e0r, e2r));
    _mm512_storeu_ps (outI, _mm512_sub_ps (e0i, e2i));
    _mm512_storeu_ps (outR + q, _mm512_add_ps (e1r, e3i));
    _mm512_storeu_ps (outI + q, _mm512_sub_ps (e1i, e3r));
}

/** An inverse radix-4 pass of quarter span 4 or 8 (n a multiple of 64), 64 points at a time in 16
    lanes: inverseButterfly's operations on every value. */
template <int q>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void inverseShortPass16 (const Twiddles& tw, float* re,
                                                                                float* im) noexcept
{
    // Loaded once for all spans; each register repeats the q twiddles so that they line up with
    // the quarters after quartersOf.
    const __m512 w1r = twiddles16<q> (tw.re + 2 * q), w1i = twiddles16<q> (tw.im + 2 * q);
    const __m512 w2r = twiddles16<q> (tw.re + q), w2i = twiddles16<q> (tw.im + q);
    const __m512 w3r = twiddles16<q> (tw.re3 + q), w3i = twiddles16<q> (tw.im3 + q);
    for (int s = 0; s < tw.n; s += 64)
    {
        __m512 r[4], i[4];
        for (int k = 0; k < 4; ++k)
        {
            r[k] = _mm512_loadu_ps (re + s + 16 * k);
            i[k] = _mm512_loadu_ps (im + s + 16 * k);
        }
        // Brings equal quarters of four spans of 16, or of two spans of 32, into one register, as
        // the forward's short pass does.
        quartersOf<q> (r);
        quartersOf<q> (i);
        __m512 t1r, t1i, t2r, t2i, t3r, t3i;
        // Register 1 goes with w2 and register 2 with w1, the swap that forwardShortPass16 left in
        // the data.
        multiplyConjugate16 (r[1], i[1], w2r, w2i, t1r, t1i);
        multiplyConjugate16 (r[2], i[2], w1r, w1i, t2r, t2i);
        multiplyConjugate16 (r[3], i[3], w3r, w3i, t3r, t3i);
        const __m512 e0r = _mm512_add_ps (r[0], t1r), e0i = _mm512_add_ps (i[0], t1i);
        const __m512 e1r = _mm512_sub_ps (r[0], t1r), e1i = _mm512_sub_ps (i[0], t1i);
        const __m512 e2r = _mm512_add_ps (t2r, t3r), e2i = _mm512_add_ps (t2i, t3i);
        const __m512 e3r = _mm512_sub_ps (t2r, t3r), e3i = _mm512_sub_ps (t2i, t3i);
        // r[0] and i[0] can be overwritten here because e0 and e1 already hold what was needed of
        // them.
        r[0] = _mm512_add_ps (e0r, e2r);
        i[0] = _mm512_add_ps (e0i, e2i);
        r[2] = _mm512_sub_ps (e0r, e2r);
        i[2] = _mm512_sub_ps (e0i, e2i);
        // e1 + i e3, again by swapping parts instead of multiplying.
        r[1] = _mm512_sub_ps (e1r, e3i);
        i[1] = _mm512_add_ps (e1i, e3r);
        r[3] = _mm512_add_ps (e1r, e3i);
        i[3] = _mm512_sub_ps (e1i, e3r);
        toSpans<q> (r);
        toSpans<q> (i);
        for (int k = 0; k < 4; ++k)
        {
            _mm512_storeu_ps (re + s + 16 * k, r[k]);
            _mm512_storeu_ps (im + s + 16 * k, i[k]);
        }
    }
}

/** The same 16 lanes at a time where the quarter span allows four or two spans a register where it is 4 or 8. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void inversePassesWidest (const Twiddles& tw, int from, float* re,
                                                                                 float* im, float* outRe,
                                                                                 float* outIm) noexcept
{
    const int n = tw.n;
    for (int half = from; half < (outRe != nullptr ? n / 2 : n); half *= 4)
    {
        const int q = half / 2;
        // Unlike in the forward there is no first-pass exception: these passes work in place from
        // the start, and the one that writes elsewhere is outside the loop.
        if (n % 64 == 0 && (q == 4 || q == 8))
        {
            (q == 4 ? inverseShortPass16<4> : inverseShortPass16<8>) (tw, re, im);
            continue;
        }
        for (int s = 0; s < n; s += 4 * q)
        {
            // One of the three loops covers a quarter span, as in forwardPassesWidest; sizes that
            // are no multiple of 64 use the 8- or 4-lane loop for the short spans.
            int j = 0;
            for (; j + 16 <= q; j += 16)
                inverseButterfly16 (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                    tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
            for (; j + 8 <= q; j += 8)
                inverseButterfly8 (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                   tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
            for (; j < q; j += 4)
                inverseButterfly (re + s + j, im + s + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                  tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
        }
    }
    if (outRe == nullptr)
        return; // a quarter of a larger inverse, its last pass done in place above
    const int q = n / 4;
    // For a transform of 64 points q is 16, so the last pass is a single 16-lane step.
    int j = 0;
    for (; j + 16 <= q; j += 16)
        inverseLastButterfly16 (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                                tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
    for (; j + 8 <= q; j += 8)
        inverseLastButterfly8 (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                               tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
    for (; j < q; j += 4)
        inverseLastButterfly (re + j, im + j, outRe + j, outIm + j, q, tw.re + 2 * q + j, tw.im + 2 * q + j, tw.re + q + j,
                              tw.im + q + j, tw.re3 + q + j, tw.im3 + q + j);
}
} // namespace

// Decimation in time, the forward's passes backwards with conjugate twiddles.
void PartitionedConvolver::Fft::inverse (float* re, float* im, float* outRe, float* outIm, cpu::Width width) const noexcept
{
    // Destroys re and im, which serve as work space, and writes only the second half of the
    // result, size / 2 floats each to outRe and outIm. The values come out size times too large.
    inverseOf (size, re, im, outRe, outIm, width);
}

void PartitionedConvolver::Fft::inverseOf (int n, float* re, float* im, float* outRe, float* outIm,
                                           cpu::Width width) const noexcept
{
    const bool wide = width != cpu::Width::sse2;
    // The forward's passes: its spans halve from n / 2 in steps of four while at least 8.
    int half = n / 2;
    // Repeats the forward's countdown only to learn how it ended: 4 if a span-8 pass was done, 2
    // if not.
    while (half >= 8)
        half /= 4;
    // The first radix-4 pass must continue where the head stops. After a span-8 pass the next half
    // is 16 (span 32); after spans of 4 it is 8 (span 16). For n 128 that gives 16 and then the
    // last pass at 64, for n 256 it gives 8, 32 and then 128.
    const int from = half == 4 ? 16 : 8;
    // The split has to fall at the same sizes as in forwardOf only for speed; the operations on
    // each value are the same either way.
    if (n > blockedSize)
    {
        // As in the forward: each quarter span in place up to its end, then the last pass over all.
        for (int k = 0; k < 4; ++k)
            inverseOf (n / 4, re + k * (n / 4), im + k * (n / 4), nullptr, nullptr, width);
        // The quarters are finished in place, so a single radix-4 pass with half n / 2 remains.
        // With an output that is the last pass; without one it is one more pass in place, for the
        // level above.
        const Twiddles tw { twRe.data(), twIm.data(), tw3Re.data(), tw3Im.data(), n };
        if (width == cpu::Width::avx512)
            inversePassesWidest (tw, n / 2, re, im, outRe, outIm);
        else if (wide)
            inversePassesWide (tw, n / 2, re, im, outRe, outIm);
        else
            inversePasses (tw, n / 2, re, im, outRe, outIm);
        return;
    }
    // Each head does the passes that its matching tail did in the forward, including the span-8
    // pass when half is 4. That pass must not be repeated afterwards, so it sits inside the narrow
    // branch below.
    if (width == cpu::Width::avx512 && n % 64 == 0)
        inverseHeadWidest (twRe.data() + 4, twIm.data() + 4, half == 4, re, im, n);
    else if (wide && n % 32 == 0)
        inverseHeadWide (twRe.data() + 4, twIm.data() + 4, half == 4, re, im, n);
    else
    {
        // The first two passes (span 2, then span 4 with twiddles 1 and +i), as in the forward.
        int s = 0;
        // Undoes the last two forward passes on four groups at a time. Positions 0 to 3 of each
        // group hold bins 0, 2, 1 and 3, so neighbours are combined first and pairs two apart
        // second.
        for (; s + 16 <= n; s += 16)
            inTransposedFours (re + s, im + s, [] (__m128& r0, __m128& r1, __m128& r2, __m128& r3,
                                                  __m128& i0, __m128& i1, __m128& i2, __m128& i3)
            {
                const __m128 ar = _mm_add_ps (r0, r1), ai = _mm_add_ps (i0, i1);
                const __m128 br = _mm_sub_ps (r0, r1), bi = _mm_sub_ps (i0, i1);
                const __m128 cr = _mm_add_ps (r2, r3), ci = _mm_add_ps (i2, i3);
                const __m128 dr = _mm_sub_ps (i3, i2), di = _mm_sub_ps (r2, r3); // (x2 - x3) (+i)
                r0 = _mm_add_ps (ar, cr);
                i0 = _mm_add_ps (ai, ci);
                r2 = _mm_sub_ps (ar, cr);
                i2 = _mm_sub_ps (ai, ci);
                r1 = _mm_add_ps (br, dr);
                i1 = _mm_add_ps (bi, di);
                r3 = _mm_sub_ps (br, dr);
                i3 = _mm_sub_ps (bi, di);
            });
        // Serves sizes below 16, like the scalar loop in forwardOf.
        for (; s < n; s += 4)
        {
            float* r = re + s;
            float* i = im + s;
            const float r0 = r[0] + r[1], i0 = i[0] + i[1];
            const float r1 = r[0] - r[1], i1 = i[0] - i[1];
            const float r2 = r[2] + r[3], i2 = i[2] + i[3];
            const float r3 = i[3] - i[2], i3 = r[2] - r[3]; // (x2 - x3) (+i)
            r[0] = r0 + r2;
            i[0] = i0 + i2;
            r[2] = r0 - r2;
            i[2] = i0 - i2;
            r[1] = r1 + r3;
            i[1] = i1 + i3;
            r[3] = r1 - r3;
            i[3] = i1 - i3;
        }
        // Rejoins the spans of 8 that the forward's extra radix-2 pass split: the second four
        // points are turned back by the conjugate of span 8's twiddles, then added and subtracted.
        if (half == 4)
        {
            const __m128 cr = _mm_loadu_ps (twRe.data() + 4), ci = _mm_loadu_ps (twIm.data() + 4);
            for (int s = 0; s < n; s += 8)
            {
                float* r = re + s;
                float* i = im + s;
                const __m128 ur = _mm_loadu_ps (r), ui = _mm_loadu_ps (i);
                __m128 vr, vi;
                multiplyConjugate (_mm_loadu_ps (r + 4), _mm_loadu_ps (i + 4), cr, ci, vr, vi);
                _mm_storeu_ps (r, _mm_add_ps (ur, vr));
                _mm_storeu_ps (i, _mm_add_ps (ui, vi));
                _mm_storeu_ps (r + 4, _mm_sub_ps (ur, vr));
                _mm_storeu_ps (i + 4, _mm_sub_ps (ui, vi));
            }
        }
    }
    // Continues from half `from` over the whole of this size. outRe and outIm are null when this
    // call does a quarter of a larger inverse.
    const Twiddles tw { twRe.data(), twIm.data(), tw3Re.data(), tw3Im.data(), n };
    if (width == cpu::Width::avx512)
        inversePassesWidest (tw, from, re, im, outRe, outIm);
    else if (wide)
        inversePassesWide (tw, from, re, im, outRe, outIm);
    else
        inversePasses (tw, from, re, im, outRe, outIm);
}

namespace
{
/** The bit-reversed position of spectrum slot s: slot 0 holds bins 0 and n / 2 (positions 0 and 1),
    slots [h, 2 h) the first half of positions [2 h, 4 h), whose bins pair (k with n - k) with the
    second half's, mirrored: position p with 6 h - 1 - p. */
inline int highBit (int s) noexcept
{
    // The largest power of two not above s, for s from 1 up: 5 gives 4, 8 gives 8. It names the
    // run of slots that s belongs to. For s 5 the positions are then 9 and 6 * 4 - 1 - 9 = 14.
    int h = 1;
    while (2 * h <= s)
        h *= 2;
    return h;
}

/** Where slot s's real part lies in a spectrum whose groups lie stride floats apart. */
inline std::size_t slotAt (int s, std::size_t stride) noexcept
{
    // Slot 37 with stride 32 is group 2, place 5, so float 69. The imaginary part lies bins floats
    // further on. In the partitions' spectra the stride is much larger, because the other
    // partitions of a group lie between its neighbours.
    return stride * (std::size_t) (s / bins) + (std::size_t) (s % bins);
}

inline __m128 reversed (__m128 v) noexcept
{
    // Swaps the four lanes end to end. Mirrored bins are read upwards from memory but pair with
    // slots in falling order.
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3));
}

[[gnu::target ("avx")]] inline __m256 reversed8 (__m256 v) noexcept
{
    // Reverses within each 128-bit half and then exchanges the halves, since the first instruction
    // cannot cross them.
    const __m256 t = _mm256_permute_ps (v, _MM_SHUFFLE (0, 1, 2, 3));
    return _mm256_permute2f128_ps (t, t, 0x01);
}

/** split's slots from 8 on, 8 slots at a time: the same operations per value. */
[[gnu::target ("avx")]] void splitWide (const float* re, const float* im, float* left, float* right,
                                        std::size_t groupStride, int n) noexcept
{
    // Runs of slots double in length: 8 to 15, 16 to 31 and so on up to n / 2 - 1. Each run is at
    // least 8 long and starts at a multiple of 8, so whole registers fit without a remainder.
    for (int h = 8; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += 8)
        {
            // a is the first of eight positions and b the lowest of their eight partners. For h 8
            // and s 8, a is 16 and b is 48 - 1 - 16 - 7 = 24, so 16 to 23 pair with 31 down to 24.
            const int a = s + h, b = 6 * h - 1 - a - 7;
            const __m256 ar = _mm256_loadu_ps (re + a), ai = _mm256_loadu_ps (im + a);
            const __m256 br = reversed8 (_mm256_loadu_ps (re + b)), bi = reversed8 (_mm256_loadu_ps (im + b));
            // Eight slots from a multiple of 8 never cross a group's end, so one address for each
            // channel is enough.
            float* l = left + slotAt (s, groupStride);
            float* r = right + slotAt (s, groupStride);
            _mm256_storeu_ps (l, _mm256_add_ps (ar, br));
            _mm256_storeu_ps (l + bins, _mm256_sub_ps (ai, bi));
            _mm256_storeu_ps (r, _mm256_add_ps (ai, bi));
            _mm256_storeu_ps (r + bins, _mm256_sub_ps (br, ar));
        }
}

/** join's slots from 8 on, 8 slots at a time: the same operations per value. */
[[gnu::target ("avx")]] void joinWide (const float* left, const float* right, float* re, float* im, int n) noexcept
{
    // Covers the slots in the same runs as splitWide; slots below 8 are join's own.
    for (int h = 8; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += 8)
        {
            // The same pair of positions as in splitWide; here both are written, so every position
            // from 16 up is filled once.
            const int a = s + h, b = 6 * h - 1 - a - 7;
            // The sums keep their groups directly after one another, 32 floats each, so the stride
            // is fixed here and not a parameter as in splitWide.
            const float* l = left + slotAt (s, 2 * bins);
            const float* r = right + slotAt (s, 2 * bins);
            const __m256 lr = _mm256_loadu_ps (l), li = _mm256_loadu_ps (l + bins);
            const __m256 rr = _mm256_loadu_ps (r), ri = _mm256_loadu_ps (r + bins);
            _mm256_storeu_ps (re + a, _mm256_sub_ps (lr, ri));
            _mm256_storeu_ps (im + a, _mm256_add_ps (li, rr));
            // The partner bin takes the mirrored order, so its values are reversed before the
            // store.
            _mm256_storeu_ps (re + b, reversed8 (_mm256_add_ps (lr, ri)));
            _mm256_storeu_ps (im + b, reversed8 (_mm256_sub_ps (rr, li)));
        }
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline __m512 reversed16 (__m512 v) noexcept
{
    // _mm512_set_epi32 lists its indices from the highest lane down, so lane 0 receives lane 15
    // and lane 15 receives lane 0.
    return _mm512_mask_permutexvar_ps (v, (__mmask16) 0xffff,
                                       _mm512_set_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), v);
}

/** split's slots from 16 on, a group (16 slots) at a time: the same operations per value. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void splitWidest (const float* re, const float* im, float* left,
                                                                         float* right, std::size_t groupStride,
                                                                         int n) noexcept
{
    // Starts at 16, where a run first fills a whole group. split has the narrower loop do slots 8
    // to 15 before it calls this one.
    for (int h = 16; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += bins)
        {
            // The lowest of sixteen partner positions: for h 16 and s 16, a is 32 and b is 96 - 1
            // - 32 - 15 = 48.
            const int a = s + h, b = 6 * h - 1 - a - 15;
            const __m512 ar = _mm512_loadu_ps (re + a), ai = _mm512_loadu_ps (im + a);
            const __m512 br = reversed16 (_mm512_loadu_ps (re + b)), bi = reversed16 (_mm512_loadu_ps (im + b));
            // s is a multiple of 16 here, so the slot's place within its group is 0 and only the
            // group's address counts.
            float* l = left + groupStride * (std::size_t) (s / bins);
            float* r = right + groupStride * (std::size_t) (s / bins);
            _mm512_storeu_ps (l, _mm512_add_ps (ar, br));
            _mm512_storeu_ps (l + bins, _mm512_sub_ps (ai, bi));
            _mm512_storeu_ps (r, _mm512_add_ps (ai, bi));
            _mm512_storeu_ps (r + bins, _mm512_sub_ps (br, ar));
        }
}

/** join's slots from 16 on, a group at a time: the same operations per value. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void joinWidest (const float* left, const float* right, float* re,
                                                                        float* im, int n) noexcept
{
    // The same runs as splitWidest, from slot 16 up.
    for (int h = 16; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += bins)
        {
            const int a = s + h, b = 6 * h - 1 - a - 15;
            // s / 16 groups of 32 floats come to 2 s floats, which is slotAt for a slot that
            // starts a group.
            const float* l = left + 2 * s;
            const float* r = right + 2 * s;
            const __m512 lr = _mm512_loadu_ps (l), li = _mm512_loadu_ps (l + bins);
            const __m512 rr = _mm512_loadu_ps (r), ri = _mm512_loadu_ps (r + bins);
            _mm512_storeu_ps (re + a, _mm512_sub_ps (lr, ri));
            _mm512_storeu_ps (im + a, _mm512_add_ps (li, rr));
            _mm512_storeu_ps (re + b, reversed16 (_mm512_add_ps (lr, ri)));
            _mm512_storeu_ps (im + b, reversed16 (_mm512_sub_ps (rr, li)));
        }
}

} // namespace

// Z = L + i R with L, R the spectra of real signals: L[k] = Z[k] + conj Z[n - k] and
// R[k] = (Z[k] - conj Z[n - k]) / i, both twice the true spectra, one bin of each pair.
void PartitionedConvolver::split (const Fft& fft, const float* re, const float* im, float* left, float* right,
                                  std::size_t groupStride, cpu::Width width) noexcept
{
    const int n = fft.size;
    // Slot 0: bins 0 and n / 2, real for both channels (the second in the imaginary slot).
    constexpr int g = groupBins;
    // The kernels in this unit are written for groups of 16; a different groupBins in the class
    // stops the build instead of giving a wrong layout.
    static_assert (g == bins);
    // Positions 0 and 1 of the bit-reversed spectrum hold bins 0 and n / 2. Each is its own
    // partner, so Z + conj Z is twice the real part, which is left's, and the imaginary part is
    // right's. The factor 2 matches the other slots.
    left[0] = 2.0f * re[0];
    right[0] = 2.0f * im[0];
    left[g] = 2.0f * re[1];
    right[g] = 2.0f * im[1];
    // Slots 1 to 3 lie in runs shorter than four and are done singly. For n 8, slot 1 pairs
    // positions 2 and 3 (bins 2 and 6), slot 2 positions 4 and 7 (bins 1 and 7), slot 3 positions
    // 5 and 6 (bins 5 and 3).
    for (int s = 1; s < 4 && s < n / 2; ++s)
    {
        const int h = highBit (s), a = s + h, b = 6 * h - 1 - a;
        const float ar = re[a], ai = im[a], br = re[b], bi = im[b];
        // The conjugate of the partner is (br, -bi). Dividing the difference by i turns (ar - br,
        // ai + bi) into (ai + bi, br - ar), which is what right receives.
        left[s] = ar + br;
        left[s + g] = ai - bi;
        right[s] = ai + bi;
        right[s + g] = br - ar;
    }
    // Four slots at a time: slots 4..7 (h = 4), then four fours fill a group.
    const auto four = [&] (int h, int s)
    {
        // The lowest of four partner positions. For slots 4 to 7, a is 8 and b is 24 - 1 - 8 - 3 =
        // 12, so positions 8 to 11 pair with 15 down to 12.
        const int a = s + h, b = 6 * h - 1 - a - 3;
        const __m128 ar = _mm_loadu_ps (re + a), ai = _mm_loadu_ps (im + a);
        const __m128 br = reversed (_mm_loadu_ps (re + b)), bi = reversed (_mm_loadu_ps (im + b));
        float* l = left + slotAt (s, groupStride);
        float* r = right + slotAt (s, groupStride);
        _mm_storeu_ps (l, _mm_add_ps (ar, br));
        _mm_storeu_ps (l + g, _mm_sub_ps (ai, bi));
        _mm_storeu_ps (r, _mm_add_ps (ai, bi));
        _mm_storeu_ps (r + g, _mm_sub_ps (br, ar));
    };
    // Slots 4 to 7 exist only when there are more than four in all; they are done in four lanes at
    // every width.
    if (n / 2 > 4)
        four (4, 4);
    if (width != cpu::Width::sse2)
    {
        // With 16 lanes the 8-lane loop is told that n is at most 32, so it does slots 8 to 15 and
        // stops; splitWidest takes over at slot 16.
        splitWide (re, im, left, right, groupStride, width == cpu::Width::avx512 ? std::min (n, 32) : n);
        if (width == cpu::Width::avx512)
            splitWidest (re, im, left, right, groupStride, n);
        return;
    }
    // Each run from 8 up holds a multiple of four slots, so the 4-lane step needs no remainder.
    for (int h = 8; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += 4)
            four (h, s);
}

// The inverse of split for the sums: Z = L + i R at both bins of each pair, bit-reversed.
void PartitionedConvolver::join (const Fft& fft, const float* left, const float* right, float* re, float* im,
                                 cpu::Width width) noexcept
{
    // Every position of re and im from 0 to n - 1 is written, so nothing left in the scratch
    // buffers can reach the inverse.
    const int n = fft.size;
    constexpr int g = groupBins;
    // Bins 0 and n / 2 are real in both channels, so the combined value is simply left as real and
    // right as imaginary part. No halving is needed: the factor 2 from split is part of the scale
    // in prepare.
    re[0] = left[0];
    im[0] = right[0];
    re[1] = left[g];
    im[1] = right[g];
    for (int s = 1; s < 4 && s < n / 2; ++s)
    {
        const int h = highBit (s), a = s + h, b = 6 * h - 1 - a;
        const float lr = left[s], li = left[s + g], rr = right[s], ri = right[s + g];
        // For a real channel the partner bin is the conjugate, so only one of each pair is stored.
        // Z at a is L + i R = (lr - ri, li + rr), and at b it is conj L + i conj R = (lr + ri, rr
        // - li).
        re[a] = lr - ri;
        im[a] = li + rr;
        re[b] = lr + ri;
        im[b] = rr - li;
    }
    // As in split: slots 4..7, then four fours per group (2 g floats a group).
    const auto four = [&] (int h, int s)
    {
        // The four partner positions are the same as in split's step, now as places to write.
        const int a = s + h, b = 6 * h - 1 - a - 3;
        const float* l = left + slotAt (s, 2 * g);
        const float* r = right + slotAt (s, 2 * g);
        const __m128 lr = _mm_loadu_ps (l), li = _mm_loadu_ps (l + g);
        const __m128 rr = _mm_loadu_ps (r), ri = _mm_loadu_ps (r + g);
        _mm_storeu_ps (re + a, _mm_sub_ps (lr, ri));
        _mm_storeu_ps (im + a, _mm_add_ps (li, rr));
        _mm_storeu_ps (re + b, reversed (_mm_add_ps (lr, ri)));
        _mm_storeu_ps (im + b, reversed (_mm_sub_ps (rr, li)));
    };
    if (n / 2 > 4)
        four (4, 4);
    if (width != cpu::Width::sse2)
    {
        // The same division as in split: slots 8 to 15 in eight lanes, the rest in sixteen where
        // those are in use.
        joinWide (left, right, re, im, width == cpu::Width::avx512 ? std::min (n, 32) : n);
        if (width == cpu::Width::avx512)
            joinWidest (left, right, re, im, n);
        return;
    }
    for (int h = 8; h < n / 2; h *= 2)
        for (int s = h; s < 2 * h; s += 4)
            four (h, s);
}

// Builds everything for a new response: the direct taps, the list of sizes, their buffers and the
// response's spectra. It allocates, and it ends with reset, so audio still ringing from an earlier
// response is dropped.
void PartitionedConvolver::prepare (const float* const* response, int numResponses, int length)
{
    stages.clear();
    width = widestForms();
    // A missing or empty response is no error: process then writes zeros, and no size is set up.
    silent = response == nullptr || numResponses < 1 || length < 1;
    // One response serves both channels; with two, each channel has its own. Further ones are
    // ignored, since the convolver runs two channels.
    channelsOfResponse = silent ? 1 : std::min (numResponses, 2);
    const int len = silent ? 0 : length;
    responseLength = len;
    // Reads tap i for channel c and gives 0 past the end, so the last partition of a size can be
    // filled without checks. For a single response, channel 1 reads channel 0's taps.
    const auto tap = [&] (int c, int i) { return i < len ? response[std::min (c, channelsOfResponse - 1)][i] : 0.0f; };

    constexpr int first = firstBlock;
    // Above 65536 taps the sizes grow faster and may become larger. Bigger blocks mean fewer
    // partitions to multiply for the tail, at the price of larger transforms.
    const bool longResponse = len > 16 * 4096;
    const int grow = longResponse ? 16 : 8;
    const int largest = longResponse ? largestBlock : 4096;
    // Taps 0 to direct - 1 are convolved sample by sample. They cover the time before the first
    // size can deliver, which is what keeps the whole free of delay.
    direct = std::min (len, first);
    for (int c = 0; c < 2; ++c)
    {
        // The taps are stored last first and each four times over. Output i is then a sum over
        // rising addresses of the line, and a 4-lane load yields one tap in every lane without a
        // shuffle.
        directTapsBroadcast[c].assign ((size_t) direct * 4, 0.0f);
        for (int t = 0; t < direct; ++t)
            std::fill_n (directTapsBroadcast[c].begin() + t * 4, 4, tap (c, direct - 1 - t));
        // Holds direct - 1 past samples, which the first new output still needs, followed by room
        // for lineRun new ones.
        line[c].assign ((size_t) std::max (direct - 1, 0) + lineRun, 0.0f);
    }

    // The sizes grow from the first to the largest. A size whose products are summed all at its
    // block's end starts at its own size in; the last size, whose sums are spread over the block
    // after, at twice its size. Each size covers the taps up to where the next starts.
    const auto isLast = [&] (int block) { return block >= largest || len <= grow * block; };
    // Were firstBlock 64 and the response 3000 taps long, size 64 would cover taps 64 to 1023 in
    // 15 partitions, and size 512 the rest from 1024 in 4. The last partition ends at tap 3071,
    // its surplus filled with zeros.
    for (int block = first, offset = first; offset < len;)
    {
        const bool last = isLast (block);
        Stage s;
        s.block = block;
        s.offset = offset;
        // True for a last size that follows a smaller one, since that is started at twice its
        // block. A first size starts at its own block length and is summed at once, even when it
        // is also the last.
        s.sliced = offset >= 2 * block;
        int end = len;
        if (! last)
        {
            const int next = std::min (block * grow, largest);
            // Looks one size ahead, because the next size's kind decides where it may start and so
            // where this one must end. This end can lie past the response; the loop then stops
            // with the current size as the last entry.
            end = isLast (next) ? 2 * next : next;
            s.partitions = (end - offset) / block;
        }
        else
        {
            // Rounds up, so the final partition may reach beyond the response.
            s.partitions = (len - offset + block - 1) / block;
        }
        // A block of B samples has B slots of spectrum (bins 0 and n / 2 share one), in groups of
        // 16. So block must be a multiple of 16.
        s.groups = block / groupBins;
        // Twice the block, as overlap-save transforms the new block together with the one before
        // it.
        s.fft.prepare (2 * block);
        stages.push_back (std::move (s));
        if (last)
            break;
        block = std::min (block * grow, largest);
        offset = end;
    }

    // Sizes only grow, so the last one needs the most room: two blocks for its transform, and as
    // much in the ring for its two latest input blocks. Smaller sizes use part of the same
    // buffers.
    const size_t most = stages.empty() ? 0 : (size_t) stages.back().block * 2;
    scratchRe.assign (most, 0.0f);
    scratchIm.assign (most, 0.0f);
    for (auto& r : ring)
        r.assign (most, 0.0f);
    for (auto& s : stages)
    {
        // Floats for one channel's spectrum; inputs and responses hold two channels for each
        // partition, the running sum just one spectrum per channel.
        const auto spectrum = (size_t) s.groups * 2 * groupBins;
        s.response.assign (spectrum * 2 * (size_t) s.partitions, 0.0f);
        s.inputs.assign (spectrum * 2 * (size_t) s.partitions, 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            s.sum[c].assign (spectrum, 0.0f);
            s.output[c].assign ((size_t) s.block, 0.0f);
        }
        // Both inputs' and the responses' spectra come out twice the true ones, and the inverse is
        // unscaled: the responses carry 1 / (4 n), a power of two.
        const float scale = 0.25f / (float) (2 * s.block);
        // Each partition's taps fill the first half of the transform and zeros the second. With
        // that padding the second half of the circular result equals the true convolution, which
        // is the part that inverse delivers.
        for (int p = 0; p < s.partitions; ++p)
        {
            std::fill (scratchRe.begin(), scratchRe.end(), 0.0f);
            std::fill (scratchIm.begin(), scratchIm.end(), 0.0f);
            for (int i = 0; i < s.block; ++i)
            {
                // Channel 0's taps become the real part and channel 1's the imaginary part, so one
                // transform serves both and split separates them, as with the input.
                scratchRe[(size_t) i] = tap (0, s.offset + p * s.block + i) * scale;
                scratchIm[(size_t) i] = tap (1, s.offset + p * s.block + i) * scale;
            }
            s.fft.forward (scratchRe.data(), scratchIm.data(), width);
            // Partitions lie next to one another within a group, and groups follow at a distance
            // of all partitions. accumulate then reads memory in a straight line as it sums a
            // group.
            float* slot = s.response.data() + slotFloats * (size_t) p;
            split (s.fft, scratchRe.data(), scratchIm.data(), slot, slot + slotFloats / 2, slotFloats * (size_t) s.partitions,
                   width);
        }
    }
    // Comes last, once every buffer has its final size.
    reset();
}

// Silences the past without touching taps or response spectra. Line, ring and every size restart
// together, which matters: the end of a size's block is told by its own pos, but transformInput
// finds the samples by ringPos, so the two have to keep in step.
void PartitionedConvolver::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        std::fill (line[c].begin(), line[c].end(), 0.0f);
    lineFill = 0;
    for (auto& r : ring)
        std::fill (r.begin(), r.end(), 0.0f);
    ringPos = 0;
    for (auto& s : stages)
    {
        std::fill (s.inputs.begin(), s.inputs.end(), 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            std::fill (s.sum[c].begin(), s.sum[c].end(), 0.0f);
            std::fill (s.output[c].begin(), s.output[c].end(), 0.0f);
        }
        // With cleared inputs any slot could be the newest; 0 is simply a valid start.
        s.newest = 0;
        s.pos = 0;
        // Sums of a half-finished block are discarded with this, so accumulate begins again at
        // group 0.
        s.groupsDone = 0;
    }
}

namespace
{
/** re, im += x h over count partitions for eight bins of a group (its first or second eight:
    half), both channels, 4 lanes at a time: each partition's slotFloats floats follow the last's.
    sum holds left's real parts (two registers), its imaginary parts, then right's. */
inline void multiplyAdd (const float* x, const float* h, int count, int half, __m128 (&sum)[8]) noexcept
{
    // Works on a local copy, which the compiler can hold in registers through the loop without
    // regard to what the pointers x and h might alias.
    __m128 a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = sum[k];
    for (int p = 0; p < count; ++p, x += slotFloats, h += slotFloats)
        for (int c = 0; c < 2; ++c)
            for (int quarter = 0; quarter < 2; ++quarter)
            {
                // The place inside a partition's 64 floats: 32 for each channel, 8 for each half,
                // 4 for each register. The imaginary parts lie 16 floats further on.
                const int at = 2 * bins * c + 8 * half + 4 * quarter;
                const __m128 xr = _mm_loadu_ps (x + at), xi = _mm_loadu_ps (x + at + bins);
                const __m128 hr = _mm_loadu_ps (h + at), hi = _mm_loadu_ps (h + at + bins);
                // For each channel the two real registers come first and the two imaginary ones
                // after, the order sumGroups stores them in.
                __m128& r = a[4 * c + quarter];
                __m128& i = a[4 * c + 2 + quarter];
                r = _mm_add_ps (r, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
                i = _mm_add_ps (i, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
            }
    for (int k = 0; k < 8; ++k)
        sum[k] = a[k];
}

/** The sums of groups [g0, g1) of a size's partitions into sumLeft and sumRight (2 bins floats a
    group): partition p pairs with the input spectrum p blocks old, at slot newest + p (mod count).
    streamed: the wide forms prefetch the next group (of the size's groups) while summing one. */
void sumGroups (const float* inputs, const float* response, int partitions, int newest, int g0, int g1, float* sumLeft,
                float* sumRight, int, bool) noexcept
{
    // The distance between two groups, in floats: 15 partitions, for example, make 960.
    const auto group = (std::size_t) partitions * slotFloats; // every slot, both channels
    // The input spectra form a ring over the partitions. With 4 partitions and newest 3, first is
    // 1: partition 0 takes slot 3, and partitions 1 to 3 take slots 0 to 2.
    const int first = partitions - newest; // partitions before the ring wraps
    for (int g = g0; g < g1; ++g)
    {
        const float* x = inputs + group * (std::size_t) g;
        const float* h = response + group * (std::size_t) g;
        float* y[2] = { sumLeft + 2 * bins * (std::size_t) g, sumRight + 2 * bins * (std::size_t) g };
        // A group is summed in two goes of eight bins, so that the eight running sums of one go
        // fit the 4-lane registers; the wide form does the whole group at once.
        for (int half = 0; half < 2; ++half)
        {
            __m128 sum[8];
            for (auto& v : sum)
                v = _mm_setzero_ps();
            // Two straight runs replace a wrapped index for each partition. When newest is 0 the
            // second run has a count of 0 and adds nothing.
            multiplyAdd (x + slotFloats * (std::size_t) newest, h, first, half, sum);
            multiplyAdd (x, h + slotFloats * (std::size_t) first, partitions - first, half, sum);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k)
                {
                    // The sums are stored, not added: each group is complete after one call, so no
                    // clearing between blocks is needed.
                    _mm_storeu_ps (y[c] + 8 * half + 4 * k, sum[4 * c + k]);
                    _mm_storeu_ps (y[c] + bins + 8 * half + 4 * k, sum[4 * c + 2 + k]);
                }
        }
    }
}

/** The same in 8 lanes, each lane's sums in the same order: the same values bit for bit. sum holds
    left's real and imaginary parts of the first eight bins, of the second eight, then right's. */
template <bool prefetch>
[[gnu::target ("avx")]] inline void multiplyAdd8 (const float* x, const float* h, int count, __m256 (&sum)[8],
                                                  std::ptrdiff_t ahead) noexcept
{
    __m256 a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = sum[k];
    for (int p = 0; p < count; ++p, x += slotFloats, h += slotFloats)
    {
        // Fetches the same partition of the next group, `ahead` floats on. Its 64 floats take four
        // steps of 16, for the input and the response each.
        if constexpr (prefetch)
            for (int line = 0; line < 4; ++line)
            {
                _mm_prefetch ((const char*) (x + ahead + 16 * line), _MM_HINT_T0);
                _mm_prefetch ((const char*) (h + ahead + 16 * line), _MM_HINT_T0);
            }
        for (int c = 0; c < 2; ++c)
            for (int half = 0; half < 2; ++half)
            {
                const int at = 2 * bins * c + 8 * half;
                const __m256 xr = _mm256_loadu_ps (x + at), xi = _mm256_loadu_ps (x + at + bins);
                const __m256 hr = _mm256_loadu_ps (h + at), hi = _mm256_loadu_ps (h + at + bins);
                // The order differs from the 4-lane form: real and imaginary part of the first
                // eight bins, then of the second eight, for left and then for right.
                __m256& r = a[4 * c + 2 * half];
                __m256& i = a[4 * c + 2 * half + 1];
                r = _mm256_add_ps (r, _mm256_sub_ps (_mm256_mul_ps (xr, hr), _mm256_mul_ps (xi, hi)));
                i = _mm256_add_ps (i, _mm256_add_ps (_mm256_mul_ps (xr, hi), _mm256_mul_ps (xi, hr)));
            }
    }
    for (int k = 0; k < 8; ++k)
        sum[k] = a[k];
}

[[gnu::target ("avx")]] void sumGroupsWide (const float* inputs, const float* response, int partitions, int newest, int g0,
                                            int g1, float* sumLeft, float* sumRight, int groups, bool streamed) noexcept
{
    // The same layout and the same two runs around the ring as in sumGroups.
    const auto group = (std::size_t) partitions * slotFloats;
    const int first = partitions - newest;
    for (int g = g0; g < g1; ++g)
    {
        const float* x = inputs + group * (std::size_t) g;
        const float* h = response + group * (std::size_t) g;
        __m256 sum[8];
        for (auto& v : sum)
            v = _mm256_setzero_ps();
        const auto ahead = (std::ptrdiff_t) group;
        // The last group has no successor, so it is summed without prefetching. The test uses the
        // size's full group count and not g1, so the group that the next call starts with is
        // fetched as well.
        if (streamed && g + 1 < groups)
        {
            multiplyAdd8<true> (x + slotFloats * (std::size_t) newest, h, first, sum, ahead);
            multiplyAdd8<true> (x, h + slotFloats * (std::size_t) first, partitions - first, sum, ahead);
        }
        else
        {
            multiplyAdd8<false> (x + slotFloats * (std::size_t) newest, h, first, sum, 0);
            multiplyAdd8<false> (x, h + slotFloats * (std::size_t) first, partitions - first, sum, 0);
        }
        float* y[2] = { sumLeft + 2 * bins * (std::size_t) g, sumRight + 2 * bins * (std::size_t) g };
        for (int c = 0; c < 2; ++c)
            for (int half = 0; half < 2; ++half)
            {
                _mm256_storeu_ps (y[c] + 8 * half, sum[4 * c + 2 * half]);
                _mm256_storeu_ps (y[c] + bins + 8 * half, sum[4 * c + 2 * half + 1]);
            }
    }
}

/** The same in 16 lanes, a group a register: the same values bit for bit. */
template <bool prefetch>
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] inline void multiplyAdd16 (const float* x, const float* h, int count,
                                                                                  __m512 (&sum)[4],
                                                                                  std::ptrdiff_t ahead) noexcept
{
    // The order is left's real and imaginary parts, then right's, a whole group in each register.
    __m512 r0 = sum[0], i0 = sum[1], r1 = sum[2], i1 = sum[3];
    for (int p = 0; p < count; ++p, x += slotFloats, h += slotFloats)
    {
        if constexpr (prefetch)
            for (int line = 0; line < 4; ++line)
            {
                _mm_prefetch ((const char*) (x + ahead + 16 * line), _MM_HINT_T0);
                _mm_prefetch ((const char*) (h + ahead + 16 * line), _MM_HINT_T0);
            }
        {
            // Left's spectra: real parts at 0 and imaginary parts at 16.
            const __m512 xr = _mm512_loadu_ps (x), xi = _mm512_loadu_ps (x + bins);
            const __m512 hr = _mm512_loadu_ps (h), hi = _mm512_loadu_ps (h + bins);
            r0 = _mm512_add_ps (r0, _mm512_sub_ps (_mm512_mul_ps (xr, hr), _mm512_mul_ps (xi, hi)));
            i0 = _mm512_add_ps (i0, _mm512_add_ps (_mm512_mul_ps (xr, hi), _mm512_mul_ps (xi, hr)));
        }
        {
            // Right's spectra, 32 floats further on in the same partition.
            const __m512 xr = _mm512_loadu_ps (x + 2 * bins), xi = _mm512_loadu_ps (x + 3 * bins);
            const __m512 hr = _mm512_loadu_ps (h + 2 * bins), hi = _mm512_loadu_ps (h + 3 * bins);
            r1 = _mm512_add_ps (r1, _mm512_sub_ps (_mm512_mul_ps (xr, hr), _mm512_mul_ps (xi, hi)));
            i1 = _mm512_add_ps (i1, _mm512_add_ps (_mm512_mul_ps (xr, hi), _mm512_mul_ps (xi, hr)));
        }
    }
    sum[0] = r0;
    sum[1] = i0;
    sum[2] = r1;
    sum[3] = i1;
}

[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void sumGroupsWidest (const float* inputs, const float* response,
                                                                             int partitions, int newest, int g0, int g1,
                                                                             float* sumLeft, float* sumRight, int groups,
                                                                             bool streamed) noexcept
{
    // Groups, ring and partitions are walked as in sumGroups; only the register width differs.
    const auto group = (std::size_t) partitions * slotFloats;
    const int first = partitions - newest;
    for (int g = g0; g < g1; ++g)
    {
        const float* x = inputs + group * (std::size_t) g;
        const float* h = response + group * (std::size_t) g;
        __m512 sum[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
        const auto ahead = (std::ptrdiff_t) group; // the next group's partitions, both spectra
        if (streamed && g + 1 < groups)
        {
            multiplyAdd16<true> (x + slotFloats * (std::size_t) newest, h, first, sum, ahead);
            multiplyAdd16<true> (x, h + slotFloats * (std::size_t) first, partitions - first, sum, ahead);
        }
        else
        {
            multiplyAdd16<false> (x + slotFloats * (std::size_t) newest, h, first, sum, 0);
            multiplyAdd16<false> (x, h + slotFloats * (std::size_t) first, partitions - first, sum, 0);
        }
        float* l = sumLeft + 2 * bins * (std::size_t) g;
        float* r = sumRight + 2 * bins * (std::size_t) g;
        // One store per part replaces the loops over halves in the narrower forms.
        _mm512_storeu_ps (l, sum[0]);
        _mm512_storeu_ps (l + bins, sum[1]);
        _mm512_storeu_ps (r, sum[2]);
        _mm512_storeu_ps (r + bins, sum[3]);
    }
}
} // namespace

// Multiplies and sums groups groupsDone to groupsTo - 1 of all partitions, and remembers how far
// it came. Between the first and last call for one block newest must not move, or the groups of a
// sum would belong to different inputs.
void PartitionedConvolver::accumulate (Stage& s, int groupsTo) noexcept
{
    const int g0 = s.groupsDone;
    // Called after each chunk, it often has no new group due, and repeating an old target does no
    // work.
    if (groupsTo <= g0)
        return;
    // The sliced size's spectra exceed the second-level cache and the rest of a chain evicts them
    // between calls: its wide forms fetch the next group's partitions while they sum a group.
    (width == cpu::Width::avx512 ? sumGroupsWidest : width == cpu::Width::avx ? sumGroupsWide : sumGroups) (
        s.inputs.data(), s.response.data(), s.partitions, s.newest, g0, groupsTo, s.sum[0].data(), s.sum[1].data(), s.groups,
        s.sliced);
    // Only the call that includes group 0 has slot 0 to correct, and it must come after the
    // kernels, which wrote the packed product there.
    if (g0 == 0)
    {
        // Bins 0 and n / 2 are real: their products, not the packed complex one.
        const int first = s.partitions - s.newest;
        for (int c = 0; c < 2; ++c)
        {
            // With bins 2 and 3 for the input and 5 and 7 for the response, a complex product
            // would give 10 - 21 = -11 and 14 + 15 = 29. The true products of the two real bins
            // are 10 and 21.
            float dc = 0.0f, nyquist = 0.0f;
            for (int p = 0; p < s.partitions; ++p)
            {
                // The slot index follows the ring as in the kernels: partitions before `first`
                // count up from newest, later ones from 0. The second term selects the channel
                // within the partition.
                const float* xq = s.inputs.data() + slotFloats * (std::size_t) (p < first ? s.newest + p : p - first)
                                  + slotFloats / 2 * (std::size_t) c;
                const float* hq = s.response.data() + slotFloats * (std::size_t) p + slotFloats / 2 * (std::size_t) c;
                dc += xq[0] * hq[0];
                nyquist += xq[groupBins] * hq[groupBins];
            }
            s.sum[c][0] = dc;
            s.sum[c][groupBins] = nyquist;
        }
    }
    // Kept across calls until endBlock sets it back to 0.
    s.groupsDone = groupsTo;
}

void PartitionedConvolver::transformInput (Stage& s) noexcept
{
    // The spectrum of the last two input blocks becomes the newest.
    s.newest = s.newest == 0 ? s.partitions - 1 : s.newest - 1;
    // The scratch buffers are shared by all sizes. That works because their contents are split
    // into the slot before the function returns.
    float* re = scratchRe.data();
    float* im = scratchIm.data();
    // The block just ended and the one before, where the ring holds them (it ends at ringPos).
    const int size = (int) ring[0].size();
    // ringPos has already moved past the block that just ended. Adding the size before the
    // remainder keeps the index from going negative: with size 1024, block 512 and ringPos 0 the
    // newer block starts at 512 and the older at 0.
    const auto newer = (std::size_t) ((ringPos - s.block + size) % size);
    const auto older = (std::size_t) ((ringPos - 2 * s.block + 2 * size) % size);
    // Older block first, then the newer: the window in time order. Each block is one straight run
    // in the ring, so the transform can read both in place, without first copying the window
    // together.
    s.fft.forward (ring[0].data() + older, ring[0].data() + newer, ring[1].data() + older, ring[1].data() + newer, re, im,
                   width);
    // Left's spectrum goes to the first half of the partition's 64 floats and right's to the
    // second, the layout prepare gave the responses.
    float* slot = s.inputs.data() + slotFloats * (std::size_t) s.newest;
    split (s.fft, re, im, slot, slot + slotFloats / 2, slotFloats * (std::size_t) s.partitions, width);
}

// Runs when a size has taken in a full block: it produces the output for the next block and files
// the spectrum of the one just ended. The old output has been played to its end by then, so it can
// be overwritten.
void PartitionedConvolver::endBlock (Stage& s) noexcept
{
    // An unsliced size does all its work now. The block just ended must be in the sums, since its
    // output begins with the very next sample; that matches a start at one block into the
    // response.
    if (! s.sliced)
    {
        transformInput (s);
        accumulate (s, s.groups);
    }
    // Shared scratch again; for an unsliced size, transformInput above has finished with it.
    float* re = scratchRe.data();
    float* im = scratchIm.data();

    // The sums back into one spectrum, left + i right: its inverse's second half is the next
    // block's output (overlap-save).
    join (s.fft, s.sum[0].data(), s.sum[1].data(), re, im, width);
    // Writes block samples per channel, left from the real and right from the imaginary part. The
    // result is at true level because prepare scaled the responses.
    s.fft.inverse (re, im, s.output[0].data(), s.output[1].data(), width);

    // A sliced size files the new spectrum only after its sums were used: they were gathered
    // during the block just ended, from the inputs before it. The new spectrum is multiplied over
    // the coming block and heard in the one after, hence a start two blocks into the response.
    if (s.sliced)
        transformInput (s);
    s.pos = 0;
    // The sums are spent, so the next block starts again from group 0.
    s.groupsDone = 0;
}

namespace
{
/** The direct taps, sixteen, eight or four outputs at a time (each tap loaded once for all of
    them): y[i] = sum over t of reversed tap t (each repeated 4 times in taps) times l[i + t]. */
void directRun (const float* taps, int direct, const float* l, float* y, int m) noexcept
{
    // l points direct - 1 samples before the sample of output 0. With reversed taps, t = direct -
    // 1 is tap 0 and meets the current sample l[i + direct - 1].
    int i = 0;
    for (; i + 16 <= m; i += 16)
    {
        // Four running sums side by side; each of them adds its products in the order of t, as the
        // narrower loops below do.
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps(), d = _mm_setzero_ps(), e = _mm_setzero_ps();
        const float* x = l + i;
        for (int t = 0; t < direct; ++t)
        {
            // Index 4 t is where tap t's four copies start, so the load fills every lane with the
            // same tap.
            const __m128 h = _mm_loadu_ps (taps + 4 * t);
            a = _mm_add_ps (a, _mm_mul_ps (h, _mm_loadu_ps (x + t)));
            b = _mm_add_ps (b, _mm_mul_ps (h, _mm_loadu_ps (x + 4 + t)));
            d = _mm_add_ps (d, _mm_mul_ps (h, _mm_loadu_ps (x + 8 + t)));
            e = _mm_add_ps (e, _mm_mul_ps (h, _mm_loadu_ps (x + 12 + t)));
        }
        _mm_storeu_ps (y + i, a);
        _mm_storeu_ps (y + i + 4, b);
        _mm_storeu_ps (y + i + 8, d);
        _mm_storeu_ps (y + i + 12, e);
    }
    for (; i + 8 <= m; i += 8)
    {
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int t = 0; t < direct; ++t)
        {
            const __m128 h = _mm_loadu_ps (taps + 4 * t);
            a = _mm_add_ps (a, _mm_mul_ps (h, _mm_loadu_ps (l + i + t)));
            b = _mm_add_ps (b, _mm_mul_ps (h, _mm_loadu_ps (l + i + 4 + t)));
        }
        _mm_storeu_ps (y + i, a);
        _mm_storeu_ps (y + i + 4, b);
    }
    for (; i + 4 <= m; i += 4)
    {
        __m128 a = _mm_setzero_ps();
        for (int t = 0; t < direct; ++t)
            a = _mm_add_ps (a, _mm_mul_ps (_mm_loadu_ps (taps + 4 * t), _mm_loadu_ps (l + i + t)));
        _mm_storeu_ps (y + i, a);
    }
    // The last one to three outputs, each with a single copy of each tap.
    for (; i < m; ++i)
    {
        float a = 0.0f;
        for (int t = 0; t < direct; ++t)
            a += taps[4 * t] * l[i + t];
        y[i] = a;
    }
}

/** The same 32, 8 or 4 at a time, each output's sum in the same order: the same values bit for bit. */
[[gnu::target ("avx")]] void directRunWide (const float* taps, int direct, const float* l, float* y, int m) noexcept
{
    // The same walk over line and taps as in directRun, with 32 outputs a step in four registers.
    int i = 0;
    for (; i + 32 <= m; i += 32)
    {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), d = _mm256_setzero_ps(), e = _mm256_setzero_ps();
        const float* x = l + i;
        for (int t = 0; t < direct; ++t)
        {
            // Takes the first of the four copies and spreads it over eight lanes, so one tap table
            // serves every width.
            const __m256 h = _mm256_broadcast_ss (taps + 4 * t);
            a = _mm256_add_ps (a, _mm256_mul_ps (h, _mm256_loadu_ps (x + t)));
            b = _mm256_add_ps (b, _mm256_mul_ps (h, _mm256_loadu_ps (x + 8 + t)));
            d = _mm256_add_ps (d, _mm256_mul_ps (h, _mm256_loadu_ps (x + 16 + t)));
            e = _mm256_add_ps (e, _mm256_mul_ps (h, _mm256_loadu_ps (x + 24 + t)));
        }
        _mm256_storeu_ps (y + i, a);
        _mm256_storeu_ps (y + i + 8, b);
        _mm256_storeu_ps (y + i + 16, d);
        _mm256_storeu_ps (y + i + 24, e);
    }
    for (; i + 8 <= m; i += 8)
    {
        __m256 a = _mm256_setzero_ps();
        for (int t = 0; t < direct; ++t)
            a = _mm256_add_ps (a, _mm256_mul_ps (_mm256_broadcast_ss (taps + 4 * t), _mm256_loadu_ps (l + i + t)));
        _mm256_storeu_ps (y + i, a);
    }
    for (; i + 4 <= m; i += 4)
    {
        __m128 a = _mm_setzero_ps();
        for (int t = 0; t < direct; ++t)
            a = _mm_add_ps (a, _mm_mul_ps (_mm_loadu_ps (taps + 4 * t), _mm_loadu_ps (l + i + t)));
        _mm_storeu_ps (y + i, a);
    }
    for (; i < m; ++i)
    {
        float a = 0.0f;
        for (int t = 0; t < direct; ++t)
            a += taps[4 * t] * l[i + t];
        y[i] = a;
    }
}

/** The direct taps of both channels, 64 outputs of each at a time in 16 lanes (eight independent
    sums in flight, each tap loaded once for them), the rest as directRunWide: each output's sum in
    the same order, the same values bit for bit. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void directRunWidest (const float* const (&taps)[2], int direct,
                                                                             const float* const (&l)[2],
                                                                             float* const (&y)[2], int m) noexcept
{
    // Handles both channels in one call, unlike the narrower forms, so process calls it once
    // outside its loop over channels.
    int i = 0;
    for (; i + 64 <= m; i += 64)
    {
        __m512 a[2][4];
        for (auto& channel : a)
            for (auto& v : channel)
                v = _mm512_setzero_ps();
        // Pointers to the oldest sample that output i of each channel needs.
        const float* x[2] = { l[0] + i, l[1] + i };
        for (int t = 0; t < direct; ++t)
            for (int c = 0; c < 2; ++c)
            {
                // One tap for each channel per step, applied to four registers of 16 outputs.
                const __m512 h = _mm512_set1_ps (taps[c][4 * t]);
                for (int k = 0; k < 4; ++k)
                    a[c][k] = _mm512_add_ps (a[c][k], _mm512_mul_ps (h, _mm512_loadu_ps (x[c] + 16 * k + t)));
            }
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                _mm512_storeu_ps (y[c] + i + 16 * k, a[c][k]);
    }
    // Fewer than 64 outputs are left; the pointers move on by the i outputs already done.
    if (i < m)
        for (int c = 0; c < 2; ++c)
            directRunWide (taps[c], direct, l[c] + i, y[c] + i, m - i);
}

/** y = sanitize (y + o[0] + ... + o[count - 1]) over m samples, summed in that order: the
    partitions' outputs added to the direct taps' and cleaned in one pass, 8 lanes at a time, the
    same values as one pass per output and sanitizeRun (the same comparisons per lane); from
    samples already done. */
[[gnu::target ("avx")]] void finishRunWide (float* y, const float* const* o, int count, int m, int from = 0) noexcept
{
    // -0.0f has only the sign bit set, so the and-not below clears the sign and leaves the
    // magnitude.
    const __m256 sign = _mm256_set1_ps (-0.0f);
    const __m256 smallest = _mm256_set1_ps (std::numeric_limits<float>::min());
    const __m256 largest = _mm256_set1_ps (std::numeric_limits<float>::max());
    int i = from;
    for (; i + 8 <= m; i += 8)
    {
        __m256 v = _mm256_loadu_ps (y + i);
        for (int k = 0; k < count; ++k)
            v = _mm256_add_ps (v, _mm256_loadu_ps (o[k] + i));
        // NaN fails both comparisons, an infinity the second, a denormal or zero the first.
        const __m256 magnitude = _mm256_andnot_ps (sign, v);
        const __m256 keep = _mm256_and_ps (_mm256_cmp_ps (magnitude, smallest, _CMP_GE_OS),
                                           _mm256_cmp_ps (magnitude, largest, _CMP_LE_OS));
        // Lanes that fail a test become +0; the others pass unchanged. The cleaning comes after
        // the whole sum, so an overflow that arises while adding is caught too.
        _mm256_storeu_ps (y + i, _mm256_and_ps (v, keep));
    }
    // The last samples, fewer than eight, are summed singly and then cleaned by sanitizeRun, which
    // continues at the same i.
    for (int j = i; j < m; ++j)
        for (int k = 0; k < count; ++k)
            y[j] += o[k][j];
    sanitizeRun (y + i, m - i);
}
/** The same 16 lanes at a time. */
[[gnu::target ("avx512f,avx512dq,avx512bw,avx512vl")]] void finishRunWidest (float* y, const float* const* o, int count,
                                                                             int m) noexcept
{
    const __m512 smallest = _mm512_set1_ps (std::numeric_limits<float>::min());
    const __m512 largest = _mm512_set1_ps (std::numeric_limits<float>::max());
    int i = 0;
    for (; i + 16 <= m; i += 16)
    {
        __m512 v = _mm512_loadu_ps (y + i);
        for (int k = 0; k < count; ++k)
            v = _mm512_add_ps (v, _mm512_loadu_ps (o[k] + i));
        // The tests are those of the 8-lane form, with the result held as a mask of 16 bits; lanes
        // without a bit are written as 0.
        const __m512 magnitude = _mm512_abs_ps (v);
        const __mmask16 keep = _mm512_cmp_ps_mask (magnitude, smallest, _CMP_GE_OS)
                               & _mm512_cmp_ps_mask (magnitude, largest, _CMP_LE_OS);
        _mm512_storeu_ps (y + i, _mm512_maskz_mov_ps (keep, v));
    }
    // Passes on how far it came, so the remainder gets its sums once. Starting again at 0 would
    // add the outputs a second time.
    finishRunWide (y, o, count, m, i);
}
} // namespace

// Works through n samples in chunks that end where a buffer or the first size's block ends. For
// each chunk it stores the input, computes the direct taps, adds the sizes' ready outputs, and
// then lets each size advance. prepare must have run; n may be 0 or any length, and block ends
// need not fall on call ends.
void PartitionedConvolver::process (const float* const* in, float* const* out, int n) noexcept
{
    // Nothing is fed into the line or ring here, and both output channels still get written.
    if (silent)
    {
        for (int c = 0; c < 2; ++c)
            std::fill_n (out[c], n, 0.0f);
        return;
    }
    // Asked again on each call, so a change in the allowed forms takes effect at once. Line, ring
    // and spectra carry over, as their layout is the same at every width.
    width = widestForms();
    const bool wide = width != cpu::Width::sse2;
    // The number of past samples in front of the line's new ones. direct is at least 1 here, as
    // the silent case has left already.
    const int history = direct - 1;
    for (int done = 0; done < n;)
    {
        // A chunk stops at the end of the line's room or of the smallest size's block. Larger
        // sizes' blocks end there too, being multiples of the smallest, so no block end falls
        // inside a chunk and the copy into the ring never runs over its end.
        int m = std::min (n - done, lineRun - lineFill);
        if (! stages.empty())
            m = std::min (m, stages.front().block - stages.front().pos);

        // Both channels' input is taken in before any output is written. So out may be the same
        // buffers as in, since the chunk's samples are then read from the line.
        for (int c = 0; c < 2; ++c)
        {
            // New samples go behind the history, at the place the direct taps reach with their
            // last index.
            float* l = line[c].data() + history + lineFill;
            // Cleans the input on its way in; the ring copies the cleaned samples, so taps and
            // partitions work on the same signal.
            sanitizeRun (in[c] + done, l, m);
            if (! stages.empty())
                std::memcpy (ring[c].data() + ringPos, l, sizeof (float) * (std::size_t) m);
        }

        const bool widest = width == cpu::Width::avx512;
        if (widest)
        {
            const float* const taps[2] = { directTapsBroadcast[0].data(), directTapsBroadcast[1].data() };
            // No history is added here: the run starts with the oldest sample that its first
            // output needs.
            const float* const l[2] = { line[0].data() + lineFill, line[1].data() + lineFill };
            float* const y[2] = { out[0] + done, out[1] + done };
            directRunWidest (taps, direct, l, y, m);
        }
        for (int c = 0; c < 2; ++c)
        {
            float* y = out[c] + done;
            if (! widest)
                (wide ? directRunWide : directRun) (directTapsBroadcast[c].data(), direct, line[c].data() + lineFill, y, m);
            // The wide forms add all sizes in one pass, but through a fixed array of maxStages
            // pointers. More sizes than that take the plain loop below.
            if (wide && (int) stages.size() <= maxStages)
            {
                const float* o[maxStages];
                // pos is the place in the output that belongs to this chunk; it moves on only
                // after both channels are done.
                for (size_t k = 0; k < stages.size(); ++k)
                    o[k] = stages[k].output[c].data() + stages[k].pos;
                if (widest)
                    finishRunWidest (y, o, (int) stages.size(), m);
                else
                    finishRunWide (y, o, (int) stages.size(), m);
                continue;
            }
            // Adds one size after another, in the order the wide forms use, and cleans once at the
            // end.
            for (auto& s : stages)
            {
                const float* o = s.output[c].data() + s.pos;
                for (int j = 0; j < m; ++j)
                    y[j] += o[j];
            }
            sanitizeRun (y, m);
        }

        lineFill += m;
        // The line is full: its last `history` samples move to the front, where the next run looks
        // for them. The line is therefore shifted once per lineRun samples and not for each chunk.
        if (lineFill == lineRun)
        {
            for (int c = 0; c < 2; ++c)
                if (history > 0)
                    std::memmove (line[c].data(), line[c].data() + lineRun, sizeof (float) * (std::size_t) history);
            lineFill = 0;
        }
        // Advances before the sizes are served, as transformInput expects ringPos to be the end of
        // the newest block.
        if (! stages.empty())
            ringPos = (ringPos + m) % (int) ring[0].size();
        // Smaller sizes go first. They share the scratch buffers, so each one finishes its
        // endBlock before the next begins.
        for (auto& s : stages)
        {
            // The share due is rounded up: with block 4096 and 256 groups, 100 samples in, 100 /
            // 16 = 6.25 makes 7 groups. At pos equal to block it comes to all groups, so endBlock
            // finds complete sums. long long keeps the product from overflowing for large blocks.
            s.pos += m;
            // The share of the bins due by now, all of them at the block's end.
            if (s.sliced)
                accumulate (s, (int) (((long long) s.pos * s.groups + s.block - 1) / s.block));
            // Equality is enough, as no chunk runs past a block's end. endBlock sets pos back to 0
            // and has the output ready before the next chunk reads it.
            if (s.pos == s.block)
                endBlock (s);
        }
        done += m;
    }
}
} // namespace ambrelo
