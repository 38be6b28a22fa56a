#include "dsp/SatelliteCanceller.h"

#include "BenchSupport.h"

#include <memory>

namespace
{
using namespace ambrelo::bench;

// Two cancellers (one per channel) adapting on a satellite that is a filtered copy of the signal:
// the costly case, every hop predicts, adapts and constrains a partition.
void satelliteCanceller (benchmark::State& state)
{
    auto cancellers = std::make_unique<ambrelo::SatelliteCanceller[]> (2);
    for (std::size_t c = 0; c < 2; ++c)
    {
        cancellers[c].prepare (rate);
        cancellers[c].amount = 1.0f;
        cancellers[c].holdOnHits = false;
    }
    StereoBlock audio;
    float satState = 0.0f;
    for (auto _ : state)
    {
        audio.next();
        for (int i = 0; i < blockSize; ++i)
        {
            satState = 0.7f * satState + 0.3f * audio.r[(size_t) i];
            audio.l[(size_t) i] = cancellers[0].processSample (audio.l[(size_t) i], satState);
            audio.r[(size_t) i] = cancellers[1].processSample (audio.r[(size_t) i], satState);
        }
        benchmark::DoNotOptimize (audio.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}
BENCHMARK (satelliteCanceller);
} // namespace
