#include "dsp/Limiter.h"

#include "DrumBenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void limiterOn (benchmark::State& state)
{
    ambrelo::Limiter limiter;
    limiter.prepare (rate);
    limiter.setCeilingDb (-1.0f);
    DrumBlock block;
    for (auto _ : state)
    {
        block.next();
        for (int i = 0; i < blockSize; ++i)
            limiter.processSample (block.channels, 2, i);
        benchmark::DoNotOptimize (block.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}
BENCHMARK (limiterOn);

void limiterOff (benchmark::State& state)
{
    ambrelo::Limiter limiter;
    limiter.prepare (rate);
    DrumBlock block;
    for (auto _ : state)
    {
        block.next();
        for (int i = 0; i < blockSize; ++i)
            limiter.passThroughSample (block.channels, 2, i);
        benchmark::DoNotOptimize (block.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}
BENCHMARK (limiterOff);
} // namespace
