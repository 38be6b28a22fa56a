#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ambrelo::bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A stereo block of kick-like signal under noise, the same every run. In-place blocks call
    refresh() every iteration, so they never work on their own output. */
struct StereoBlock
{
    std::vector<float> left, right, sourceLeft, sourceRight;
    float* channels[2];
    juce::ScopedNoDenormals noDenormals; // as in the plug-ins' processBlock

    void refresh() noexcept
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
    }

    StereoBlock() : left (blockSize), right (blockSize)
    {
        std::uint32_t s = 12345u;
        for (int i = 0; i < blockSize; ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float noise = ((float) (s >> 8) / 8388608.0f - 1.0f) * 0.02f;
            const float kick = 0.8f * std::exp (-(float) i / 200.0f) * std::sin (0.01f * (float) i);
            left[(size_t) i] = kick + noise;
            right[(size_t) i] = 0.9f * kick - noise;
        }
        sourceLeft = left;
        sourceRight = right;
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

/** Reports the time per stereo sample frame (shown in ns as "per_stereo_sample"). */
inline void reportPerStereoSample (benchmark::State& state)
{
    state.counters["per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace ambrelo::bench
