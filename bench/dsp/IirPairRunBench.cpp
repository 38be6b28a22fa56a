#include "dsp/IirPairRun.h"

#include "blocks/SnareEqCascade.h"
#include "blocks/TomEq.h"

#include "BenchSupport.h"

#include <array>
#include <vector>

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

// The six pairs one sample and one channel at a time: what a run replaces.
void iirPairRunStepsPairByPair (benchmark::State& state)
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
BENCHMARK (iirPairRunStepsPairByPair);

// The same six in one run, as the Snare Bottom runs them.
void iirPairRunSteps (benchmark::State& state)
{
    std::array<ambrelo::IirPair, 6> p;
    designSteps (p);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        ambrelo::runPairs ({ &p[0], &p[1], &p[2], &p[3], &p[4], &p[5] }, audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (iirPairRunSteps);

// The same six per sample and channel through a held run, as chains that interleave other work
// use it.
void iirPairRunStepsPerSample (benchmark::State& state)
{
    std::array<ambrelo::IirPair, 6> p;
    designSteps (p);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        ambrelo::IirPairRun<6> run ({ &p[0], &p[1], &p[2], &p[3], &p[4], &p[5] });
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                audio.channels[c][i] = run.processSample (c, audio.channels[c][i]);
        run.store();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (iirPairRunStepsPerSample);

// The Snare's EQ cascade at its defaults, every filter on, as the Snare runs it: high-passes,
// body peak and box cut (with the body peak tapped), crack and air, each series in one run.
void iirPairRunSnareEq (benchmark::State& state)
{
    using Eq = ambrelo::SnareEqCascade;
    Eq::Pairs pairs;
    const Eq::Snapshot s { 5.58f, 194.1f, 6.06f, 251.2f, 4.71f, 10.35f, 50.0f, 4600.0f, 0.601f, 7.54f, 8227.0f, 11.04f };
    Eq::design (s, sampleRate, pairs);
    ambrelo::IirPair* const hp[] = { &pairs[Eq::highPassA], &pairs[Eq::highPassB] };
    ambrelo::IirPair* const cut[] = { &pairs[Eq::bodyPeak], &pairs[Eq::floridaCut1], &pairs[Eq::floridaCut2],
                                      &pairs[Eq::floridaCut3], &pairs[Eq::floridaCut4], &pairs[Eq::floridaShelf] };
    ambrelo::IirPair* const crack[] = { &pairs[Eq::crackPeak], &pairs[Eq::airShelf] };
    StereoBlock audio;
    std::vector<float> tapLeft ((size_t) blockSize), tapRight ((size_t) blockSize);
    float* tap[2] = { tapLeft.data(), tapRight.data() };
    for (auto _ : state)
    {
        audio.refresh();
        ambrelo::runPairs (hp, audio.channels, 2, blockSize);
        ambrelo::runPairs (cut, audio.channels, audio.channels, 2, blockSize, tap);
        ambrelo::runPairs (crack, audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::DoNotOptimize (tapLeft.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (iirPairRunSnareEq);

// The Tom's tuned EQ with every switch on as its chain runs it: the tone in place, then the
// transient split's low-pass into its own buffers.
void iirPairRunTomEq (benchmark::State& state)
{
    ambrelo::TomEq eq;
    eq.prepare (sampleRate);
    eq.update ({});
    StereoBlock audio;
    std::vector<float> l (blockSize), r (blockSize);
    float* split[2] = { l.data(), r.data() };
    ambrelo::IirPair* tone[] = { &eq.lowCut[0], &eq.lowCut[1], &eq.bodyPeak, &eq.nevadaCut[0], &eq.nevadaCut[1],
                                 &eq.nevadaShelf, &eq.stickPeak, &eq.airShelf };
    ambrelo::IirPair* low[] = { &eq.splitLowPass };
    for (auto _ : state)
    {
        audio.refresh();
        eq.update ({});
        ambrelo::runPairs (tone, audio.channels, 2, blockSize);
        ambrelo::runPairs (low, audio.channels, split, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (iirPairRunTomEq);
} // namespace

namespace
{
// Runs of K of those pairs: how the cost of a run grows with its length.
template <int K>
void iirPairRunLength (benchmark::State& state)
{
    std::array<ambrelo::IirPair, 6> p;
    designSteps (p);
    ambrelo::IirPair* pairs[K];
    for (int k = 0; k < K; ++k)
        pairs[k] = &p[(size_t) k];
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        ambrelo::IirPairRun<K>::run (pairs, audio.channels, audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (iirPairRunLength<1>);
BENCHMARK (iirPairRunLength<2>);
BENCHMARK (iirPairRunLength<3>);
BENCHMARK (iirPairRunLength<4>);
BENCHMARK (iirPairRunLength<6>);
} // namespace
