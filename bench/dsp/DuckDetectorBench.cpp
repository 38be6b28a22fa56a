#include "dsp/DuckDetector.h"

#include "BenchSupport.h"

#include <cmath>

namespace
{
using namespace ambrelo::bench;

// Keyed by one stream (here the block's left side stands in for the Snare's), its gain applied
// to both channels, as the Hihat + Cymbal chain ducks.
void duckDetector (benchmark::State& state)
{
    ambrelo::DuckDetector duck;
    duck.prepare (sampleRate);
    duck.setRelease (150.0f, sampleRate);
    duck.amountDb = 4.0f;
    StereoBlock audio;
    const std::vector<float> key = audio.sourceLeft;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            const float g = duck.process (std::abs (key[(size_t) i]));
            audio.left[(size_t) i] *= g;
            audio.right[(size_t) i] *= g;
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (duckDetector);
} // namespace
