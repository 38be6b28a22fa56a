#include "BenchSupport.h"

#include "dsp/Gate.h"

namespace ambrelo::bench
{
static void GateStereo (benchmark::State& state)
{
    StereoBlock b;
    Gate g;
    g.prepare (sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        g.setParameters (26.0f, 18.0f, 4.0f, 140.0f, 40.0f);
        for (int i = 0; i < blockSize; ++i)
            g.processSample (b.channels, 2, i);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (GateStereo);

static void GateStereoBlock (benchmark::State& state)
{
    StereoBlock b;
    Gate g;
    g.prepare (sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        g.setParameters (26.0f, 18.0f, 4.0f, 140.0f, 40.0f);
        g.process (b.channels, 2, blockSize);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (GateStereoBlock);
} // namespace ambrelo::bench
