#pragma once

#include "bus/Vayla.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrelo
{
/** A transmitting plug-in's side of its satellite slot: every chunk the mono mean of its input
    goes into the slot's ring, and the host's track name into the slot's header, so that receivers
    can cancel the bleed and their lamps can say whose it is. Free of JUCE, like the bus itself;
    SatelliteSender wires it to a processor. */
class SatelliteTransmitter
{
public:
    /** Whether the slot follows the "satSlot" parameter while transmitting is off (the Overhead)
        or keeps the slot it last transmitted on (the Hihat + Cymbal). */
    enum class SlotFollow
    {
        always,
        whileTransmitting
    };

    explicit SatelliteTransmitter (SlotFollow follow = SlotFollow::always, Vayla* bus = satelliteVayla());

    /** clamp ((int) value - 1, 0, 7): the slot index of a "satSlot" value (the "Link" 1 to 8). */
    static int slotForLink (float linkValue) noexcept;

    /** Takes the slot from the parameter whatever the switch: at construction and after a state
        load, so that neither the lamp nor the name ever point at a slot the plug-in does not use. */
    void setLink (float linkValue) noexcept;

    /** Message thread: sizes the mono mix for chunks of up to maximumBlockSize samples. */
    void prepare (int maximumBlockSize);

    /** Audio thread, once per chunk at block position pos: when on, writes the mean of the channels
        (silence for numChannels <= 0 or no channels) into the slot. Off, the slot is not touched
        and goes stale for its readers. */
    void processChunk (bool on, float linkValue, std::int64_t pos, const float* const* channels, int numChannels,
                       int n) noexcept;

    /** Message thread: the host's name for the track (UTF-8). An empty name changes nothing. */
    void setTrackName (const std::string& utf8);

    /** Message thread, every 250 ms: writes the name into the slot in use when the plug-in
        transmits and the slot does not carry it yet (a new name, a new slot, or transmitting
        again after a pause, when another transmitter may have named the slot). True when written. */
    bool publishTrackName() noexcept;

    const std::string& trackName() const noexcept { return hostTrackName; }

    // Written by the audio thread, read by the timer and the editor's lamp.
    std::atomic<int> slotIndex { 0 };
    std::atomic<bool> transmitting { false };

private:
    void transmitPiece (std::int64_t pos, const float* const* channels, int numChannels, int offset, int n) noexcept;

    SlotFollow follow;
    Vayla* bus;
    std::vector<float> mono;

    // Message thread only.
    std::string hostTrackName;
    int publishedSlot = -1; // -1: the next tick publishes
    bool wasTransmitting = false;
};

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
} // namespace ambrelo
