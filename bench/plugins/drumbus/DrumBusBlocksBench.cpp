/*
 * Times three drum bus blocks one by one, each called for every frame of a refreshed stereo block,
 * with construction and settings kept outside the loop. The squash and the limiter need only the
 * audio. The tracker also needs a Vayla whose kick record is written before it is read in each
 * pass.
 */
#include "blocks/BdThruTracker.h"
#include "blocks/LoudLimiter.h"
#include "blocks/SquashCompressor.h"
#include "bus/Vayla.h"

#include "../../dsp/BenchSupport.h"

#include <memory>

namespace
{
using namespace ambrelo::bench;

void busSquash (benchmark::State& state)
{
    ambrelo::SquashCompressor squash;
    squash.prepare (sampleRate, blockSize);
    squash.setMode (2);
    squash.setTimes (0.5f, 30.0f);
    squash.amountDb = 8.0f;
    squash.ratio = 6.0f;
    squash.subAmount = 0.3f;
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            squash.process (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (busSquash);

void busLoud (benchmark::State& state)
{
    ambrelo::LoudLimiter loud;
    loud.prepare (sampleRate, blockSize, 2);
    loud.ceilingFactor = 0.5f;
    loud.makeup = 2.0f;
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            loud.process (audio.channels, 2, i, 1.0f);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (busLoud);

// The tracker locked on a live kick stream: the stream read, the fine search and the removal.
void busBdThruLocked (benchmark::State& state)
{
    // Declared before the tracker, which keeps a pointer to it, so that it is destroyed after the
    // tracker.
    auto bus = std::make_unique<ambrelo::Vayla>();
    ambrelo::BdThruTracker tracker;
    tracker.bus = bus.get();
    tracker.prepare (sampleRate, blockSize, 96);
    // With the analyser's thread stopped, the lag and the locked state are the ones stored here by
    // hand.
    tracker.analyser.stopThread (2000);
    tracker.analyser.lag.store (120);
    auto& record = bus->streams[ambrelo::BdThruTracker::kickRecord];
    record.claim (3);
    StereoBlock audio;
    std::int64_t pos = 0;
    for (auto _ : state)
    {
        audio.refresh();
        record.write (pos, audio.sourceLeft.data(), blockSize, 0.8f);
        // Stored again in each pass, so that every read starts from the locked state whatever the
        // previous block left.
        tracker.analyser.state.store (virveli::SyncAnalyser::locked);
        // Reads at the position just written, and before the frame loop that calls process.
        tracker.readKickStream (1.0f, pos, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            audio.left[(size_t) i] = tracker.process (0, audio.left[(size_t) i], i);
            audio.right[(size_t) i] = tracker.process (1, audio.right[(size_t) i], i);
        }
        // The position keeps advancing although the samples repeat, so the tracker sees one
        // continuous stream.
        pos += blockSize;
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (busBdThruLocked);
} // namespace
