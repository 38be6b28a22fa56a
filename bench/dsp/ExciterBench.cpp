#include "BenchSupport.h"

#include "dsp/CpuFeatures.h"
#include "dsp/Exciter.h"
#include "dsp/IirPairRun.h"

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

/** The Tom's stick and air filters, then its exciter at 65 %, in the Tom's 128-frame pieces:
    the two pairs run on their own before the exciter (fused:0), or with its band filters in one
    run (fused:1); width: the widest vectors allowed (0 SSE2, 1 AVX, 2 AVX-512). */
static void ExciterStereoAfterHead (benchmark::State& state)
{
    cpu::limitVectors ((cpu::Width) state.range (1));
    StereoBlock b;
    Exciter ex;
    ex.prepare (sampleRate, 2200.0, 7000.0);
    ex.amount = Exciter::amountFor (65.0f);
    IirPair stick, air;
    stick.setPeak (sampleRate, 4000.0f, 1.2f, 1.4f);
    air.setHighShelf (sampleRate, 10000.0f, 0.7071f, 1.3f);
    IirPair* const head[] = { &stick, &air };
    constexpr int piece = 128;
    for (auto _ : state)
    {
        b.refresh();
        for (int start = 0; start < blockSize; start += piece)
        {
            float* x[2] = { b.channels[0] + start, b.channels[1] + start };
            if (state.range (0) != 0)
                ex.processRun (x, 2, piece, head);
            else
            {
                runPairs (head, x, 2, piece);
                ex.processRun (x, 2, piece);
            }
        }
        ex.snapToZero();
        stick.snapToZero();
        air.snapToZero();
        benchmark::DoNotOptimize (b.left[0]);
    }
    cpu::limitVectors (cpu::Width::avx512);
    reportPerStereoSample (state);
}
BENCHMARK (ExciterStereoAfterHead)->ArgNames ({ "fused", "width" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } });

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
