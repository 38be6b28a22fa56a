#pragma once

#include "dsp/IirPair.h"

#include <xmmintrin.h> // SSE, part of every x86_64 target

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ambrelo
{
/** Two channels as lanes 0 and 1 of one SSE register (lanes 2 and 3 stay 0). */
inline __m128 stereoLoad (float* const* channels, int numChannels, int i) noexcept
{
    return _mm_setr_ps (channels[0][i], numChannels >= 2 ? channels[1][i] : 0.0f, 0.0f, 0.0f);
}

inline __m128 stereoPair (float left, float right) noexcept
{
    return _mm_setr_ps (left, right, 0.0f, 0.0f);
}

inline float lane0 (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }

/** max (|lane 0|, |lane 1|): what peakThrough gives for the same two channels. */
inline float peakOfLanes (__m128 v) noexcept
{
    return std::max (std::abs (lane0 (v)), std::abs (lane1 (v)));
}

/** The coefficients and state of an IirPair's two filters as lanes 0 and 1 of SSE registers. Each
    lane computes exactly what IirPair::processSample computes for its channel (the same multiplies
    and adds in the same order; SSE has no fused operations), including the reset to silence of a
    channel whose result is not finite. With one channel, lane 1 has zero coefficients and state,
    so it yields exact zeros and is never written back. */
struct IirLanes
{
    __m128 b0, b1, b2, a1, a2, s1, s2;
    int channels = 0;

    void load (const IirPair& p, int numChannels) noexcept
    {
        channels = numChannels >= 2 ? 2 : 1;
        alignas (16) float k[7][4] {};
        for (int c = 0; c < channels; ++c)
        {
            const auto& f = p.filters[(std::size_t) c];
            const float* coef = f.coefficients->coefficients.begin();
            for (int j = 0; j < 5; ++j)
                k[j][c] = coef[j];
            k[5][c] = f.s1;
            k[6][c] = f.s2;
        }
        b0 = _mm_load_ps (k[0]);
        b1 = _mm_load_ps (k[1]);
        b2 = _mm_load_ps (k[2]);
        a1 = _mm_load_ps (k[3]);
        a2 = _mm_load_ps (k[4]);
        s1 = _mm_load_ps (k[5]);
        s2 = _mm_load_ps (k[6]);
    }

    __m128 process (__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        // y - y is 0 exactly when y is finite.
        const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps());
        if ((_mm_movemask_ps (finite) & 3) != 3) [[unlikely]]
        {
            s1 = _mm_and_ps (s1, finite);
            s2 = _mm_and_ps (s2, finite);
            return _mm_and_ps (y, finite);
        }
        return y;
    }

    void store (IirPair& p) const noexcept
    {
        alignas (16) float s[2][4];
        _mm_store_ps (s[0], s1);
        _mm_store_ps (s[1], s2);
        for (int c = 0; c < channels; ++c)
        {
            p.filters[(std::size_t) c].s1 = s[0][c];
            p.filters[(std::size_t) c].s2 = s[1][c];
        }
    }
};

/** An IirPair in lanes for the length of a loop that nothing else touching the pair runs inside:
    loaded on construction, handed back to the pair by store(). */
struct StereoIir
{
    StereoIir (IirPair& p, int numChannels) noexcept : pair (p) { lanes.load (p, numChannels); }

    StereoIir (const StereoIir&) = delete;
    StereoIir& operator= (const StereoIir&) = delete;

    __m128 process (__m128 x) noexcept { return lanes.process (x); }
    void store() noexcept { lanes.store (pair); }

    IirPair& pair;
    IirLanes lanes;
};

/** An IirPair in lanes across the per-sample calls of a block: loaded on first use, handed back by
    release(), which the block calls before anything else reads, redesigns or resets the pair
    (once per chunk, in its snapToZero, and in its update and reset). drop() forgets the lanes of a
    pair that has just been reset. */
struct HeldIir
{
    IirLanes lanes {};
    bool held = false;

    __m128 process (const IirPair& p, int numChannels, __m128 x) noexcept
    {
        if (! held)
        {
            lanes.load (p, numChannels);
            held = true;
        }
        return lanes.process (x);
    }

    void release (IirPair& p) noexcept
    {
        if (held)
            lanes.store (p);
        held = false;
    }

    void drop() noexcept { held = false; }
};
} // namespace ambrelo
