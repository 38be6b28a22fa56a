/*
 * Times TubeDryMatch one sample at a time over a refreshed stereo block, taking both channels of a
 * frame before the next frame. The snapToZero call after each block is part of the measured time.
 */
#include "dsp/TubeDryMatch.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void tubeDryMatch (benchmark::State& state)
{
    ambrelo::TubeDryMatch twin;
    twin.prepare (sampleRate);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                audio.channels[c][i] = twin.processSample (c, audio.channels[c][i]);
        twin.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (tubeDryMatch);
} // namespace
