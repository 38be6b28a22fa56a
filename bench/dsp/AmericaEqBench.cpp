/*
 * Times AmericaEq on a refreshed stereo block, one channel after the other. The figure includes a
 * repeated amount update and the flush of the filter state that ends each chunk.
 */
#include "BenchSupport.h"

#include "dsp/AmericaEq.h"

namespace ambrelo::bench
{
static void AmericaEqStereo (benchmark::State& state)
{
    StereoBlock b;
    AmericaEq eq;
    eq.prepare (sampleRate, 1);
    eq.setAmount (3.28f);
    for (auto _ : state)
    {
        b.refresh();
        eq.setAmount (3.28f); // the per-chunk update, unchanged
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = eq.processSample (c, b.channels[c][i]);
        eq.snapToZero();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (AmericaEqStereo);
} // namespace ambrelo::bench
