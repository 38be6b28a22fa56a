#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Shared set-up of the block benchmarks: a stereo drum-like block at 48 kHz, processed over and
// over, reported as time per stereo sample frame ("per_sample").
namespace ambrelo::bench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct DrumBlock
{
    static constexpr int sourceBlocks = 47;
    std::vector<float> sourceL, sourceR, l, r;
    float* channels[2];
    int nextBlock = 0;

    /** A train of decaying 60 Hz hits with a little treble, copied in block by block so that the
        signal keeps moving without its synthesis being timed. */
    DrumBlock()
        : sourceL ((size_t) (blockSize * sourceBlocks)), sourceR (sourceL.size()),
          l ((size_t) blockSize), r ((size_t) blockSize), channels { l.data(), r.data() }
    {
        for (int i = 0; i < (int) sourceL.size(); ++i)
        {
            const int t = i % 6000;
            const float body = std::sin (0.0078f * (float) t) * std::exp (-(float) t / 1800.0f);
            const float hiss = 0.05f * std::sin (1.7f * (float) i) * std::sin (0.31f * (float) i);
            sourceL[(size_t) i] = 1.2f * body + hiss;
            sourceR[(size_t) i] = 1.1f * body - hiss;
        }
        next();
    }

    void next() noexcept
    {
        const size_t offset = (size_t) (nextBlock * blockSize);
        std::copy_n (sourceL.begin() + (std::ptrdiff_t) offset, blockSize, l.begin());
        std::copy_n (sourceR.begin() + (std::ptrdiff_t) offset, blockSize, r.begin());
        nextBlock = (nextBlock + 1) % sourceBlocks;
    }
};

/** Call once at the end of a benchmark that handled `blockSize` frames per iteration. */
inline void reportPerSample (benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace ambrelo::bench
