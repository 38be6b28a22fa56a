#include "layers/KeyLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ambrelo
{
// Two keys in one register give each channel of each key what its own pair gives sample by
// sample, outputs and states bit for bit: through a NaN on one channel (only that channel's
// lanes start again) and an overflow in one key only (the other key runs on), in stereo and mono.
TEST (TwoPairLanes, EachLaneIsItsPairsChannel)
{
    const int n = 3000;
    std::vector<float> in[2] = { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        in[0][(size_t) i] = 0.6f * std::sin (0.013f * (float) i) + 0.2f * std::sin (0.41f * (float) i);
        in[1][(size_t) i] = 0.5f * std::sin (0.021f * (float) i + 1.0f);
    }
    in[0][700] = std::numeric_limits<float>::quiet_NaN();
    in[1][1800] = 3.0e38f; // the boosted key overflows, the band-pass does not
    for (const int channels : { 2, 1 })
    {
        IirPair ref[2], lanePairs[2];
        for (auto* p : { &ref[0], &lanePairs[0] })
            p->setBandPass (48000.0, 1500.0f, 0.7f);
        for (auto* p : { &ref[1], &lanePairs[1] })
            p->setPeak (48000.0, 120.0f, 0.7f, 8.0f);
        TwoPairLanes lanes;
        lanes.load (lanePairs[0], lanePairs[1], channels);
        bool reset[2] = { false, false };
        for (int i = 0; i < n; ++i)
        {
            const float l = in[0][(size_t) i], r = channels > 1 ? in[1][(size_t) i] : 0.0f;
            const __m128 y = lanes.process (_mm_setr_ps (l, r, 0.0f, 0.0f));
            const float got[2][2] = { { lane0 (y), lane1 (y) },
                                      { lane0 (TwoPairLanes::secondOf (y)), lane1 (TwoPairLanes::secondOf (y)) } };
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < channels; ++c)
                {
                    const float want = ref[k].processSample (c, c == 0 ? l : r);
                    reset[k] = reset[k] || (std::isfinite (c == 0 ? l : r) && want == 0.0f && i > 0);
                    ASSERT_EQ (got[k][c], want) << channels << " " << k << " " << c << " " << i;
                }
        }
        lanes.store (lanePairs[0], lanePairs[1]);
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (lanePairs[k].filters[(size_t) c].s1, ref[k].filters[(size_t) c].s1) << channels << k << c;
                EXPECT_EQ (lanePairs[k].filters[(size_t) c].s2, ref[k].filters[(size_t) c].s2) << channels << k << c;
            }
        if (channels > 1)
            EXPECT_TRUE (reset[1]); // the overflow reached the boosted key
    }
}
} // namespace ambrelo
