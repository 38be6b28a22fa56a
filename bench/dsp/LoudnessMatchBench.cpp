#include "BenchSupport.h"

#include "dsp/LoudnessMatch.h"

#include <algorithm>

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
            const float g = m.update (in, 0.5f * in);
            b.left[(size_t) i] *= g;
            b.right[(size_t) i] *= g;
        }
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (LoudnessMatchStereo);
} // namespace ambrelo::bench
