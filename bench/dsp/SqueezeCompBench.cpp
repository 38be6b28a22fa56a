#include "BenchSupport.h"

#include "dsp/SqueezeComp.h"

namespace ambrelo::bench
{
/** The Tom's squeeze over a block: fast 5 / 120 ms, 6 dB at ratio 4. */
static void SqueezeCompStereo (benchmark::State& state)
{
    StereoBlock b;
    SqueezeComp c;
    c.prepare (sampleRate, 5.0f, 120.0f);
    c.amountDb = 6.0f;
    c.ratio = 4.0f;
    for (auto _ : state)
    {
        b.refresh();
        c.process (b.channels, 2, 0, blockSize);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (SqueezeCompStereo);
} // namespace ambrelo::bench
