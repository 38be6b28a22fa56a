#include "dsp/BandCompressor.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

// The Overhead's "Rockies" band at its defaults: 200 Hz, Q 0.4, 3 / 120 ms, +1.7 dB, 4 dB, 4:1.
void bandCompressor (benchmark::State& state)
{
    ambrelo::BandCompressor comp;
    comp.prepare (sampleRate);
    comp.band.setBandPass (sampleRate, 200.0f, 0.4f);
    comp.peak.setTimes (3.0f, 120.0f, sampleRate);
    comp.liftDb = 1.7f;
    comp.depthDb = 4.0f;
    comp.ratio = 4.0f;
    if (state.range (0) == 0)
        comp.liftDb = comp.depthDb = 0.0f;
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        if (state.range (1) == 0)
            for (int i = 0; i < blockSize; ++i)
                comp.process (audio.channels, 2, i);
        else
            comp.processRun (audio.channels, 2, blockSize);
        comp.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
// First argument 0: lift and depth 0 (the block switched off, its band still running); 1: the
// defaults. Second argument 0: process sample by sample; 1: processRun over the block.
BENCHMARK (bandCompressor)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 });
} // namespace
