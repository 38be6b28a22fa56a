/*
 * Times a whole plug-in bundle rather than one DSP class. Each run loads its own instance, fixes
 * the layout at two channels in and out, applies the settings, prepares the plug-in and then feeds
 * it blocks cut from a signal made beforehand. Each failing set-up step ends the run with its own
 * error text, so no figure comes from a half-configured plug-in.
 */
#include "BundleBench.h"

#include "PluginHost.h"
#include "Render.h"

#include <juce_events/juce_events.h>

namespace ambrelo::bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
} // namespace

void runBundle (benchmark::State& state, const std::string& bundle, const std::string& signal, const Settings& settings)
{
    // JUCE creates its message manager on the first call and takes the calling thread as the
    // message thread, so this comes before the plug-in is loaded.
    juce::MessageManager::getInstance();
    std::string error;
    auto plugin = ambrelo::host::loadPlugin (bundle, rate, block, error);
    if (plugin == nullptr || ! ambrelo::host::setChannelLayout (*plugin, 2, 2, error))
    {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return after it, here and below.
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
    {
        auto* param = ambrelo::host::findParameter (*plugin, id);
        float normalised = 0.0f;
        if (param == nullptr || ! ambrelo::host::normalisedValueFor (*param, value, normalised))
        {
            state.SkipWithError (("cannot set " + id + " to " + value).c_str());
            return;
        }
        param->setValueNotifyingHost (normalised);
    }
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
        // The copy from the source is kept off the clock. It has to be repeated each round because
        // processBlock overwrites the buffer in place.
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        // With 48000 source samples the position stays below 47488, so a full block fits behind
        // it. The wrap is not on a block boundary: 47104 + 512 = 47616 becomes 128, and the next
        // pass cuts the signal at other places.
        pos = (pos + block) % (source.getNumSamples() - block);
        state.ResumeTiming();
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // One block is 512 / 48000 s, about 10.7 ms of audio. If processing it takes 0.1 ms, the
    // counter shows about 107.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    plugin->releaseResources();
}

void registerBundleRun (const std::string& name, const std::string& bundle, const std::string& signal, const Settings& settings)
{
    // The strings and settings are captured by value because the benchmark runs after this
    // function has returned, when the caller's arguments may be gone.
    benchmark::RegisterBenchmark (name.c_str(), [bundle, signal, settings] (benchmark::State& s) { runBundle (s, bundle, signal, settings); })
        ->Unit (benchmark::kMillisecond)
        ->MinTime (2.0);
}
} // namespace ambrelo::bench
