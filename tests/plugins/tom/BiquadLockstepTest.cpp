#include "blocks/BiquadLockstep.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

struct Chain
{
    std::array<IirPair, 3> pairs;

    explicit Chain (double sr)
    {
        pairs[0].setHighPass (sr, 60.0f, 0.7071f);
        pairs[1].setPeak (sr, 2000.0f, 1.5f, 3.0f);
        pairs[2].setLowShelf (sr, 200.0f, 0.7f, 0.5f);
    }
};
} // namespace

// Three sections in lockstep give, bit for bit, the per-sample output and states of the pairs,
// also where a NaN on one channel clears only that channel's state; a mono run leaves channel 1's
// state alone.
TEST (BiquadLockstep, MatchesThePairsSampleBySample)
{
    constexpr double sr = 48000.0;
    auto left = whiteNoise (2000, 0.5f, 1);
    auto right = whiteNoise (2000, 0.5f, 2);
    right[700] = std::numeric_limits<float>::quiet_NaN();
    left[1300] = std::numeric_limits<float>::infinity();

    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        Chain a (sr), b (sr);
        b.pairs[1].filters[1].s1 = 0.25f; // channel 1 state a mono run must not touch
        a.pairs[1].filters[1].s1 = 0.25f;
        std::vector<float> l1 = left, r1 = right, l2 = left, r2 = right;
        for (int i = 0; i < (int) left.size(); ++i)
            for (int c = 0; c < channels; ++c)
            {
                float& v = c == 0 ? l1[(size_t) i] : r1[(size_t) i];
                for (auto& p : a.pairs)
                    v = p.processSample (c, v);
            }
        IirPair* run[] = { &b.pairs[0], &b.pairs[1], &b.pairs[2] };
        for (int start = 0; start < (int) left.size(); start += 300)
        {
            float* x[2] = { l2.data() + start, (channels == 2 ? r2.data() : l2.data()) + start };
            BiquadLockstep::run (run, x, channels, std::min (300, (int) left.size() - start));
        }
        EXPECT_EQ (l1, l2);
        if (channels == 2)
            EXPECT_EQ (r1, r2);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ (a.pairs[k].filters[c].s1, b.pairs[k].filters[c].s1);
                EXPECT_EQ (a.pairs[k].filters[c].s2, b.pairs[k].filters[c].s2);
            }
    }
}
} // namespace ambrelo
