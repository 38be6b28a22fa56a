// The Kick's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks. The
// "realtime_factor" counter is seconds of audio processed per second of one core.
#include "PluginHost.h"
#include "Render.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <utility>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void setPlain (juce::AudioPluginInstance& p, const char* id, const char* value)
{
    auto* param = ambrelo::host::findParameter (p, id);
    float normalised = 0.0f;
    if (param != nullptr && ambrelo::host::normalisedValueFor (*param, value, normalised))
        param->setValueNotifyingHost (normalised);
}

void runKick (benchmark::State& state, std::initializer_list<std::pair<const char*, const char*>> settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto kick = ambrelo::host::loadPlugin (AMBRELO_BUNDLE_KICK, rate, block, error);
    if (kick == nullptr || ! ambrelo::host::setChannelLayout (*kick, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
        setPlain (*kick, id, value);
    kick->prepareToPlay (rate, block);

    // A second of kick hits, played in a loop block by block.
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
        kick->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    kick->releaseResources();
}

void KickDefaults (benchmark::State& state)
{
    runKick (state, {});
}

void KickEveryModuleOn (benchmark::State& state)
{
    runKick (state, { { "gateOn", "1" }, { "revOn", "1" }, { "revVolume", "50" }, { "revGate", "150" },
                      { "thump", "6" }, { "sub", "3" }, { "knock", "40" }, { "snareDuck", "6" },
                      { "mix", "80" } });
}
} // namespace

BENCHMARK (KickDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (KickEveryModuleOn)->Unit (benchmark::kMillisecond)->MinTime (2.0);
