/*
 * Times the hit detector in two set-ups: with its history and blast modes on, and in plain mode
 * next to an envelope follower. The input is a mono key, the larger magnitude of the two channels.
 * Building that key is part of the timed loop, so the figures hold slightly more than the detector
 * alone.
 */
#include "BenchSupport.h"

#include "dsp/HitDetector.h"

#include <algorithm>
#include <vector>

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
            // The result is not used otherwise, so without this the compiler could drop work that
            // only leads to it.
            benchmark::DoNotOptimize (d.process (k, k));
        }
    }
    reportPerStereoSample (state);
}
BENCHMARK (HitDetectorHistoryBlast);

/** The plain-mode detector of the breath and the body tone, per sample against its run form
    (a companion envelope beside it, as the breath runs it). */
static void HitDetectorPlain (benchmark::State& state)
{
    const bool run = state.range (0) != 0;
    StereoBlock b;
    HitDetector d;
    d.prepare (sampleRate, 4.0f, 60.0f);
    EnvFollower companion;
    companion.setTimes (1.0f, 60.0f, sampleRate);
    std::vector<float> key ((size_t) blockSize), velocity ((size_t) blockSize), level ((size_t) blockSize), envelope ((size_t) blockSize);
    for (auto _ : state)
    {
        b.refresh();
        // The key is built the same way for both forms and adds the same cost to each.
        for (int i = 0; i < blockSize; ++i)
            key[(size_t) i] = std::max (std::abs (b.left[(size_t) i]), std::abs (b.right[(size_t) i]));
        // One call fills the three output arrays that the loop below fills frame by frame, and it
        // drives the companion envelope as well.
        if (run)
            d.processRun (key.data(), blockSize, { velocity.data(), level.data(), nullptr, &companion, envelope.data() });
        else
            for (int i = 0; i < blockSize; ++i)
            {
                velocity[(size_t) i] = d.process (key[(size_t) i], -1.0f);
                // The level is a member of the detector, so it has to be read after this frame's
                // process call and before the next one.
                level[(size_t) i] = d.level;
                envelope[(size_t) i] = companion.process (key[(size_t) i]);
            }
        benchmark::DoNotOptimize (velocity.data());
        benchmark::DoNotOptimize (envelope.data());
    }
    reportPerStereoSample (state);
}
BENCHMARK (HitDetectorPlain)->ArgName ("run")->Arg (0)->Arg (1);
} // namespace ambrelo::bench
