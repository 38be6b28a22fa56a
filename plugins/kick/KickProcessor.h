#pragma once

#include "dsp/DelayLine.h"
#include "frame/FrameProcessor.h"

#include <array>

/** The Kick channel strip. */
class KickProcessor : public ambrelo::FrameProcessor
{
public:
    KickProcessor();
    ~KickProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency the Kick reports at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** The Kick's own state history: the click curve was widened and a gate could be saved with
        no range before version 4. Leaves the version for the shared upgrade to stamp. */
    static void migrateKickState (juce::ValueTree& tree);

protected:
    void migrateState (juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    // Until the chain exists, the whole latency is one delay, so latency, bypass and chunking hold.
    std::array<ambrelo::DelayLine, 2> latencyDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickProcessor)
};
