// A plug-in's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks, one
// core. The "realtime_factor" counter is seconds of audio processed per second of CPU time.
//
// The Kick's bundle is timed at its defaults and with every module on, on kick hits and on noise.
// Any other bundle is timed the same way by naming it in the environment:
//   AMBRELO_BENCH_BUNDLE=/path/A.vst3[:/path/B.vst3...]   each at its defaults, and
//   AMBRELO_BENCH_SET=id=value[,id=value...]              also with these settings, if given.
#include "PluginHost.h"
#include "Render.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

using Settings = std::vector<std::pair<std::string, std::string>>;

void setPlain (juce::AudioPluginInstance& p, const std::string& id, const std::string& value)
{
    auto* param = ambrelo::host::findParameter (p, id);
    float normalised = 0.0f;
    if (param != nullptr && ambrelo::host::normalisedValueFor (*param, value, normalised))
        param->setValueNotifyingHost (normalised);
}

/** Times one bundle on a second of the signal ("hits" or "noise"), played in a loop block by block. */
void runBundle (benchmark::State& state, const std::string& bundle, const std::string& signal, const Settings& settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto plugin = ambrelo::host::loadPlugin (bundle, rate, block, error);
    if (plugin == nullptr || ! ambrelo::host::setChannelLayout (*plugin, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
        if (ambrelo::host::findParameter (*plugin, id) == nullptr)
        {
            state.SkipWithError (("no parameter " + id).c_str());
            return;
        }
    for (const auto& [id, value] : settings)
        setPlain (*plugin, id, value);
    plugin->prepareToPlay (rate, block);

    juce::AudioBuffer<float> source;
    if (! ambrelo::host::makeSignal (signal, 2, (std::int64_t) rate, rate, source, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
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
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    plugin->releaseResources();
}

const Settings kickEveryModuleOn { { "gateOn", "1" }, { "revOn", "1" }, { "revVolume", "50" }, { "revGate", "150" },
                                   { "thump", "6" }, { "sub", "3" }, { "knock", "40" }, { "snareDuck", "6" },
                                   { "mix", "80" } };

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char ch : text + separator)
    {
        if (ch != separator)
            part += ch;
        else if (! part.empty())
            parts.push_back (std::exchange (part, {}));
    }
    return parts;
}

void registerBundle (const std::string& name, const std::string& bundle, const Settings& settings, const std::string& settingsName)
{
    for (const char* signal : { "hits", "noise" })
    {
        const std::string suffix = std::string (signal) == "hits" ? "" : "Noise";
        benchmark::RegisterBenchmark ((name + "Defaults" + suffix).c_str(),
                                      [bundle, signal] (benchmark::State& s) { runBundle (s, bundle, signal, {}); })
            ->Unit (benchmark::kMillisecond)->MinTime (2.0);
        if (! settings.empty())
            benchmark::RegisterBenchmark ((name + settingsName + suffix).c_str(),
                                          [bundle, signal, settings] (benchmark::State& s) { runBundle (s, bundle, signal, settings); })
                ->Unit (benchmark::kMillisecond)->MinTime (2.0);
    }
}

const bool registered = []
{
    registerBundle ("Kick", AMBRELO_BUNDLE_KICK, kickEveryModuleOn, "EveryModuleOn");

    Settings extra;
    if (const char* set = std::getenv ("AMBRELO_BENCH_SET"))
        for (const auto& item : split (set, ','))
            if (const auto eq = item.find ('='); eq != std::string::npos)
                extra.emplace_back (item.substr (0, eq), item.substr (eq + 1));
    if (const char* bundles = std::getenv ("AMBRELO_BENCH_BUNDLE"))
        for (const auto& path : split (bundles, ':'))
            registerBundle ("Bundle<" + path + ">/", path, extra, "Settings");
    return true;
}();
} // namespace
