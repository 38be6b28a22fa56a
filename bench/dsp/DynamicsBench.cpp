#include "dsp/SqueezeComp.h"
#include "dsp/TransientShaper.h"

#include "DrumBenchSupport.h"

namespace
{
using namespace ambrelo::bench;

template <typename Block>
void runBlock (benchmark::State& state, Block& block)
{
    DrumBlock audio;
    for (auto _ : state)
    {
        audio.next();
        for (int i = 0; i < blockSize; ++i)
            block.processSample (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}

void squeezeComp (benchmark::State& state)
{
    ambrelo::SqueezeComp comp;
    comp.prepare (rate, 15.0f, 120.0f);
    comp.ratio = 3.0f;
    comp.amountDb = 6.0f;
    runBlock (state, comp);
}
BENCHMARK (squeezeComp);

void transientShaper (benchmark::State& state)
{
    ambrelo::TransientShaper shaper;
    shaper.prepare (rate, 0.64f, 0.42f);
    shaper.setAmounts (40.0f, 30.0f);
    runBlock (state, shaper);
}
BENCHMARK (transientShaper);
} // namespace
