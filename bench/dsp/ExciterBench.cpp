#include "BenchSupport.h"

#include "dsp/Exciter.h"

namespace ambrelo::bench
{
/** The Tom's band at the Tom's default "excite" (65 %), and switched off. */
static void ExciterStereo (benchmark::State& state)
{
    StereoBlock b;
    Exciter ex;
    ex.prepare (sampleRate, 2200.0, 7000.0);
    ex.amount = Exciter::amountFor (state.range (0) ? 65.0f : 0.0f);
    for (auto _ : state)
    {
        b.refresh();
        if (state.range (1) != 0)
            ex.processRun (b.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                ex.process (b.channels, 2, i);
        ex.snapToZero();
        benchmark::DoNotOptimize (b.left[0]);
    }
    reportPerStereoSample (state);
}
// Frame by frame (the Tom's and the Snare's way) and as one run per chunk (the Snare Bottom's).
BENCHMARK (ExciterStereo)->ArgNames ({ "on", "run" })->Args ({ 1, 0 })->Args ({ 0, 0 })->Args ({ 1, 1 })->Args ({ 0, 1 });

/** The Tom's band at 65 % on digital silence, once the exciter has come to rest. */
static void ExciterStereoSilence (benchmark::State& state)
{
    StereoBlock b;
    std::fill (b.sourceLeft.begin(), b.sourceLeft.end(), 0.0f);
    std::fill (b.sourceRight.begin(), b.sourceRight.end(), 0.0f);
    Exciter ex;
    ex.prepare (sampleRate, 2200.0, 7000.0);
    ex.amount = Exciter::amountFor (65.0f);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
            ex.process (b.channels, 2, i);
        ex.snapToZero();
        benchmark::DoNotOptimize (b.left[0]);
    }
    reportPerStereoSample (state);
}
BENCHMARK (ExciterStereoSilence);
} // namespace ambrelo::bench
