#pragma once

#include <limits>

namespace ambrelo
{
/** The last argument of a costly pure function of one float and its result. Gains and levels
    hold still from sample to sample far more often than they move (a settled gain, an idle
    meter), so a repeat costs a comparison instead of a logarithm or a power. Only for functions
    that give the same result for +0 and -0 (they compare equal). */
struct LastValue
{
    float in = std::numeric_limits<float>::quiet_NaN(); // equals nothing: the first call computes
    float out = 0.0f;

    template <typename Fn>
    float operator() (float x, Fn&& fn) noexcept
    {
        if (! (x == in))
        {
            in = x;
            out = fn (x);
        }
        return out;
    }
};
} // namespace ambrelo
