/*
 * Times the gate in three forms: per frame, per block, and keyed from a separate buffer in short
 * pieces. Each writes its parameters once per round, as a per-chunk update, so that cost is part
 * of the figure.
 */
#include "BenchSupport.h"

#include "dsp/CpuFeatures.h"
#include "dsp/Gate.h"

namespace ambrelo::bench
{
static void GateStereo (benchmark::State& state)
{
    StereoBlock b;
    Gate g;
    g.prepare (sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        g.setParameters (26.0f, 18.0f, 4.0f, 140.0f, 40.0f);
        for (int i = 0; i < blockSize; ++i)
            g.processSample (b.channels, 2, i);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (GateStereo);

static void GateStereoBlock (benchmark::State& state)
{
    StereoBlock b;
    Gate g;
    g.prepare (sampleRate);
    for (auto _ : state)
    {
        b.refresh();
        g.setParameters (26.0f, 18.0f, 4.0f, 140.0f, 40.0f);
        g.process (b.channels, 2, blockSize);
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (GateStereoBlock);
} // namespace ambrelo::bench

namespace ambrelo::bench
{
/** The Tom's form: keyed from a copy of the signal, over pieces of 128; the argument 0 forces
    the SSE2 encoding, 2 the AVX one, 1 takes the widest the processor has. */
static void GateStereoKeyedRun (benchmark::State& state)
{
    // Sets the limit before the gate is prepared and run, so the whole measurement happens under
    // one vector width.
    cpu::limitVectors (state.range (0) == 0 ? cpu::Width::sse2 : (state.range (0) == 2 ? cpu::Width::avx : cpu::Width::avx512));
    StereoBlock b;
    Gate g;
    g.prepare (sampleRate);
    float keys[blockSize];
    for (auto _ : state)
    {
        b.refresh();
        g.setParameters (26.0f, 18.0f, 8.0f, 140.0f, 40.0f);
        // The key is taken from the fresh left channel before any piece is gated, because
        // processing changes the audio in place. Filling it is timed too.
        for (int i = 0; i < blockSize; ++i)
            keys[i] = 0.5f * b.left[(size_t) i];
        // 512 frames make four pieces, starting at 0, 128, 256 and 384. The std::min matters only
        // if blockSize stops being a multiple of 128; it then shortens the last piece to stay
        // inside the buffers.
        for (int start = 0; start < blockSize; start += 128)
        {
            float* piece[2] = { b.channels[0] + start, b.channels[1] + start };
            g.processKeyed (piece, 2, keys + start, std::min (128, blockSize - start));
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
    // The vector limit is set through a free function and not on this gate, so it is reset here
    // for the benchmarks that run afterwards.
    cpu::allowWideVectors (true);
}
BENCHMARK (GateStereoKeyedRun)->Arg (1)->Arg (2)->Arg (0);
} // namespace ambrelo::bench
