#include "BenchSupport.h"
#include "dsp/CpuFeatures.h"
#include "dsp/TransientShaper.h"

#include <vector>

namespace ambrelo::bench
{
/** The level match alone, as the Tom runs it after its own stages: the input peaks, the stages'
    work stood in for by a fixed change of level, then matchLevelRun over the 128-sample pieces
    of the block. The argument 0 forces the SSE2 encoding. */
static void TransientShaperMatchLevelRun (benchmark::State& state)
{
    cpu::allowWideVectors (state.range (0) != 0);
    StereoBlock b;
    TransientShaper shaper;
    shaper.prepare (sampleRate, 0.64f, 0.42f);
    shaper.setAmounts (40.0f, 30.0f);
    std::vector<float> peak ((size_t) blockSize);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            peak[(size_t) i] = TransientShaper::peakOf (b.channels, 2, i);
            b.left[(size_t) i] *= 1.5f;
            b.right[(size_t) i] *= 0.75f;
        }
        for (int start = 0; start < blockSize; start += 128)
        {
            float* piece[2] = { b.channels[0] + start, b.channels[1] + start };
            shaper.matchLevelRun (piece, 2, peak.data() + start, 128);
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
    cpu::allowWideVectors (true);
}
BENCHMARK (TransientShaperMatchLevelRun)->ArgName ("wide")->Arg (1)->Arg (0);
} // namespace ambrelo::bench
