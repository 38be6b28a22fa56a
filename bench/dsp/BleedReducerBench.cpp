#include "BenchSupport.h"

#include "dsp/BleedReducer.h"
#include "dsp/CpuFeatures.h"

namespace ambrelo::bench
{
static void BleedReducerStereo (benchmark::State& state)
{
    StereoBlock b;
    BleedReducer r;
    r.prepare (sampleRate, blockSize, 80.0f);
    for (auto _ : state)
    {
        b.refresh();
        r.setAmount (60.0f);
        for (int i = 0; i < blockSize; ++i)
            r.processSample (b.channels, 2, i);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (BleedReducerStereo);

/** The same with the filters held in lanes over the block, as the Kick runs it. */
static void BleedReducerStereoLanes (benchmark::State& state)
{
    StereoBlock b;
    BleedReducer r;
    r.prepare (sampleRate, blockSize, 80.0f);
    for (auto _ : state)
    {
        b.refresh();
        r.setAmount (60.0f);
        BleedReducer::Lanes lanes (r, 2);
        for (int i = 0; i < blockSize; ++i)
            lanes.processSample (b.channels, i);
        lanes.store();
        r.publishMeter();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (BleedReducerStereoLanes);

/** The run form over the block, both channels in lanes; the argument 0 forces the SSE2 encoding. */
static void BleedReducerStereoRun (benchmark::State& state)
{
    cpu::allowWideVectors (state.range (0) != 0);
    StereoBlock b;
    BleedReducer r;
    r.prepare (sampleRate, blockSize, 80.0f);
    for (auto _ : state)
    {
        b.refresh();
        r.setAmount (60.0f);
        r.processRun (b.channels, 2, blockSize);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
    cpu::allowWideVectors (true);
}
BENCHMARK (BleedReducerStereoRun)->Arg (1)->Arg (0);
} // namespace ambrelo::bench
