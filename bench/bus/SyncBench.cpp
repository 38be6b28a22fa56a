// Audio-thread cost of the sync link, and the analyser's cost per window, in the Kick's setting.
#include "bus/SyncLink.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::vector<float> hits (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) (i % 12000) / (float) rate;
        x[(size_t) i] = std::exp (-t / 0.04f) * (0.6f * std::sin (6.2831853f * 90.0f * t) + 0.4f * noise (rng))
                        + 1e-4f * noise (rng);
    }
    return x;
}

/** A Kick link whose reference is present, so a block writes its record, reads the reference
    and feeds the analyser; the Snare wrote the reference beforehand, outside the timing. */
void syncLinkBlock (benchmark::State& st)
{
    const bool syncOn = st.range (0) != 0;
    virveli::SyncLink snare, kick;
    snare.prepare (rate, block, 1024, virveli::syncConfig::snare);
    kick.prepare (rate, block, 1024, virveli::syncConfig::kick);
    snare.analyser.stopThread (2000);
    kick.analyser.stopThread (2000); // a full FIFO just drops pairs: the audio side's cost is the same

    constexpr int blocks = 64;
    const auto signal = hits (block * blocks, 1);
    for (int b = 0; b < blocks + 2; ++b)
    {
        const float* channels[] = { signal.data() + (b % blocks) * block };
        snare.processBlock (true, (std::int64_t) b * block, block, channels, 1);
    }

    std::vector<float> left (block), right (block);
    int b = 0;
    for (auto _ : st)
    {
        const auto pos = (std::int64_t) (2 + b) * block; // reads lie between 1024 and the Snare's last write
        std::copy_n (signal.data() + b * block, block, left.data());
        std::copy_n (signal.data() + b * block, block, right.data());
        const float* channels[] = { left.data(), right.data() };
        kick.processBlock (syncOn, pos, block, channels, 2);
        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = kick.delays[0].process (left[(size_t) i]);
            right[(size_t) i] = kick.delays[1].process (right[(size_t) i]);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        b = (b + 1) % blocks;
    }
    st.SetItemsProcessed (st.iterations() * block);
    st.counters["ns/stereo sample"] = benchmark::Counter ((double) st.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (syncLinkBlock)->Arg (0)->Arg (1)->ArgName ("syncOn");

void analyserWindow (benchmark::State& st)
{
    virveli::SyncAnalyser analyser;
    analyser.configure (rate, 240, { 50.0f, 400.0f, true }); // no thread: this loop analyses
    const auto ref = hits (virveli::SyncAnalyser::windowSize, 2);
    std::vector<float> own (ref.size(), 0.0f);
    for (size_t i = 37; i < own.size(); ++i)
        own[i] = ref[i - 37];
    for (auto _ : st)
    {
        std::copy (own.begin(), own.end(), analyser.ownWindow.begin());
        std::copy (ref.begin(), ref.end(), analyser.refWindow.begin());
        analyser.floorOwn = analyser.floorRef = 1e-9f; // every window valid: the full cost
        analyser.analyse();
        benchmark::DoNotOptimize (analyser.lag.load());
    }
}
BENCHMARK (analyserWindow)->Unit (benchmark::kMicrosecond);
} // namespace
