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
        cancellers[c].prepare (sampleRate);
        cancellers[c].amount = 1.0f;
        cancellers[c].holdOnHits = false;
    }
    StereoBlock audio;
    float satState = 0.0f;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            satState = 0.7f * satState + 0.3f * audio.right[(size_t) i];
            audio.left[(size_t) i] = cancellers[0].processSample (audio.left[(size_t) i], satState);
            audio.right[(size_t) i] = cancellers[1].processSample (audio.right[(size_t) i], satState);
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (satelliteCanceller);

// Two cancellers with no satellite sounding (none linked, the plug-ins' usual case): every hop
// only follows the own level and passes the signal on.
void satelliteCancellerUnlinked (benchmark::State& state)
{
    auto cancellers = std::make_unique<ambrelo::SatelliteCanceller[]> (2);
    for (std::size_t c = 0; c < 2; ++c)
    {
        cancellers[c].prepare (sampleRate);
        cancellers[c].amount = 1.0f;
    }
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            audio.left[(size_t) i] = cancellers[0].processSample (audio.left[(size_t) i], 0.0f);
            audio.right[(size_t) i] = cancellers[1].processSample (audio.right[(size_t) i], 0.0f);
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (satelliteCancellerUnlinked);
} // namespace
