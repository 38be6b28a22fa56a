#pragma once

#include "../../dsp/BenchSupport.h"
#include "KickLayerHarness.h"

#include <string>

namespace ambrelo::bench
{
/** Times one of the Kick's layers on a 2 s kick track with snare bleed (a kick every 500 ms, or
    every 70 ms for the blast detector), 512-sample chunks in turn, at 48 kHz. */
inline void runKickLayer (benchmark::State& state, const std::string& name)
{
    std::unique_ptr<test::KickLayerHarness> block;
    for (auto& b : test::allKickLayers())
        if (b->name() == name)
            block = std::move (b);
    const auto source = test::makeKickTrack (block->track());
    auto work = source;
    block->prepare (sampleRate, blockSize);
    juce::ScopedNoDenormals noDenormals;

    const int chunks = source.size() / blockSize;
    int chunk = 0;
    for (auto _ : state)
    {
        const int start = chunk * blockSize;
        std::copy_n (source.left.begin() + start, blockSize, work.left.begin() + start);
        std::copy_n (source.right.begin() + start, blockSize, work.right.begin() + start);
        float* channels[2] = { work.left.data() + start, work.right.data() + start };
        block->chunk (channels, 2, blockSize, source.snareRef.data() + start, start);
        benchmark::DoNotOptimize (work.left[(size_t) start]);
        chunk = (chunk + 1) % chunks;
    }
    reportPerStereoSample (state);
}
} // namespace ambrelo::bench
