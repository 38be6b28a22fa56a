#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <limits>

namespace ambrelo
{
/** One-pole envelope with separate rise and fall times, run on a rectified level (|x|, a peak
    over channels or a squared value) that its owner chooses. */
struct EnvFollower
{
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float value = 0.0f;

    /** exp(-1 / (ms * 0.001 * sampleRate)) in single precision; 0 ms or less is instant (0). */
    static float coefficient (float ms, double sampleRate) noexcept;

    void setTimes (float attackMs, float releaseMs, double sampleRate) noexcept;

    float process (float x) noexcept
    {
        value = x + (value - x) * (x > value ? attackCoef : releaseCoef);
        // A long release would otherwise crawl through the denormal range, and a NaN or
        // infinity would stick for good: both fall back to silence. The test is one unsigned
        // comparison of |value|'s bits (those of non-negative floats, NaN last, are in the
        // order of their values), so the recurrence does not wait on it: a branch, not a select.
        constexpr std::uint32_t low = std::bit_cast<std::uint32_t> (1.0e-30f);
        constexpr std::uint32_t high = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
        if (((std::bit_cast<std::uint32_t> (value) & 0x7fffffffu) - low) > high - low) [[unlikely]]
            value = 0.0f;
        return value;
    }

    /** process on the lanes of a register, each lane an envelope of its own with its value in
        value, its level in x and its coefficients in attack and release: every lane named in
        lanes (a bit per lane, as _mm_movemask_ps counts them) does what process does, operation
        for operation, so its value is bit for bit the scalar one. */
    template <int lanes>
    [[gnu::always_inline]] static __m128 processLanes (__m128 value, __m128 x, __m128 attack, __m128 release) noexcept
    {
        const __m128 rises = _mm_cmplt_ps (value, x);
        const __m128 coef = _mm_or_ps (_mm_and_ps (rises, attack), _mm_andnot_ps (rises, release));
        const __m128 v = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (value, x), coef));
        // The same floor as process's: a magnitude under 1e-30, over the largest float or NaN
        // fails both comparisons and becomes +0.
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        const __m128 ok = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (1.0e-30f)),
                                      _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
        if ((_mm_movemask_ps (ok) & lanes) != lanes) [[unlikely]]
            return _mm_and_ps (v, ok);
        return v;
    }
};
} // namespace ambrelo
