#pragma once

#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
/** K IirPairs in series on two channels, laid out as IirPairRun's skewed run lays them out
    (register g holds section 2g in lanes 0, 1 and section 2g + 1 in lanes 2, 3; at step t
    section k works on sample t - k), but stepped by its owner one sample at a time. So a block
    can step several such pipes and its other recursions in one loop, where they overlap instead
    of waiting for one another. Each lane does IirPair::processSample's arithmetic on the sample
    its section would see sample by sample, a lane whose result is not finite being cleared as
    processSample clears it, so outputs and states are bit for bit those of IirPairRun::run on
    the same samples.

    A run of n samples takes steps t = 0 .. n + K - 2 in order: step (t, n, x) with x sample t's
    two channels in lanes 0, 1 (anything for t >= n); after step t, output() is sample t - K + 1
    of the last pair and tap<p>() sample t - p of pair p. store() writes the states back. */
template <int K>
struct SkewedPairs
{
    static_assert (K >= 2, "a skewed run holds two pairs or more");
    static constexpr int G = (K + 1) / 2;
    /** Steps before the first output and after the last input. */
    static constexpr int lag = K - 1;

    __m128 c0[G], c1[G], c2[G], c3[G], c4[G], z1[G], z2[G], y[G];
    IirPair* const* pairs;

    // Every member is inlined: a pipe whose address escaped would keep its states in memory.
    [[gnu::always_inline]] explicit SkewedPairs (IirPair* const* p) noexcept
        : pairs (p)
    {
        for (int g = 0; g < G; ++g)
        {
            alignas (16) float v[7][4] {};
            for (int h = 0; h < 2 && 2 * g + h < K; ++h)
            {
                auto& f = pairs[2 * g + h]->filters;
                for (int c = 0; c < 2; ++c)
                {
                    const float* a = f[(size_t) c].coefficients->coefficients.begin();
                    for (int j = 0; j < 5; ++j)
                        v[j][2 * h + c] = a[j];
                    v[5][2 * h + c] = f[(size_t) c].s1;
                    v[6][2 * h + c] = f[(size_t) c].s2;
                }
            }
            c0[g] = _mm_load_ps (v[0]);
            c1[g] = _mm_load_ps (v[1]);
            c2[g] = _mm_load_ps (v[2]);
            c3[g] = _mm_load_ps (v[3]);
            c4[g] = _mm_load_ps (v[4]);
            z1[g] = _mm_load_ps (v[5]);
            z2[g] = _mm_load_ps (v[6]);
            y[g] = _mm_setzero_ps();
        }
    }

    SkewedPairs (const SkewedPairs&) = delete;
    SkewedPairs& operator= (const SkewedPairs&) = delete;

    /** Step t of a run of n samples. */
    [[gnu::always_inline]] void step (int t, int n, __m128 x) noexcept
    {
        if (t >= lag && t < n) [[likely]]
            fullStep (x);
        else
            edgeStep (t, n, x);
    }

