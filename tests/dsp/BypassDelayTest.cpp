#include "dsp/BypassDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ambrelo
{
// Uneven chunks, up to the longest the ring takes, wrap the ring at every offset; each channel
// must come back as its input delayed by the latency, non-finite samples as silence.
TEST (BypassDelay, ReadsBackTheInputDelayedAcrossRingWraps)
{
    constexpr int latency = 37;
    BypassDelay delay;
    delay.prepare (latency);
    delay.latency = latency;

    const int chunks[] = { 1, 5, 700, BypassDelay::headRoom, 3, 8192, 511, BypassDelay::headRoom, 2, 4097 };
    std::vector<float> history[2];
    long long t = 0;
    for (int round = 0; round < 3; ++round)
        for (const int n : chunks)
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const long long s = t + i;
                    const float v = s % 97 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                : (float) ((s * (c + 3)) % 1000) / 1000.0f - 0.5f;
                    buffer.setSample (c, i, v);
                    history[c].push_back (std::isfinite (v) ? v : 0.0f);
                }
            delay.push (buffer, 2);
            delay.readDelayed (buffer, 2);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const long long s = t + i - latency;
                    const float expected = s >= 0 ? history[c][(size_t) s] : 0.0f;
                    ASSERT_EQ (buffer.getSample (c, i), expected) << "channel " << c << " sample " << t + i;
                }
            t += n;
        }
}
} // namespace ambrelo
