#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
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
};
} // namespace ambrelo
