#include "BenchSupport.h"

#include "dsp/AdaaTanh.h"
#include "dsp/CpuFeatures.h"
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

/** The run form in place at the Tom's look-ahead (240 samples at 48 kHz) over 256-sample pieces:
    range(0) 0 sizes the line to its delay (the inputs go through a copy of their own), 1 gives it
    room for a piece beyond (they go into the line before it reads back). */
static void DelayLineStereoRunInPlace (benchmark::State& state)
{
    StereoBlock b;
    std::array<DelayLine, 2> d;
    for (auto& l : d)
    {
        l.setSize (state.range (0) != 0 ? 240 + 256 : 240);
        l.delay = 240;
    }
    for (auto _ : state)
    {
        b.refresh();
        for (int start = 0; start < blockSize; start += 256)
            for (int c = 0; c < 2; ++c)
                d[(size_t) c].processRun (b.channels[c] + start, b.channels[c] + start, std::min (256, blockSize - start));
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (DelayLineStereoRunInPlace)->Arg (0)->Arg (1);

/** Also reports the time per shaper input ("per_value"). */
static void reportPerValue (benchmark::State& state, int valuesPerStereoSample)
{
    reportPerStereoSample (state);
    state.counters["per_value"] = benchmark::Counter ((double) state.iterations() * blockSize * valuesPerStereoSample,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
    reportPerValue (state, 2);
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
    reportPerValue (state, 2);
}
BENCHMARK (AdaaTanhStereoRun);

/** Four lines' drives of a feedback room from a stereo block: the lines differ in level and
    sign, so their steps are long and short in different places. */
struct RoomDrives
{
    std::array<std::array<std::array<float, blockSize>, 4>, 2> drive {};

    explicit RoomDrives (const StereoBlock& b)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < blockSize; ++i)
                    drive[(size_t) c][(size_t) k][(size_t) i] = (k % 2 == 0 ? 1.0f : -1.0f) * (0.5f + 1.5f * (float) k)
                                                                 * b.channels[c][(i + 37 * k) % blockSize];
    }
};

// The room's form: four lines' saturators a sample at a time, eight per stereo sample.
static void AdaaTanhRoomFour (benchmark::State& state)
{
    StereoBlock b;
    const RoomDrives d (b);
    AdaaTanh t[2][4];
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float x[4] = { d.drive[(size_t) c][0][(size_t) i], d.drive[(size_t) c][1][(size_t) i],
                                     d.drive[(size_t) c][2][(size_t) i], d.drive[(size_t) c][3][(size_t) i] };
                float y[4];
                AdaaTanh::processFour (t[c], x, y);
                benchmark::DoNotOptimize (y);
            }
    }
    reportPerValue (state, 8);
}
BENCHMARK (AdaaTanhRoomFour);

// The same drives through each line's saturator over stretches of 32 samples, as the room runs
// them when it works ahead: in the widest form the processor runs, the four-lane and the two-lane
// form.
static void roomRun (benchmark::State& state)
{
    StereoBlock b;
    const RoomDrives d (b);
    AdaaTanh t[2][4];
    std::array<float, 32> shaped {};
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; i += 32)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k)
                {
                    t[c][k].processRun (d.drive[(size_t) c][(size_t) k].data() + i, shaped.data(), 32);
                    benchmark::DoNotOptimize (shaped.data());
                    benchmark::ClobberMemory();
                }
    }
    reportPerValue (state, 8);
}

static void AdaaTanhRoomRun (benchmark::State& state)
{
    roomRun (state);
}
BENCHMARK (AdaaTanhRoomRun);

static void AdaaTanhRoomRunFourLanes (benchmark::State& state)
{
    cpu::limitVectors (cpu::Width::avx);
    roomRun (state);
    cpu::limitVectors (cpu::Width::avx512);
}
BENCHMARK (AdaaTanhRoomRunFourLanes);

static void AdaaTanhRoomRunTwoLanes (benchmark::State& state)
{
    cpu::allowWideVectors (false);
    roomRun (state);
    cpu::allowWideVectors (true);
}
BENCHMARK (AdaaTanhRoomRunTwoLanes);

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
