#include "StereoCascade.h"

#include "../../dsp/BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

/** The Snare Bottom's six EQ steps after the Overhead tone (honk, 500, 1K, 2K, 4K, air) at
    their defaults. */
void designSteps (std::array<ambrelo::IirPair, 6>& p)
{
    p[0].setPeak (sampleRate, 850.0f, 2.4f, 0.708f);
    p[1].setPeak (sampleRate, 500.0f, 0.9f, 0.794f);
    p[2].setPeak (sampleRate, 1000.0f, 1.1f, 1.259f);
    p[3].setPeak (sampleRate, 2000.0f, 1.1f, 1.259f);
    p[4].setPeak (sampleRate, 4000.0f, 0.6f, 1.413f);
    p[5].setHighShelf (sampleRate, 12000.0f, 0.7f, 1.413f);
}

// The six pairs one sample and one channel at a time, as the chain ran them before.
void bottomStepsPairByPair (benchmark::State& state)
{
    std::array<ambrelo::IirPair, 6> p;
    designSteps (p);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
            {
                float v = audio.channels[c][i];
                for (auto& f : p)
                    v = f.processSample (c, v);
                audio.channels[c][i] = v;
            }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (bottomStepsPairByPair);

// The same six through the two-lane cascade.
void bottomStepsStereoCascade (benchmark::State& state)
{
    std::array<ambrelo::IirPair, 6> p;
    designSteps (p);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        ambrelo::runCascade<6> ({ &p[0], &p[1], &p[2], &p[3], &p[4], &p[5] }, audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (bottomStepsStereoCascade);
} // namespace
