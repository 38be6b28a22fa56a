#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ambrelo::host
{
/** A whole text as a finite number; false for anything else. */
bool parseNumber (const std::string& text, double& value);

/** Block sizes of a run: fixed, or drawn at random from [minSize, maxSize] for every block. */
struct BlockPlan
{
    int minSize = 512;
    int maxSize = 512;
    std::uint32_t seed = 1;

    bool parse (const std::string& text); // "512" or "1:8192"
};

/** A parameter change applied before the first block that starts at or after `atSample`. */
struct ParameterEvent
{
    std::int64_t atSample = 0;
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalised = 0.0f;
};

struct RenderStats
{
    std::vector<double> peak;     // per output channel, linear
    std::vector<double> sumSquares;
    std::int64_t samples = 0;
    std::int64_t nonFinite = 0;   // NaN or infinite output samples
    std::int64_t blocks = 0;

    double rms (int channel) const;
};

/** A generated test signal: "impulse[:at]", "sine[:Hz[:dBFS]]", "noise[:dBFS]", "silence", "nan", "inf",
    "hits[:Hz]" (a drum-like hit train). False for an unknown kind or a malformed number. */
bool makeSignal (const std::string& kind, int channels, std::int64_t length, double sampleRate,
                 juce::AudioBuffer<float>& out, std::string& error);

/** Runs `input` through a chain of prepared plug-ins in series, block by block as a host would,
    writing the result to `output` (outChannels wide). The plug-ins must already be prepared for
    the sample rate and the plan's largest block. */
/** Called right before (false) and right after (true) each processBlock of the render, on the
    rendering thread: a test counts the allocations between the two. */
using ProcessObserver = std::function<void (bool afterProcessing)>;

RenderStats render (const std::vector<juce::AudioPluginInstance*>& chain, const juce::AudioBuffer<float>& input,
                    int outChannels, BlockPlan plan, std::vector<ParameterEvent> events,
                    juce::AudioBuffer<float>& output, const ProcessObserver& observer = {});

/** Prepares every plug-in of the chain for a sample rate and the largest block of a plan. */
void prepareChain (const std::vector<juce::AudioPluginInstance*>& chain, double sampleRate, const BlockPlan& plan);

bool readWav (const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate, std::string& error);
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, std::string& error);
} // namespace ambrelo::host
