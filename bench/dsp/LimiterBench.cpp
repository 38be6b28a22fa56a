/*
 * Times the limiter in place on a stereo block in three forms: one call per sample index, one run
 * call over the whole block at the same -1 dB ceiling, and the pass-through call. Each limiter is
 * set up before the timed loop and lives through all iterations, so setup costs nothing in the
 * result.
 */
#include "dsp/Limiter.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void limiterOn (benchmark::State& state)
{
    ambrelo::Limiter limiter;
    limiter.prepare (sampleRate);
    limiter.setCeilingDb (-1.0f);
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        for (int i = 0; i < blockSize; ++i)
            limiter.processSample (block.channels, 2, i);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (limiterOn);

void limiterOnRun (benchmark::State& state)
{
    ambrelo::Limiter limiter;
    limiter.prepare (sampleRate);
    limiter.setCeilingDb (-1.0f);
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        limiter.processRun (block.channels, 2, blockSize);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (limiterOnRun);

// Same loop as limiterOn but through passThroughSample and with no ceiling set, so the two times
// compare directly.
void limiterOff (benchmark::State& state)
{
    ambrelo::Limiter limiter;
    limiter.prepare (sampleRate);
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        for (int i = 0; i < blockSize; ++i)
            limiter.passThroughSample (block.channels, 2, i);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (limiterOff);
} // namespace
