#pragma once

#include "dsp/AdaaTanh.h"
#include "dsp/IirPair.h"
#include "dsp/Oversampler2x.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace ambrelo::test
{
/** The bits of a float: a run form must leave what the sample-by-sample form leaves, sign of
    zero included. */
inline std::uint32_t bitsOf (float v) noexcept
{
    return std::bit_cast<std::uint32_t> (v);
}

/** A pair's two channel states. pos names the sample in a failure. */
inline void expectSamePair (const IirPair& a, const IirPair& b, int pos)
{
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ (bitsOf (a.filters[c].s1), bitsOf (b.filters[c].s1)) << pos;
        ASSERT_EQ (bitsOf (a.filters[c].s2), bitsOf (b.filters[c].s2)) << pos;
    }
}

/** Every up- and down-sampling section state of both channels' oversamplers. */
inline void expectSameOversamplers (const std::array<Oversampler2x, 2>& a, const std::array<Oversampler2x, 2>& b, int pos)
{
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < 2; ++s)
        {
            ASSERT_EQ (bitsOf (a[c].up[s].s1), bitsOf (b[c].up[s].s1)) << pos;
            ASSERT_EQ (bitsOf (a[c].up[s].s2), bitsOf (b[c].up[s].s2)) << pos;
            ASSERT_EQ (bitsOf (a[c].down[s].s1), bitsOf (b[c].down[s].s1)) << pos;
            ASSERT_EQ (bitsOf (a[c].down[s].s2), bitsOf (b[c].down[s].s2)) << pos;
        }
}

/** A shaper's rest point and its antiderivative there. */
inline void expectSameShaper (const AdaaTanh& a, const AdaaTanh& b, int pos)
{
    ASSERT_EQ (bitsOf (a.lastX), bitsOf (b.lastX)) << pos;
    ASSERT_EQ (a.lastF, b.lastF) << pos;
    ASSERT_EQ (a.lastFPending, b.lastFPending) << pos;
}
} // namespace ambrelo::test
