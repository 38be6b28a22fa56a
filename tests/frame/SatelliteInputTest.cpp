#include "frame/SatelliteInput.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace ambrelo
{
namespace
{
std::uint32_t bits (float v) { return std::bit_cast<std::uint32_t> (v); }
} // namespace

// The satellite front end over a run: the cleaned samples and the removed estimate are those of
// process sample by sample, with a reference that the cancellers adapt to.
TEST (SatelliteInput, RunIsProcessSampleAfterSample)
{
    SatelliteInput run, each;
    for (auto* s : { &run, &each })
        s->prepare (48000.0, 512);
    const auto satellite = test::whiteNoise (48000, 0.5f, 21);
    auto own = test::whiteNoise (48000, 0.1f, 22);
    for (size_t i = 300; i < own.size(); ++i)
        own[i] += 0.6f * satellite[i - 300]; // the satellite's bleed, a little later
    int pos = 0;
    for (int k = 0; pos + 512 <= (int) own.size(); ++k)
    {
        const int n = k % 3 == 0 ? 512 : 97 + k % 200;
        for (auto* s : { &run, &each })
        {
            s->read (nullptr, true, 1.0f, 100.0f, 0, n, 48000.0);
            std::copy_n (satellite.begin() + pos, n, s->satBuffer.getWritePointer (0));
        }
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> x (own.begin() + pos, own.begin() + pos + n);
            const int split = n / 3; // two runs in one chunk
            run.processRun (c, 0, x.data(), split);
            run.processRun (c, split, x.data() + split, n - split);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (bits (x[(size_t) i]), bits (each.process (c, i, own[(size_t) (pos + i)]))) << c << " " << pos + i;
                ASSERT_EQ (bits (run.bleedEstimate.getSample (c, i)), bits (each.bleedEstimate.getSample (c, i))) << c << " " << pos + i;
            }
        }
        pos += n;
    }
}
} // namespace ambrelo
