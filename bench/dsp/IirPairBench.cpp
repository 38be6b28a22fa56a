#include "BenchSupport.h"

#include "dsp/IirCascade2.h"
#include "dsp/IirPair.h"

namespace ambrelo::bench
{
static void IirPairPeak (benchmark::State& state)
{
    StereoBlock b;
    IirPair p;
    p.setPeak (sampleRate, 400.0f, 1.2f, 0.7f);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = p.processSample (c, b.channels[c][i]);
        p.snapToZero();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirPairPeak);

static void IirPairRedesignPerBlock (benchmark::State& state)
{
    StereoBlock b;
    IirPair p;
    float f = 400.0f;
    for (auto _ : state)
    {
        b.refresh();
        p.setPeak (sampleRate, f, 1.2f, 0.7f);
        f = f > 500.0f ? 400.0f : f + 1.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = p.processSample (c, b.channels[c][i]);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirPairRedesignPerBlock);

static void IirCascade2HighPass (benchmark::State& state)
{
    StereoBlock b;
    IirCascade2 f;
    f.setButterworthHighPass (sampleRate, 300.0f);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = f.processSample (c, b.channels[c][i]);
        f.snapToZero();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirCascade2HighPass);
} // namespace ambrelo::bench
