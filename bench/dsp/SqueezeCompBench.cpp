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

/** The Tom's squeeze (3 dB) and its parallel slam (10 dB, fast 1 / 80 ms) on a copy of the
    squeeze's output, in the Tom's 128-sample chunks: as two calls (arg 0) or in series (arg 1). */
static void SqueezeThenSlam (benchmark::State& state)
{
    StereoBlock b;
    SqueezeComp squeeze, slam;
    squeeze.prepare (sampleRate, 5.0f, 120.0f);
    squeeze.amountDb = 3.0f;
    slam.prepare (sampleRate, 1.0f, 80.0f);
    slam.amountDb = 10.0f;
    std::vector<float> copyLeft (blockSize), copyRight (blockSize);
    float* copy[2] = { copyLeft.data(), copyRight.data() };
    const bool inSeries = state.range (0) != 0;
    constexpr int chunk = 128;
    for (auto _ : state)
    {
        b.refresh();
        for (int start = 0; start < blockSize; start += chunk)
        {
            if (inSeries)
            {
                SqueezeComp::processInSeries (squeeze, slam, b.channels, copy, 2, start, chunk);
            }
            else
            {
                squeeze.process (b.channels, 2, start, chunk);
                for (int c = 0; c < 2; ++c)
                    std::copy (b.channels[c] + start, b.channels[c] + start + chunk, copy[c] + start);
                slam.process (copy, 2, start, chunk);
            }
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (SqueezeThenSlam)->Arg (0)->Arg (1);
} // namespace ambrelo::bench
