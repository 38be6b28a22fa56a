// The Drum Bus's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks. The
// "realtime_factor" counter is seconds of audio processed per second of one core.
#include "PluginHost.h"
#include "Render.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <utility>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Returns a bundle ready to play, or null after marking the state as skipped with the error, so a
// caller only has to return.
std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle, benchmark::State& state,
                                                 std::initializer_list<std::pair<const char*, const char*>> settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto p = ambrelo::host::loadPlugin (bundle, rate, block, error);
    if (p == nullptr || ! ambrelo::host::setChannelLayout (*p, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return nullptr;
    }
    // Settings go in before prepareToPlay. Each text value is converted to the parameter's
    // normalised form; an unknown id or a value that does not convert leaves the bundle as it was.
    for (const auto& [id, value] : settings)
    {
        auto* param = ambrelo::host::findParameter (*p, id);
        float normalised = 0.0f;
        if (param != nullptr && ambrelo::host::normalisedValueFor (*param, value, normalised))
            param->setValueNotifyingHost (normalised);
    }
    p->prepareToPlay (rate, block);
    return p;
}

/** withKick: a Kick bundle in the same process publishes its output for BD Thru (its own time
    is not counted). */
void runBus (benchmark::State& state, std::initializer_list<std::pair<const char*, const char*>> settings, bool withKick)
{
    auto bus = load (AMBRELO_BUNDLE_DRUMBUS, state, settings);
    if (bus == nullptr)
        return;
    std::unique_ptr<juce::AudioPluginInstance> kick;
    // The kick is loaded only when asked for, because && stops at a false withKick. A null result
    // means load has already reported the error.
    if (withKick && (kick = load (AMBRELO_BUNDLE_KICK, state, {})) == nullptr)
        return;

    // A second of drum hits, played in a loop block by block.
    std::string error;
    juce::AudioBuffer<float> source;
    ambrelo::host::makeSignal ("hits", 2, (std::int64_t) rate, rate, source, error);
    juce::AudioBuffer<float> buffer (2, block), kickBuffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        // Refilling the buffer and running the kick happen with the clock stopped, leaving the
        // bus's processBlock as the measured work.
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        if (kick != nullptr)
        {
            // processBlock overwrites its buffer, so the kick gets a copy and the bus still
            // receives the plain hits. The kick runs first, so its output for this block precedes
            // the bus's turn.
            kickBuffer.makeCopyOf (buffer, true);
            kick->processBlock (kickBuffer, midi);
        }
        // Wrapping at the length less one block keeps the next copy inside the source. With 48000
        // samples the modulus is 47488: after 47104 comes 47616, which wraps to 128, so successive
        // loops start at different offsets.
        pos = (pos + block) % (source.getNumSamples() - block);
        state.ResumeTiming();
        bus->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // kIsRate divides the seconds of audio by the measured time: 1000 blocks are about 10.67 s of
    // audio, so 0.1 s of work would show as roughly 107.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    bus->releaseResources();
    if (kick != nullptr)
        kick->releaseResources();
}

void DrumBusDefaults (benchmark::State& state)
{
    runBus (state, {}, false);
}

void DrumBusEveryModuleOn (benchmark::State& state)
{
    runBus (state, { { "compOn", "1" }, { "swell", "8" }, { "violence", "40" }, { "sub", "30" }, { "dist", "40" },
                     { "tame", "6" }, { "loud", "60" }, { "mix", "70" } }, false);
}

void DrumBusBdThruWithKick (benchmark::State& state)
{
    // Differs from the defaults run in this one setting and in having a kick beside it.
    runBus (state, { { "bdThru", "Full" } }, true);
}

void DrumBusEveryModuleOnBdThruWithKick (benchmark::State& state)
{
    // Repeats the settings of DrumBusEveryModuleOn and adds bdThru, so the gap between the two
    // results is the cost of BD Thru with the other modules busy. Keep both lists in step.
    runBus (state, { { "compOn", "1" }, { "swell", "8" }, { "violence", "40" }, { "sub", "30" }, { "dist", "40" },
                     { "tame", "6" }, { "loud", "60" }, { "mix", "70" }, { "bdThru", "Full" } }, true);
}
} // namespace

BENCHMARK (DrumBusDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (DrumBusEveryModuleOn)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (DrumBusBdThruWithKick)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (DrumBusEveryModuleOnBdThruWithKick)->Unit (benchmark::kMillisecond)->MinTime (2.0);
