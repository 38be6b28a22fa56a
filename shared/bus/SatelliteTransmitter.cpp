#include "bus/SatelliteTransmitter.h"

#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
}

SatelliteTransmitter::SatelliteTransmitter (SlotFollow slotFollow, Vayla* satelliteBus)
    : follow (slotFollow), bus (satelliteBus)
{
}

int SatelliteTransmitter::slotForLink (float linkValue) noexcept
{
    // Compared as floats first: a NaN or huge value from a damaged state must not reach the int cast.
    if (! (linkValue >= 1.0f))
        return 0;
    if (linkValue >= (float) Vayla::numSatellites)
        return Vayla::numSatellites - 1;
    return (int) linkValue - 1;
}

void SatelliteTransmitter::setLink (float linkValue) noexcept
{
    slotIndex.store (slotForLink (linkValue), relaxed);
}

void SatelliteTransmitter::prepare (int maximumBlockSize)
{
    mono.assign ((std::size_t) std::max (1, maximumBlockSize), 0.0f);
}

void SatelliteTransmitter::processChunk (bool on, float linkValue, std::int64_t pos, const float* const* channels,
                                         int numChannels, int n) noexcept
{
    if (on || follow == SlotFollow::always)
        slotIndex.store (slotForLink (linkValue), relaxed);

    const bool sending = on && bus != nullptr && ! mono.empty() && n > 0;
    if (sending)
    {
        if (channels == nullptr)
            numChannels = 0;
        // A chunk longer than prepared goes out in prepared-size pieces.
        const int capacity = (int) mono.size();
        for (int done = 0; done < n; done += capacity)
            transmitPiece ((std::int64_t) ((std::uint64_t) pos + (std::uint64_t) done), channels, numChannels, done,
                           std::min (capacity, n - done));
    }
    // Only after the first samples are out: the timer names the slot of a transmitter in use.
    if (sending || ! on)
        transmitting.store (on, relaxed);
}

void SatelliteTransmitter::transmitPiece (std::int64_t pos, const float* const* channels, int numChannels, int offset,
                                          int n) noexcept
{
    float* m = mono.data();
    if (numChannels <= 0)
    {
        std::fill_n (m, n, 0.0f);
    }
    else
    {
        // The mean of the channels: each added with gain 1 / channels, as a gain-ramped mix would.
        const float gain = 1.0f / (float) numChannels;
        for (int i = 0; i < n; ++i)
            m[i] = channels[0][offset + i] * gain;
        for (int c = 1; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                m[i] += channels[c][offset + i] * gain;
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        m[i] = sanitize (m[i]); // the receivers subtract this from their own signal
        peak = std::max (peak, std::abs (m[i]));
    }
    bus->satellites[slotIndex.load (relaxed)].write (pos, m, n, peak);
}

void SatelliteTransmitter::setTrackName (const std::string& utf8)
{
    if (utf8.empty())
        return;
    hostTrackName = utf8;
    publishedSlot = -1;
}

bool SatelliteTransmitter::publishTrackName() noexcept
{
    if (! transmitting.load (relaxed))
    {
        wasTransmitting = false;
        return false;
    }
    if (! wasTransmitting)
        publishedSlot = -1;
    wasTransmitting = true;

    const int slot = slotIndex.load (relaxed);
    if (slot == publishedSlot || hostTrackName.empty() || bus == nullptr)
        return false;
    // A lock we could not get leaves publishedSlot as it was: the next tick tries again.
    if (! bus->satellites[std::clamp (slot, 0, Vayla::numSatellites - 1)].setTrackName (hostTrackName.c_str()))
        return false;
    publishedSlot = slot;
    return true;
}
} // namespace ambrelo
