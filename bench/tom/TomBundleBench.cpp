// The Tom's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks. The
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

// Sets a parameter from its plain text value. An id that is not found or a text that does not
// convert leaves the plug-in unchanged.
void setPlain (juce::AudioPluginInstance& p, const char* id, const char* value)
{
    auto* param = ambrelo::host::findParameter (p, id);
    float normalised = 0.0f;
    if (param != nullptr && ambrelo::host::normalisedValueFor (*param, value, normalised))
        param->setValueNotifyingHost (normalised);
}

void runTom (benchmark::State& state, std::initializer_list<std::pair<const char*, const char*>> settings)
{
    juce::MessageManager::getInstance();
    std::string error;
    auto tom = ambrelo::host::loadPlugin (AMBRELO_BUNDLE_TOM, rate, block, error);
    // The layout is settled before prepareToPlay; a null plug-in or a refused layout ends the run
    // with the error text.
    if (tom == nullptr || ! ambrelo::host::setChannelLayout (*tom, 2, 2, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    for (const auto& [id, value] : settings)
        setPlain (*tom, id, value);
    tom->prepareToPlay (rate, block);

    // A second of drum hits, played in a loop block by block.
    juce::AudioBuffer<float> source;
    ambrelo::host::makeSignal ("hits", 2, (std::int64_t) rate, rate, source, error);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // processBlock overwrites the buffer, so each pass needs fresh input; the copy stays
        // outside the timed part.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        // With 48000 source samples the modulus is 47488, so a block never reads past the end.
        // After the block at 47104 the next starts at 128, not 0, so each lap cuts the hits at
        // other offsets.
        pos = (pos + block) % (source.getNumSamples() - block);
        state.ResumeTiming();
        tom->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // One block is 512 / 48000 s, about 10.67 ms of audio; kIsRate divides the total by the
    // measured time. 1000 blocks in 0.1 s would give about 107.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                            benchmark::Counter::kIsRate);
    tom->releaseResources();
}

void TomDefaults (benchmark::State& state)
{
    runTom (state, {});
}

void TomEveryModuleOn (benchmark::State& state)
{
    runTom (state, { { "satOn", "1" }, { "revGate", "150" }, { "orgasm", "60" }, { "kanava", "100" },
                     { "mix", "80" }, { "pan", "30" } });
}
} // namespace

// Times are shown per block, so anything under 10.67 ms is faster than real time.
BENCHMARK (TomDefaults)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (TomEveryModuleOn)->Unit (benchmark::kMillisecond)->MinTime (2.0);
