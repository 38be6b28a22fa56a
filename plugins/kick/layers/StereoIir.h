#pragma once

#include "dsp/IirPair.h"

#include <xmmintrin.h> // SSE, part of every x86_64 target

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

/** An IirPair run on both channels at once for the length of a loop that nothing else touching the
    pair runs inside: the coefficients and state are loaded on construction and go back to the pair
    on store(). Each lane computes exactly what IirPair::processSample computes for its channel
    (the same multiplies and adds in the same order; SSE has no fused operations), including the
    reset to silence of a channel whose result is not finite. With one channel, lane 1 has zero
    coefficients and state, so it yields exact zeros and is never written back. */
struct StereoIir
{
    StereoIir (IirPair& p, int numChannels) noexcept : pair (p), channels (numChannels >= 2 ? 2 : 1)
    {
        alignas (16) float k[5][4] {};
        alignas (16) float s[2][4] {};
        for (int c = 0; c < channels; ++c)
        {
            const auto& f = p.filters[(std::size_t) c];
            const float* coef = f.coefficients->coefficients.begin();
            for (int j = 0; j < 5; ++j)
                k[j][c] = coef[j];
            s[0][c] = f.s1;
            s[1][c] = f.s2;
        }
        b0 = _mm_load_ps (k[0]);
        b1 = _mm_load_ps (k[1]);
        b2 = _mm_load_ps (k[2]);
        a1 = _mm_load_ps (k[3]);
        a2 = _mm_load_ps (k[4]);
        s1 = _mm_load_ps (s[0]);
        s2 = _mm_load_ps (s[1]);
    }

    StereoIir (const StereoIir&) = delete;
    StereoIir& operator= (const StereoIir&) = delete;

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

    void store() noexcept
    {
        alignas (16) float s[2][4];
        _mm_store_ps (s[0], s1);
        _mm_store_ps (s[1], s2);
        for (int c = 0; c < channels; ++c)
        {
            pair.filters[(std::size_t) c].s1 = s[0][c];
            pair.filters[(std::size_t) c].s2 = s[1][c];
        }
    }

    IirPair& pair;
    int channels;
    __m128 b0, b1, b2, a1, a2, s1, s2;
};
} // namespace ambrelo
