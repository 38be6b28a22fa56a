/*
 * Feeds a transmitter from two threads: audio chunks go straight through with the current slot
 * parameter, while track names wait for the timer to publish them. The parameter pointer is looked
 * up once, at construction, and then read atomically.
 */
#include "bus/SatelliteSender.h"

namespace ambrelo
{
SatelliteSender::SatelliteSender (juce::AudioProcessorValueTreeState& parameters,
                                  SatelliteTransmitter::SlotFollow follow, Vayla* bus)
    : transmitter (follow, bus), link (parameters.getRawParameterValue ("satSlot"))
{
    jassert (link != nullptr);
    stateLoaded();
}

void SatelliteSender::prepare (int maximumBlockSize)
{
    transmitter.prepare (maximumBlockSize);
    startTimer (publishIntervalMs);
}

void SatelliteSender::release()
{
    stopTimer();
}

SatelliteSender::~SatelliteSender()
{
    stopTimer();
}

void SatelliteSender::processChunk (bool satOn, std::int64_t pos, const juce::AudioBuffer<float>& chunk,
                                    int numChannels) noexcept
{
    // A buffer flagged as cleared is passed as zero channels, which the transmitter sends as
    // silence without reading or mixing samples.
    const int channels = chunk.hasBeenCleared() ? 0 : std::min (numChannels, chunk.getNumChannels());
    // Without the parameter the link reads 1, which is slot index 0.
    transmitter.processChunk (satOn, link != nullptr ? link->load (std::memory_order_relaxed) : 1.0f, pos,
                              chunk.getArrayOfReadPointers(), channels, chunk.getNumSamples());
}

void SatelliteSender::stateLoaded() noexcept
{
    transmitter.setLink (link != nullptr ? link->load (std::memory_order_relaxed) : 1.0f);
}

void SatelliteSender::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    // An absent name keeps the previous one.
    if (properties.name.has_value())
        transmitter.setTrackName (properties.name->toStdString());
}

void SatelliteSender::timerCallback()
{
    transmitter.publishTrackName();
}
} // namespace ambrelo
