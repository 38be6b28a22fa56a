#include "StereoCascade.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace ambrelo;

namespace
{
/** The three designs of a cascade: a high-pass, a peak and a shelf, as the chain's EQ uses them. */
void design (std::array<IirPair, 3>& p)
{
    p[0].setHighPass (48000.0, 140.0f, 0.7071f);
    p[1].setPeak (48000.0, 1000.0f, 1.1f, 2.0f);
    p[2].setHighShelf (48000.0, 9000.0f, 0.7f, 1.4f);
}

std::uint32_t bits (float v) { return std::bit_cast<std::uint32_t> (v); }
} // namespace

// The cascade over both channels at once gives the samples and states of the pairs run one
// sample and one channel at a time, bit for bit: through NaN, infinity and a state that
// overflows (each resets only its own channel and section), with one channel (the other's
// states untouched), and over chunks of odd and even lengths (the state sets take turns).
TEST (StereoCascade, EqualsThePairsRunSampleBySample)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Fault { int channel, index; float value; };
    struct { int channels; std::vector<int> chunks; std::vector<Fault> faults; } cases[] = {
        { 2, { 512, 512, 512 }, {} },
        { 2, { 1, 7, 300, 2, 1, 700 }, { { 0, 100, nan }, { 1, 301, inf }, { 0, 302, -inf } } },
        { 2, { 333, 678 }, { { 1, 50, 3.0e38f }, { 1, 51, 3.0e38f }, { 0, 400, 3.0e38f } } },
        { 1, { 5, 512, 3 }, { { 0, 20, nan }, { 0, 200, 3.0e38f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels, " + std::to_string (c.faults.size()) + " faults");
        int total = 0;
        for (int n : c.chunks)
            total += n;
        std::vector<float> x[2] = { test::whiteNoise (total, 0.5f, 3), test::whiteNoise (total, 0.5f, 4) };
        for (const auto& f : c.faults)
            x[f.channel][(size_t) f.index] = f.value;

        std::array<IirPair, 3> fast, slow;
        design (fast);
        design (slow);
        // Some state in the second channel, which a single channel must leave alone.
        for (auto* p : { &fast, &slow })
            for (auto& pair : *p)
                pair.filters[1].s1 = 0.25f, pair.filters[1].s2 = -0.125f;

        std::vector<float> y[2] = { x[0], x[1] };
        int pos = 0;
        for (int n : c.chunks)
        {
            float* chunk[2] = { y[0].data() + pos, y[1].data() + pos };
            runCascade<3> ({ &fast[0], &fast[1], &fast[2] }, chunk, c.channels, n);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = pos; i < pos + n; ++i)
                {
                    float v = x[ch][(size_t) i];
                    for (auto& pair : slow)
                        v = pair.processSample (ch, v);
                    ASSERT_EQ (bits (y[ch][(size_t) i]), bits (v)) << "channel " << ch << " sample " << i;
                }
            for (int k = 0; k < 3; ++k)
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s1), bits (slow[(size_t) k].filters[(size_t) ch].s1));
                    EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s2), bits (slow[(size_t) k].filters[(size_t) ch].s2));
                }
            pos += n;
        }
        if (c.channels == 1)
        {
            EXPECT_EQ (y[1], x[1]); // the second channel's samples are not touched either
        }
    }
}
