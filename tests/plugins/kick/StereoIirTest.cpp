/*
 * Runs the same signal through IirPair one channel at a time and through HeldIir two lanes at a
 * time, and demands exactly equal results. HeldIir keeps the running filter state between samples,
 * so release must write it back before the pair's own s1 and s2 are compared.
 */
#include "layers/StereoIir.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
/** A kick with a few non-finite samples in it, so the filters' reset to silence is exercised. */
std::vector<float> kickWithBadSamples (int n, float scale)
{
    test::HitTrainSettings s;
    // 6000 samples ask for 0.125 s of hits. The resize below then makes the length exact, and n
    // must exceed 3000 for the indices written at the end.
    s.seconds = (double) n / 48000.0;
    auto x = test::makeHitTrain (s).left;
    x.resize ((size_t) n, 0.0f);
    for (auto& v : x)
        v *= scale;
    // Written after the scaling, so both channels get plus infinity here, even with the factor
    // -0.7.
    x[1000] = std::numeric_limits<float>::infinity();
    x[3000] = std::numeric_limits<float>::quiet_NaN();
    return x;
}
} // namespace

TEST (StereoIir, LanesComputeWhatEachChannelsFilterComputes)
{
    // Both channels, one channel, and lanes handed back and taken up again on every 97th sample.
    struct Case { const char* what; int channels; bool handOver; };
    const Case cases[] = { { "stereo", 2, false }, { "mono", 1, false }, { "stereo, held lanes handed over", 2, true } };
    const auto left = kickWithBadSamples (6000, 1.0f), right = kickWithBadSamples (6000, -0.7f);
    for (const auto& c : cases)
    {
        IirPair ref, lanes;
        ref.setPeak (48000.0, 90.0f, 1.2f, 3.0f);
        lanes.setPeak (48000.0, 90.0f, 1.2f, 3.0f);
        HeldIir held;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const __m128 y = held.process (lanes, c.channels, stereoPair (left[i], c.channels == 2 ? right[i] : 0.0f));
            // Equality also rules out a NaN output, since NaN never equals itself.
            ASSERT_EQ (lane0 (y), ref.processSample (0, left[i])) << c.what << " " << i;
            if (c.channels == 2)
                ASSERT_EQ (lane1 (y), ref.processSample (1, right[i])) << c.what << " " << i;
            else
                ASSERT_EQ (lane1 (y), 0.0f) << c.what << " " << i;
            if (c.handOver && i % 97 == 0)
                held.release (lanes);
        }
        held.release (lanes);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // In the mono case the reference never runs channel 1, so the lanes must leave that
            // filter's state untouched too.
            EXPECT_EQ (lanes.filters[ch].s1, ref.filters[ch].s1) << c.what << " " << ch;
            EXPECT_EQ (lanes.filters[ch].s2, ref.filters[ch].s2) << c.what << " " << ch;
        }
    }
}
} // namespace ambrelo
