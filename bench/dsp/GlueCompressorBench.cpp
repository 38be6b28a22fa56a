#include "BenchSupport.h"

#include "dsp/GlueCompressor.h"

namespace ambrelo::bench
{
namespace
{
/** The glue as the Overhead prepares it (ratio 4, knee 3 dB, mode 1), run per chunk as its owner
    runs it (amount written, weighting filters flushed at the end of the chunk). */
void runGlue (benchmark::State& state, float amountDb, float link, bool asRun = false)
{
    StereoBlock audio;
    GlueCompressor glue;
    glue.prepare (sampleRate);
    glue.ratio = 4.0f;
    glue.kneeDb = 3.0f;
    glue.link = link;
    glue.setMode (1);
    for (auto _ : state)
    {
        audio.refresh();
        glue.amountDb = amountDb;
        if (asRun)
            glue.processRun (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                glue.process (audio.channels, 2, i);
        glue.weightA.snapToZero();
        glue.weightB.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
} // namespace

/** Linked stereo, as every owner runs it: one gain for both channels. */
static void GlueCompressorLinked (benchmark::State& state) { runGlue (state, 3.0f, 1.0f); }
BENCHMARK (GlueCompressorLinked);

/** The same through processRun, as the Overhead runs it: a whole block at once. */
static void GlueCompressorLinkedRun (benchmark::State& state) { runGlue (state, 3.0f, 1.0f, true); }
BENCHMARK (GlueCompressorLinkedRun);

/** Unlinked: each channel has its own gain. */
static void GlueCompressorUnlinked (benchmark::State& state) { runGlue (state, 3.0f, 0.0f); }
BENCHMARK (GlueCompressorUnlinked);

/** Switched off (amount 0), as the Hihat + Cymbal runs it while "glueOn" is off. */
static void GlueCompressorOff (benchmark::State& state) { runGlue (state, 0.0f, 1.0f); }
BENCHMARK (GlueCompressorOff);
} // namespace ambrelo::bench
