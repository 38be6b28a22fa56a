#include "KickProcessor.h"

#include "KickEditor.h"

#include "dsp/Sanitize.h"

KickProcessor::KickProcessor()
    : FrameProcessor ("kick", 2.5, createParameterLayout())
{
    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

KickProcessor::~KickProcessor() = default;

int KickProcessor::latencyFor (double sr, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    const int mainDelay = juce::roundToInt (0.006 * sr);          // the chain's own alignment delay
    const int lookback = std::max (1024, block);                  // satellite and sync look-back
    const int maxLag = std::max (1, juce::roundToInt (0.005 * sr)); // the sync link's largest correction
    const int limiterLookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    constexpr int satelliteAlign = 256;
    return mainDelay + lookback + maxLag + limiterLookAhead + satelliteAlign;
}

void KickProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);

    const int latency = latencyFor (sampleRate, maxBlock);
    for (auto& d : latencyDelay)
        d.setSize (latency);

    finishPrepare (latency);
}

void KickProcessor::releaseResources()
{
    for (auto& d : latencyDelay)
        d.clear();
}

void KickProcessor::processChunk (juce::AudioBuffer<float>& chunk, int)
{
    const int n = chunk.getNumSamples();
    const int inChannels = std::min (2, getTotalNumInputChannels());
    const int outChannels = std::min (2, chunk.getNumChannels());

    for (int c = 0; c < inChannels && c < chunk.getNumChannels(); ++c)
    {
        const float peak = chunk.getMagnitude (c, 0, n);
        raiseMeter (inMeter[(size_t) c], peak);
        raiseMeter (inputPeak, peak);
    }

    // A mono input feeds both sides of a stereo output.
    if (inChannels == 1 && outChannels == 2)
        chunk.copyFrom (1, 0, chunk, 0, 0, n);

    for (int c = 0; c < outChannels; ++c)
    {
        float* x = chunk.getWritePointer (c);
        auto& delay = latencyDelay[(size_t) c];
        for (int i = 0; i < n; ++i)
            x[i] = delay.process (ambrelo::sanitize (x[i]));
        raiseMeter (outMeter[(size_t) c], chunk.getMagnitude (c, 0, n));
    }
    for (int c = 2; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);
}

juce::AudioProcessorEditor* KickProcessor::createEditor()
{
    return new KickEditor (*this);
}

void KickProcessor::migrateState (juce::ValueTree& tree)
{
    migrateKickState (tree);
    ambrelo::state::upgradeLegacyState (tree, "revVolume", {}, 1.0f);
}
