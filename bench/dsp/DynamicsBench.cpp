/*
 * Times two dynamics processors, each in two forms: frame by frame through a shared loop, and with
 * one call for the whole block. Both forms of a processor get the same settings and the same
 * input, so their figures can be compared directly.
 */
#include "dsp/SqueezeComp.h"
#include "dsp/TransientShaper.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

// Works with any type that has a matching processSample. The caller prepares and sets the block
// first; it comes in by reference and its state carries on from round to round, while the audio is
// restored each time.
template <typename Block>
void runBlock (benchmark::State& state, Block& block)
{
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            block.processSample (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}

void squeezeComp (benchmark::State& state)
{
    ambrelo::SqueezeComp comp;
    comp.prepare (sampleRate, 15.0f, 120.0f);
    comp.ratio = 3.0f;
    comp.amountDb = 6.0f;
    runBlock (state, comp);
}
BENCHMARK (squeezeComp);

/** The block form a chain calls once per chunk. */
void squeezeCompBlock (benchmark::State& state)
{
    // These settings must stay equal to those in squeezeComp, or the two figures no longer compare
    // the same work.
    ambrelo::SqueezeComp comp;
    comp.prepare (sampleRate, 15.0f, 120.0f);
    comp.ratio = 3.0f;
    comp.amountDb = 6.0f;
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        comp.process (audio.channels, 2, 0, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (squeezeCompBlock);

void transientShaper (benchmark::State& state)
{
    ambrelo::TransientShaper shaper;
    shaper.prepare (sampleRate, 0.64f, 0.42f);
    shaper.setAmounts (40.0f, 30.0f);
    runBlock (state, shaper);
}
BENCHMARK (transientShaper);

/** The block form a chain calls once per chunk. */
void transientShaperBlock (benchmark::State& state)
{
    // Set up as in transientShaper, for the same reason.
    ambrelo::TransientShaper shaper;
    shaper.prepare (sampleRate, 0.64f, 0.42f);
    shaper.setAmounts (40.0f, 30.0f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        shaper.process (audio.channels, 2, 0, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (transientShaperBlock);
} // namespace
