/*
 * Times the loudness match on a stereo block, first with a gain update per sample, then with the
 * gains of a block computed in one call. Both feed it the louder channel's magnitude as input and
 * half of that as output, and scale both channels by the resulting gain.
 */
#include "BenchSupport.h"

#include "dsp/CpuFeatures.h"
#include "dsp/LoudnessMatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ambrelo::bench
{
static void LoudnessMatchStereo (benchmark::State& state)
{
    StereoBlock b;
    LoudnessMatch m;
    m.prepare (sampleRate, 900.0f, 250.0f);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            const float in = std::max (std::abs (b.left[(size_t) i]), std::abs (b.right[(size_t) i]));
            // Left 0.4 and right -0.6 give in = 0.6 and an output level of 0.3, a steady 6 dB loss
            // to match.
            const float g = m.update (in, 0.5f * in);
            b.left[(size_t) i] *= g;
            b.right[(size_t) i] *= g;
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (LoudnessMatchStereo);

// The run form over the block: peaks, gains in one call, then the scaling; the argument 0
// forces the SSE2 encoding.
static void LoudnessMatchRunStereo (benchmark::State& state)
{
    cpu::allowWideVectors (state.range (0) != 0);
    StereoBlock b;
    LoudnessMatch m;
    m.prepare (sampleRate, 900.0f, 250.0f);
    std::vector<float> in ((size_t) blockSize), out ((size_t) blockSize);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            in[(size_t) i] = std::max (std::abs (b.left[(size_t) i]), std::abs (b.right[(size_t) i]));
            out[(size_t) i] = 0.5f * in[(size_t) i];
        }
        // The gains overwrite the peaks in the same buffer, so from here on in[] holds gains.
        m.updateRun (in.data(), out.data(), in.data(), blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            b.left[(size_t) i] *= in[(size_t) i];
            b.right[(size_t) i] *= in[(size_t) i];
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
    // Lifts the limit set for argument 0, which would otherwise outlast this benchmark.
    cpu::allowWideVectors (true);
}
BENCHMARK (LoudnessMatchRunStereo)->ArgName ("wide")->Arg (1)->Arg (0);
} // namespace ambrelo::bench
