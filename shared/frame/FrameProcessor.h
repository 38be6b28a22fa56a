#pragma once

#include "dsp/BypassDelay.h"
#include "frame/Parameters.h"
#include "frame/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace ambrelo
{
/** What every Ambrelo processor shares: buses, the "PARAMS" state, the editor's meters, the fixed
    answers to the host, the accepted layouts, chunked processing and a bypass that keeps the track
    in time. A plug-in adds its blocks, its preparation and its chunk function. */
// (JUCE 8's AudioProcessor already carries the AAX client extensions, with no overrides here.)
class FrameProcessor : public juce::AudioProcessor
{
public:
    /** Which bus layouts a plug-in accepts; mono or stereo on each side in both rules. */
    enum class LayoutRule
    {
        /** Input and output mono or stereo, the output never narrower: a mono track may feed a
            stereo chain (the Kick). */
        monoMayWiden,
        /** The output decides: mono or stereo, and the input must be the same (the Snare Bottom,
            Hihat + Cymbal and Drum Bus). */
        outputLed
    };

    /** pluginKey selects the name from the identity table ("kick", "tom", ...). */
    FrameProcessor (const char* pluginKey, double tailSeconds, ParameterLayout layout,
                    LayoutRule layoutRule = LayoutRule::monoMayWiden);
    ~FrameProcessor() override;

    juce::AudioProcessorValueTreeState apvts;

    // Peaks since the editor last read them; it takes each by exchange with 0.
    std::array<std::atomic<float>, 2> inMeter {};
    std::atomic<float> inputPeak { 0.0f };
    std::array<std::atomic<float>, 2> outMeter {};

    double sampleRate = 44100.0;
    int maxBlock = 512;

    BypassDelay bypassDelay;
    juce::AudioBuffer<float> bypassScratch;
    int bypassScratchSamples = 0; // reserved by finishPrepare
    bool inBypass = false;
    /** False until finishPrepare: a host that processes before preparing gets silence. */
    bool chainReady = false;

    //==============================================================================
    const juce::String getName() const override;
    double getTailLengthSeconds() const override { return tailLength; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The blob: JUCE's binary XML of the "PARAMS" tree, stamped with the current version. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** A blob that is not ours leaves the state as it was; older versions are brought forward and
        every parameter the blob has no value for takes its default. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    /** The latency the audio path runs at; the bypass path reads its ring at this delay. It
        equals getLatencySamples() unless a plug-in's latency grew on the audio thread and the
        host has not been told yet (that is done from the message thread). */
    virtual int latencyInUse() const noexcept { return getLatencySamples(); }

    /** Raises an editor meter to v if v is higher (lock-free; the audio thread's side). */
    static void raiseMeter (std::atomic<float>& meter, float v) noexcept;

protected:
    /** Runs the plug-in's chain on at most maxBlock samples; offset is the chunk's place in the host block. */
    virtual void processChunk (juce::AudioBuffer<float>& chunk, int offset) = 0;

    /** Brings a loaded tree of an older version forward (each plug-in has its own history). */
    virtual void migrateState (juce::ValueTree&) {}

    /** Adds the plug-in's own keys (a sync lock, say) to the copy about to be saved. */
    virtual void addStateProperties (juce::ValueTree&) {}
    /** Takes the plug-in's own keys from a loaded, migrated tree before it replaces the state. */
    virtual void restoreStateProperties (const juce::ValueTree&) {}

    /** The first step of every prepareToPlay. */
    void beginPrepare (double newSampleRate, int samplesPerBlock);
    /** The last step: reports the latency and sizes the bypass path for it. A plug-in whose
        latency may grow later (reported again with setLatencySamples) gives the largest it can
        ever report: the bypass ring is sized for that, and always read at the latency reported. */
    void finishPrepare (int latency, int largestLatency = 0);

private:
    /** One piece of a bypassed block, short enough for the bypass ring; start is its place in the host block. */
    void processBypassedPiece (juce::AudioBuffer<float>& piece, bool wasCleared, int start, juce::MidiBuffer& midi);

    const char* pluginKey;
    LayoutRule layoutRule;
    int bypassLatencyLimit = 0; // the largest latency the bypass ring is sized for
    int hostOffset = 0; // of the bypass piece being run through the chain
    double tailLength;
    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameProcessor)
};
} // namespace ambrelo
