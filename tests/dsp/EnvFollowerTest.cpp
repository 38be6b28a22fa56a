#include "dsp/EnvFollower.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ambrelo
{
// Instant times make a step land exactly on its input, so the guard's verdict shows directly: a
// result under 1e-30 in size, infinite or NaN falls back to 0, every other one stays, for both
// signs, the edges themselves and a sweep over the whole range of bit patterns.
TEST (EnvFollower, GuardKeepsExactlyTheFiniteValuesFrom1e30Up)
{
    const float max = std::numeric_limits<float>::max();
    const auto step = [] (float x)
    {
        EnvFollower e; // coefficients 0: instant
        return e.process (x);
    };
    struct Case { float in, out; };
    for (const auto c : { Case { 1.0e-30f, 1.0e-30f }, Case { std::nextafter (1.0e-30f, 0.0f), 0.0f }, Case { -1.0e-30f, -1.0e-30f },
                          Case { 1.0e-40f, 0.0f }, Case { -0.0f, 0.0f }, Case { 0.5f, 0.5f }, Case { -3.0f, -3.0f },
                          Case { max, max }, Case { -max, -max }, Case { INFINITY, 0.0f }, Case { -INFINITY, 0.0f },
                          Case { std::nanf (""), 0.0f } })
        EXPECT_EQ (std::bit_cast<std::uint32_t> (step (c.in)), std::bit_cast<std::uint32_t> (c.out)) << c.in;

    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093)
    {
        const float x = std::bit_cast<float> ((std::uint32_t) bits);
        const bool keep = std::abs (x) >= 1.0e-30f && std::abs (x) <= max;
        const float want = keep ? x : 0.0f;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (step (x)), std::bit_cast<std::uint32_t> (want)) << std::hex << bits;
    }
}
} // namespace ambrelo
