#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// Small double-precision helpers for rendering the assets. Everything is self-contained and seeded,
// so the build renders the same bytes every time.
namespace ambrelo::resgen
{
constexpr double assetRate = 48000.0;

/** Deterministic noise (xorshift64*), independent of the standard library's distributions. */
struct Noise
{
    std::uint64_t state;

    explicit Noise (std::uint64_t seed) : state (seed ? seed : 0x9e3779b97f4a7c15ull) {}

    /** Uniform in [-1, 1). */
    double uniform()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545f4914f6cdd1dull;
        return (double) (r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    /** Near-Gaussian with unit variance (sum of four uniforms). */
    double gaussian()
    {
        return (uniform() + uniform() + uniform() + uniform()) * std::sqrt (3.0 / 4.0);
    }
};

/** Direct-form-I biquad with the usual cookbook low- and high-pass designs. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad lowPass (double hz, double q) { return design (hz, q, false); }
    static Biquad highPass (double hz, double q) { return design (hz, q, true); }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad design (double hz, double q, bool high)
    {
        const double w = 2.0 * std::numbers::pi * hz / assetRate;
        const double alpha = std::sin (w) / (2.0 * q);
        const double c = std::cos (w);
        const double a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = (high ? (1.0 + c) : (1.0 - c)) * 0.5 / a0;
        f.b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
        f.b2 = f.b0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
};
} // namespace ambrelo::resgen
