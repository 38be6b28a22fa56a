#pragma once

#include <cmath>
#include <limits>

namespace ambrelo
{
/** NaN, infinities and denormals never leave a plug-in nor enter its state: they become silence. */
inline float sanitize (float x) noexcept
{
    return std::abs (x) >= std::numeric_limits<float>::min() && std::isfinite (x) ? x : 0.0f;
}

/** sanitize on x[0..n) in place; returns the largest magnitude left (0 for none). Four samples at
    a time, each exactly what sanitize gives. */
float sanitizeRun (float* x, int n) noexcept;

/** The same from in to out (distinct or the same arrays). */
float sanitizeRun (const float* in, float* out, int n) noexcept;

/** x[i] = sanitize (x[i] * (g0 + i (g1 - g0) / n)) for i in [0, n): a gain ramp over the run, each
    gain computed as written, in that order; returns the largest magnitude left. */
float sanitizeGainRamp (float* x, int n, float g0, float g1) noexcept;
} // namespace ambrelo
