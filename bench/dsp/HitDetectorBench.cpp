#include "BenchSupport.h"

#include "dsp/HitDetector.h"

#include <algorithm>

namespace ambrelo::bench
{
static void HitDetectorHistoryBlast (benchmark::State& state)
{
    StereoBlock b;
    HitDetector d;
    d.historyMode = true;
    d.blastMode = true;
    d.prepare (sampleRate, 6.0f, 60.0f);
    for (auto _ : state)
    {
        b.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            const float k = std::max (std::abs (b.left[(size_t) i]), std::abs (b.right[(size_t) i]));
            benchmark::DoNotOptimize (d.process (k, k));
        }
    }
    reportPerStereoSample (state);
}
BENCHMARK (HitDetectorHistoryBlast);
} // namespace ambrelo::bench
