#pragma once

#include "bus/SatelliteTransmitter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ambrelo
{
/** What a transmitting processor wires up: its SatelliteTransmitter, fed from the "satSlot"
    parameter, and the 250 ms timer that publishes the host's track name into the slot in use.
    The processor forwards updateTrackProperties and tells it when a state was loaded. */
class SatelliteSender : private juce::Timer
{
public:
    static constexpr int publishIntervalMs = 250;

    /** The parameters must hold "satSlot"; the slot starts at its value. */
    SatelliteSender (juce::AudioProcessorValueTreeState& parameters, SatelliteTransmitter::SlotFollow follow,
                     Vayla* bus = satelliteVayla());
    ~SatelliteSender() override;

    /** In prepareToPlay: sizes the mono mix for the largest chunk and starts the timer. */
    void prepare (int maximumBlockSize);
    /** In releaseResources: stops the timer. A released instance posts no message of its own, so
        a host that drops it finds nothing of ours due in its run loop. */
    void release();

    /** Audio thread, once per chunk after the input gain: the first numChannels channels of the chunk. */
    void processChunk (bool satOn, std::int64_t pos, const juce::AudioBuffer<float>& chunk, int numChannels) noexcept;

    /** After a state was loaded: the slot follows the loaded "satSlot" at once. */
    void stateLoaded() noexcept;

    /** From the processor's override (message thread): a name, when the host gives one, is
        published at the next tick. */
    void updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties);

    /** The slot transmitted on; the editor's satellite lamp shows it. */
    int slotIndex() const noexcept { return transmitter.slotIndex.load (std::memory_order_relaxed); }

    /** The timer's work, also callable on its own (message thread). */
    bool publishNow() noexcept { return transmitter.publishTrackName(); }

    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

    SatelliteTransmitter transmitter;

private:
    void timerCallback() override;

    std::atomic<float>* link = nullptr;
};
} // namespace ambrelo
