#include "BenchSupport.h"

#include "dsp/DynamicCut.h"

#include <numbers>

namespace ambrelo::bench
{
namespace
{
/** The Overhead's "Harsh" at 12 dB, run per chunk as its owner runs it (amount written, filters
    flushed at the end of the chunk). */
void runCut (benchmark::State& state, StereoBlock& audio, float amountDb, bool asRun = false)
{
    DynamicCut cut;
    cut.prepare (sampleRate, 3500.0f, 0.9f);
    for (auto _ : state)
    {
        audio.refresh();
        cut.amountDb = amountDb;
        if (asRun)
            cut.processRun (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                cut.process (audio.channels, 2, i);
        cut.band.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
} // namespace

/** Kick-like hits under noise: the cut comes and goes. */
static void DynamicCutHits (benchmark::State& state)
{
    StereoBlock audio;
    runCut (state, audio, 12.0f);
}
BENCHMARK (DynamicCutHits);

/** The same through processRun, as the Overhead runs it: a whole block at once. */
static void DynamicCutHitsRun (benchmark::State& state)
{
    StereoBlock audio;
    runCut (state, audio, 12.0f, true);
}
BENCHMARK (DynamicCutHitsRun);

/** A steady tone at the band centre: the cut never lets go, every frame pays for its gain. */
static void DynamicCutSteadyTone (benchmark::State& state)
{
    StereoBlock audio;
    for (int i = 0; i < blockSize; ++i)
        audio.sourceLeft[(size_t) i] = audio.sourceRight[(size_t) i]
            = 0.3f * (float) std::sin (2.0 * std::numbers::pi * 3500.0 * i / sampleRate);
    runCut (state, audio, 12.0f);
}
BENCHMARK (DynamicCutSteadyTone);

/** Switched off (amount 0), as the Drum Bus runs its Tame cut on every frame. */
static void DynamicCutOff (benchmark::State& state)
{
    StereoBlock audio;
    runCut (state, audio, 0.0f);
}
BENCHMARK (DynamicCutOff);
} // namespace ambrelo::bench
