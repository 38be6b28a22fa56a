#include "ui/SatelliteBusReader.h"

#include "bus/Vayla.h"

#include <array>
#include <atomic>
#include <memory>

namespace ambrelo
{
SatelliteLamp::Reader satelliteBusReader()
{
    // One name per slot, so switching the link does not show another slot's name.
    auto names = std::make_shared<std::array<juce::String, Vayla::numSatellites>>();
    return [names] (int slotIndex) {
        SatelliteReading r;
        auto* bus = satelliteVayla();
        if (bus == nullptr)
            return r;
        const auto index = (size_t) juce::jlimit (0, Vayla::numSatellites - 1, slotIndex);
        auto& slot = bus->satellites[index];

        // Written by other libraries without locks: each field is read once, as it stands.
        r.active = std::atomic_ref<std::int32_t> (slot.active).load (std::memory_order_relaxed) != 0;
        r.peak = std::atomic_ref<float> (slot.peak).load (std::memory_order_relaxed);
        r.writeTimeMs = (juce::uint32) std::atomic_ref<std::int64_t> (slot.lastWriteMs).load (std::memory_order_relaxed);

        char copy[SatelliteSlot::trackNameSize];
        if (slot.copyTrackName (copy))
            (*names)[index] = SatelliteLamp::trackNameFromBytes (copy);
        r.trackName = (*names)[index];
        return r;
    };
}
} // namespace ambrelo
