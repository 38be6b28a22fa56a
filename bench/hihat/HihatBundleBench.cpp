// The Hihat + Cymbal's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks.
// The "realtime_factor" counter is seconds of audio processed per second of one core.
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

void runHihat (benchmark::State& state, std::initializer_list<std::pair<const char*, const char*>> settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto hihat = ambrelo::host::loadPlugin (AMBRELO_BUNDLE_HIHAT, rate, block, error);
    if (hihat == nullptr || ! ambrelo::host::setChannelLayout (*hihat, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
        setPlain (*hihat, id, value);
    hihat->prepareToPlay (rate, block);

    // A second of noise at -12 dBFS: every band of the cymbal's chain busy, played in a loop.
    juce::AudioBuffer<float> source;
    ambrelo::host::makeSignal ("noise:-12", 2, (std::int64_t) rate, rate, source, error);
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
        hihat->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    hihat->releaseResources();
}

void HihatDefaults (benchmark::State& state)
{
    runHihat (state, {});
}

void HihatEveryModuleOn (benchmark::State& state)
{
    runHihat (state, { { "gritOn", "1" }, { "drive", "50" }, { "open", "30" }, { "nevada", "100" }, { "mix", "80" } });
}
} // namespace

BENCHMARK (HihatDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (HihatEveryModuleOn)->Unit (benchmark::kMillisecond)->MinTime (2.0);
