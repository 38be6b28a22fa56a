#include "frame/FrameProcessor.h"

#include "frame/PluginIdentity.h"

namespace ambrelo
{
namespace
{
    // The bypass copy is sized for blocks up to this long at prepare time, so that a host which varies
    // its block size (even beyond the size it announced) does not make the audio thread allocate.
    constexpr int scratchMinSamples = 8192;
} // namespace

FrameProcessor::FrameProcessor (const char* key, double tailSeconds, ParameterLayout layout, LayoutRule rule)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", std::move (layout)),
      pluginKey (key),
      layoutRule (rule),
      tailLength (tailSeconds)
{
    bypassValue = apvts.getRawParameterValue ("bypass");

    // The state's own timer copies the parameters into the tree 2 to 50 times a second, each time
    // through a message in this plug-in's queue, for the instance's whole life. A VST3 host on
    // Linux serves that queue from its run loop, and a host may delete its last instance (and the
    // run loop with it) in the same turn in which our queue is due: JUCE's host then calls its
    // freed run loop and crashes. Without an editor the plug-in posts nothing; copyState() copies
    // the parameters into the tree itself whenever the state is saved. (A C-style cast is the one
    // way to reach a private base.)
    ((juce::Timer&) apvts).stopTimer();
}

FrameProcessor::~FrameProcessor() = default;

const juce::String FrameProcessor::getName() const
{
    const auto* entry = identity::find (pluginKey);
    return juce::String (entry != nullptr ? entry->name : pluginKey);
}

juce::AudioProcessorParameter* FrameProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

bool FrameProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& s)
    { return s == juce::AudioChannelSet::mono() || s == juce::AudioChannelSet::stereo(); };

    if (layoutRule == LayoutRule::outputLed)
        return monoOrStereo (out) && in == out;

    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

void FrameProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();
    state::stampStateVersion (copy);
    addStateProperties (copy);
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void FrameProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = state::readBinaryXml (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != apvts.state.getType().toString())
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    state::dropNonFiniteValues (tree);
    migrateState (tree);
    state::addMissingDefaults (tree, *this);
    restoreStateProperties (tree);
    apvts.replaceState (tree);
}

void FrameProcessor::raiseMeter (std::atomic<float>& meter, float v) noexcept
{
    float current = meter.load (std::memory_order_relaxed);
    while (v > current && ! meter.compare_exchange_weak (current, v, std::memory_order_relaxed))
    {
    }
}

void FrameProcessor::beginPrepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlock = std::max (1, samplesPerBlock);
}

void FrameProcessor::finishPrepare (int latency, int largestLatency)
{
    setLatencySamples (latency);
    bypassLatencyLimit = std::max ({ 0, latency, largestLatency });
    bypassDelay.prepare (bypassLatencyLimit);

    const int channels = std::max ({ 2, getTotalNumInputChannels(), getTotalNumOutputChannels() });
    const int samples = std::max (maxBlock, scratchMinSamples);
    if (bypassScratch.getNumChannels() < channels || bypassScratchSamples < samples)
    {
        bypassScratch.setSize (channels, samples);
        bypassScratchSamples = samples;
    }
    chainReady = true;
}

void FrameProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! chainReady)
    {
        buffer.clear(); // nothing is sized yet
        return;
    }

    if (! inBypass && bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f)
    {
        processBlockBypassed (buffer, midi);
        return;
    }

    bypassDelay.push (buffer, std::min (2, getTotalNumInputChannels()));

    const int total = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    for (int offset = 0; offset < total; offset += maxBlock)
    {
        const int length = std::min (maxBlock, total - offset);
        // Refers to the host's memory: no copy, and no allocation for up to 32 channels.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, offset, length);
        processChunk (chunk, hostOffset + offset);
    }
}

void FrameProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! chainReady)
    {
        buffer.clear();
        return;
    }

    // The ring keeps headRoom samples beyond the latency and the scratch was reserved in
    // prepare: a longer host block goes through in pieces that fit both.
    const int pieceLength = std::max (1, std::min (bypassScratchSamples, BypassDelay::headRoom));
    const int total = buffer.getNumSamples();
    const bool wasCleared = buffer.hasBeenCleared();
    if (total <= pieceLength)
    {
        processBypassedPiece (buffer, wasCleared, 0, midi);
        return;
    }
    for (int start = 0; start < total; start += pieceLength)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (pieceLength, total - start));
        processBypassedPiece (piece, wasCleared, start, midi);
    }
}

void FrameProcessor::processBypassedPiece (juce::AudioBuffer<float>& piece, bool wasCleared, int start,
                                           juce::MidiBuffer& midi)
{
    // The capacity was reserved in prepare; avoidReallocating keeps this free of allocation.
    bypassScratch.setSize (piece.getNumChannels(), piece.getNumSamples(), false, false, true);
    if (wasCleared)
        bypassScratch.clear();
    else
        for (int c = 0; c < piece.getNumChannels(); ++c)
            bypassScratch.copyFrom (c, 0, piece, c, 0, piece.getNumSamples());

    // The chain keeps running on the copy, whoever asked for the bypass.
    inBypass = true;
    hostOffset = start;
    processBlock (bypassScratch, midi);
    hostOffset = 0;
    inBypass = false;

    // Whatever latency the audio path runs at now, up to the largest the ring was sized for: the
    // ring then still holds the latency plus a whole piece.
    bypassDelay.latency = juce::jlimit (0, bypassLatencyLimit, latencyInUse());
    bypassDelay.readDelayed (piece, std::min (2, getTotalNumInputChannels()));
}
} // namespace ambrelo
