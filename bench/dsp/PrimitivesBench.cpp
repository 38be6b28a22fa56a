#include "BenchSupport.h"

#include "dsp/AdaaTanh.h"
#include "dsp/DelayLine.h"
#include "dsp/EnvFollower.h"
#include "dsp/Oversampler2x.h"

#include <algorithm>
#include <array>

namespace ambrelo::bench
{
static void EnvFollowerPeakOfChannels (benchmark::State& state)
{
    StereoBlock b;
    EnvFollower e;
    e.setTimes (0.3f, 30.0f, sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
            benchmark::DoNotOptimize (e.process (std::max (std::abs (b.left[(size_t) i]), std::abs (b.right[(size_t) i]))));
    }
    reportPerStereoSample (state);
}
BENCHMARK (EnvFollowerPeakOfChannels);

static void DelayLineStereo (benchmark::State& state)
{
    StereoBlock b;
    std::array<DelayLine, 2> d;
    for (auto& l : d)
        l.setSize (288);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = d[(size_t) c].process (b.channels[c][i]);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (DelayLineStereo);

static void AdaaTanhStereo (benchmark::State& state)
{
    StereoBlock b;
    std::array<AdaaTanh, 2> t;
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                benchmark::DoNotOptimize (t[(size_t) c].process (3.0f * b.channels[c][i]));
    }
    reportPerStereoSample (state);
}
BENCHMARK (AdaaTanhStereo);

// The run form over each channel's block, as the exciter and the tube call it.
static void AdaaTanhStereoRun (benchmark::State& state)
{
    StereoBlock b;
    std::array<AdaaTanh, 2> t;
    std::array<float, blockSize> driven {};
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
                driven[(size_t) i] = 3.0f * b.channels[c][i];
            t[(size_t) c].processRun (driven.data(), b.channels[c], blockSize);
        }
        benchmark::DoNotOptimize (b.channels[0]);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (AdaaTanhStereoRun);

static void Oversampler2xTanhStereo (benchmark::State& state)
{
    StereoBlock b;
    std::array<Oversampler2x, 2> os;
    for (auto& o : os)
        o.prepare (sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                benchmark::DoNotOptimize (os[(size_t) c].process (3.0f * b.channels[c][i], [] (float u) { return std::tanh (u); }));
        for (auto& o : os)
            o.snapToZero();
    }
    reportPerStereoSample (state);
}
BENCHMARK (Oversampler2xTanhStereo);
} // namespace ambrelo::bench