    /** A step where every section has a sample (lag <= t < n). */
    [[gnu::always_inline]] void fullStep (__m128 x) noexcept
    {
        advance (x);
        // v - v is 0 in a finite lane and NaN otherwise, and a NaN stays in the sum.
        __m128 d = _mm_sub_ps (y[0], y[0]);
        for (int g = 1; g < G; ++g)
            d = _mm_add_ps (d, _mm_sub_ps (y[g], y[g]));
        if (_mm_movemask_ps (_mm_cmpunord_ps (d, d)) != 0) [[unlikely]]
            for (int g = 0; g < G; ++g)
            {
                // All ones in a finite lane, all zeros otherwise: the reset of IirPair::processSample.
                const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y[g], y[g]), _mm_setzero_ps());
                y[g] = _mm_and_ps (y[g], finite);
                z1[g] = _mm_and_ps (z1[g], finite);
                z2[g] = _mm_and_ps (z2[g], finite);
            }
    }

    /** A step where the pipe fills or drains: lanes of sections without a sample (t - k outside
        0 .. n - 1) keep their states and give 0. */
    [[gnu::always_inline]] void edgeStep (int t, int n, __m128 x) noexcept
    {
        __m128 held1[G], held2[G];
        for (int g = 0; g < G; ++g)
        {
            held1[g] = z1[g];
            held2[g] = z2[g];
        }
        advance (t < n ? x : _mm_setzero_ps());
        for (int g = 0; g < G; ++g)
        {
            const auto working = [&] (int k) { return (k < K && t - k >= 0 && t - k < n) ? -1 : 0; };
            const int a = working (2 * g), b = working (2 * g + 1);
            const __m128 active = _mm_castsi128_ps (_mm_setr_epi32 (a, a, b, b));
            const __m128 keep = _mm_and_ps (active, _mm_cmpeq_ps (_mm_sub_ps (y[g], y[g]), _mm_setzero_ps()));
            y[g] = _mm_and_ps (y[g], keep);
            z1[g] = _mm_or_ps (_mm_and_ps (z1[g], keep), _mm_andnot_ps (active, held1[g]));
            z2[g] = _mm_or_ps (_mm_and_ps (z2[g], keep), _mm_andnot_ps (active, held2[g]));
        }
    }

    /** The last pair's output of the latest step, in lanes 0, 1 (lanes 2, 3 hold anything). */
    [[gnu::always_inline]] __m128 output() const noexcept
    {
        if constexpr (K % 2 == 0)
            return _mm_movehl_ps (y[G - 1], y[G - 1]);
        else
            return y[G - 1];
    }

    /** Pair p's output of the latest step (sample t - p), in lanes 0, 1. */
    template <int p>
    [[gnu::always_inline]] __m128 tap() const noexcept
    {
        static_assert (p >= 0 && p < K);
        if constexpr (p % 2 == 0)
            return y[p / 2];
        else
            return _mm_movehl_ps (y[p / 2], y[p / 2]);
    }

    /** The states back into the pairs. */
    [[gnu::always_inline]] void store() const noexcept
    {
        for (int g = 0; g < G; ++g)
        {
            alignas (16) float s[2][4];
            _mm_store_ps (s[0], z1[g]);
            _mm_store_ps (s[1], z2[g]);
            for (int h = 0; h < 2 && 2 * g + h < K; ++h)
            {
                auto& f = pairs[2 * g + h]->filters;
                for (int c = 0; c < 2; ++c)
                {
                    f[(size_t) c].s1 = s[0][2 * h + c];
                    f[(size_t) c].s2 = s[1][2 * h + c];
                }
            }
        }
    }

    /** n samples of two channels from in through the pairs in series to out, and the output of
        pair tapPair to tap unless tapPair is -1 (the tap may be in itself: sample t is read
        before sample t - tapPair is written; out must be other arrays): IirPairRun<K>::run's
        skewed form. The steps where the pipe fills or drains have loops of their own, so that the
        others take no branch. */
    template <int tapPair>
    static void run (IirPair* const* p, const float* const* in, float* const* out, float* const* tap, int n) noexcept
    {
        static_assert (tapPair >= -1 && tapPair < K);
        if (n <= 0)
            return;
        SkewedPairs pipe (p);
        const auto writeTap = [&] (int t)
        {
            if constexpr (tapPair >= 0)
                write (pipe.template tap<tapPair>(), tap[0], tap[1], t - tapPair);
        };
        const auto writes = [&] (int t)
        {
            if (t - tapPair >= 0 && t - tapPair < n)
                writeTap (t);
            if (t >= lag && t - lag < n)
                write (pipe.output(), out[0], out[1], t - lag);
        };
        int t = 0;
        for (; t < lag; ++t)
        {
            pipe.edgeStep (t, n, t < n ? load (in[0], in[1], t) : _mm_setzero_ps());
            writes (t);
        }
        for (; t < n; ++t)
        {
            pipe.fullStep (load (in[0], in[1], t));
            writeTap (t);
            write (pipe.output(), out[0], out[1], t - lag);
        }
        for (; t < n + lag; ++t)
        {
            pipe.edgeStep (t, n, _mm_setzero_ps());
            writes (t);
        }
        pipe.store();
    }

    /** Channel 0 and 1 of sample i as lanes 0, 1. */
    [[gnu::always_inline]] static __m128 load (const float* a, const float* b, int i) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (a + i), _mm_load_ss (b + i));
    }

    /** Lanes 0, 1 of v to a[i], b[i]. */
    [[gnu::always_inline]] static void write (__m128 v, float* a, float* b, int i) noexcept
    {
        _mm_store_ss (a + i, v);
        _mm_store_ss (b + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

private:
    /** One step: every register takes its input from the outputs of the step before. */
    [[gnu::always_inline]] void advance (__m128 x) noexcept
    {
        __m128 v[G];
        v[0] = _mm_movelh_ps (x, y[0]);
        for (int g = 1; g < G; ++g)
            v[g] = _mm_shuffle_ps (y[g - 1], y[g], _MM_SHUFFLE (1, 0, 3, 2));
        for (int g = 0; g < G; ++g)
            y[g] = IirPairRun<1>::biquad (c0[g], c1[g], c2[g], c3[g], c4[g], z1[g], z2[g], v[g]);
    }
};
} // namespace ambrelo
