// The Overhead/Room's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks,
// in each role. The "realtime_factor" counter is seconds of audio processed per second of one core.
#include "PluginHost.h"
#include "Render.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <string>
#include <utility>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void runOverhead (benchmark::State& state, std::initializer_list<std::pair<const char*, const char*>> settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto p = ambrelo::host::loadPlugin (AMBRELO_BUNDLE_OVERHEAD, rate, block, error);
    if (p == nullptr || ! ambrelo::host::setChannelLayout (*p, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
    {
        auto* param = ambrelo::host::findParameter (*p, id);
        float normalised = 0.0f;
        bool found = param != nullptr && ambrelo::host::normalisedValueFor (*param, value, normalised);
        if (param != nullptr && ! found)
        {
            // A hosted choice lists no value texts ("role" = "Room"): the plug-in converts the text.
            normalised = param->getValueForText (value);
            found = param->getText (normalised, 1024).equalsIgnoreCase (value);
        }
        if (! found)
        {
            // A setting that silently stays at its default would measure the wrong chain.
            state.SkipWithError ((std::string ("cannot set ") + id + " to " + value).c_str());
            return;
        }
        param->setValueNotifyingHost (normalised);
    }
    p->prepareToPlay (rate, block);

    // A second of drum hits, played in a loop block by block.
    juce::AudioBuffer<float> source;
    ambrelo::host::makeSignal ("hits", 2, (std::int64_t) rate, rate, source, error);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        pos = (pos + block) % (source.getNumSamples() - block);
        state.ResumeTiming();
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    p->releaseResources();
}

void OverheadDefaults (benchmark::State& state)
{
    runOverhead (state, {});
}

// The Room role with the Room preset table's switches and amounts that cost the most.
void OverheadRoomDefaults (benchmark::State& state)
{
    runOverhead (state, { { "role", "Room" }, { "gritOn", "1" }, { "drive", "30" }, { "slam", "70" },
                          { "syncOn", "0" }, { "satSlot", "3" } });
}

void OverheadEveryModuleOn (benchmark::State& state)
{
    runOverhead (state, { { "gritOn", "1" }, { "drive", "60" }, { "steep", "100" }, { "mix", "80" } });
}
} // namespace

BENCHMARK (OverheadDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (OverheadRoomDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (OverheadEveryModuleOn)->Unit (benchmark::kMillisecond)->MinTime (2.0);
