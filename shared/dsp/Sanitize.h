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
} // namespace ambrelo
