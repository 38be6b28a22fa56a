/*
 * Times the filter pair and the two-stage cascade on a stereo block, and separately the cost of
 * flushing filter states and of redesigning a filter for each block. The audio loops run one whole
 * channel before the other, with the channel index passed to each call.
 */
#include "BenchSupport.h"

#include "dsp/IirCascade2.h"
#include "dsp/IirPair.h"

#include <cstdint>
#include <vector>

namespace ambrelo::bench
{
static void IirPairPeak (benchmark::State& state)
{
    StereoBlock b;
    IirPair p;
    p.setPeak (sampleRate, 400.0f, 1.2f, 0.7f);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = p.processSample (c, b.channels[c][i]);
        p.snapToZero();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirPairPeak);

/** Snapping 64 pairs whose states, drawn afresh each round, are tiny or not at random (as a
    chain's states are, chunk after chunk): range(0) 0 snaps each section on its own (a branch per
    value), 1 snaps each pair at once. Per stereo sample of a 512-sample block. */
static void IirPairSnapToZero (benchmark::State& state)
{
    std::vector<IirPair> pairs (64);
    // Room for 16 rounds of 64 pairs with four state values each, drawn once so that the random
    // numbers are not timed.
    std::vector<float> draws (64 * 4 * 16);
    std::uint32_t seed = 1;
    for (auto& v : draws)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top bit picks the scale and the low byte the size: a byte of 255 gives 2.55e-7 on
        // the tiny scale and 0.255 on the other.
        v = (seed >> 31) != 0 ? 1.0e-9f * (float) (seed & 0xff) : 1.0e-3f * (float) (seed & 0xff);
    }
    size_t round = 0;
    for (auto _ : state)
    {
        // Each round moves on by 256 values, and round 16 starts again at the first set. The
        // changing sets make it harder for the branch predictor to learn one fixed pattern.
        const float* v = draws.data() + (round++ % 16) * 64 * 4;
        for (auto& p : pairs)
        {
            // States are written anew because a snap would otherwise leave the next round nothing
            // tiny to clear. Both variants pay for this load.
            p.filters[0].s1 = *v++;
            p.filters[0].s2 = *v++;
            p.filters[1].s1 = *v++;
            p.filters[1].s2 = *v++;
        }
        if (state.range (0) == 0)
            for (auto& p : pairs)
                for (auto& f : p.filters)
                    f.snapToZero();
        else
            for (auto& p : pairs)
                p.snapToZero();
        benchmark::DoNotOptimize (pairs.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirPairSnapToZero)->Arg (0)->Arg (1);

static void IirPairRedesignPerBlock (benchmark::State& state)
{
    StereoBlock b;
    IirPair p;
    float f = 400.0f;
    for (auto _ : state)
    {
        b.refresh();
        p.setPeak (sampleRate, f, 1.2f, 0.7f);
        // Runs through 400, 401 and on to 501 Hz, then returns to 400, so each round designs the
        // filter for a different frequency than the round before.
        f = f > 500.0f ? 400.0f : f + 1.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = p.processSample (c, b.channels[c][i]);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirPairRedesignPerBlock);

static void IirCascade2HighPass (benchmark::State& state)
{
    StereoBlock b;
    IirCascade2 f;
    f.setButterworthHighPass (sampleRate, 300.0f);
    for (auto _ : state)
    {
        b.refresh();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.channels[c][i] = f.processSample (c, b.channels[c][i]);
        f.snapToZero();
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (IirCascade2HighPass);
} // namespace ambrelo::bench
