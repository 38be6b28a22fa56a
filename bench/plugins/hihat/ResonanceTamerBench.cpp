#include "../../dsp/BenchSupport.h"

#include "blocks/ResonanceTamer.h"

namespace ambrelo::bench
{
namespace
{
void runTamer (benchmark::State& state, int channels, float amount)
{
    StereoBlock audio;
    ResonanceTamer tamer;
    tamer.prepare (sampleRate);
    for (auto _ : state)
    {
        audio.refresh();
        tamer.amount = amount;
        for (int i = 0; i < blockSize; ++i)
            tamer.processSample (audio.channels, channels, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
} // namespace

/** The Hihat + Cymbal's "Nevada" at its default strength: a frame analysed every 256 samples. */
static void ResonanceTamerDefault (benchmark::State& state)
{
    runTamer (state, 2, 0.3f);
}
BENCHMARK (ResonanceTamerDefault);

/** Switched off it still analyses every hop (amount 0), so that the latency stays. */
static void ResonanceTamerOff (benchmark::State& state)
{
    runTamer (state, 2, 0.0f);
}
BENCHMARK (ResonanceTamerOff);

static void ResonanceTamerMono (benchmark::State& state)
{
    runTamer (state, 1, 0.3f);
}
BENCHMARK (ResonanceTamerMono);
} // namespace ambrelo::bench
