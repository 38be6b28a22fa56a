/*
 * Fills the header's slot and sync suppliers with lambdas that load atomic fields afresh on each
 * call. They hold references, so the link and the satellite input must outlive the suppliers and
 * their copies.
 */
#include "ui/HeaderSuppliers.h"

#include "bus/SyncLink.h"
#include "frame/SatelliteInput.h"
#include "ui/SatelliteBusReader.h"

#include <utility>

namespace ambrelo
{
void supplySyncLamp (EditorSuppliers& s, const virveli::SyncLink& link)
{
    s.syncState = [&link]
    {
        // Sync off wins over the reference role, so a hub with sync off reads 0.
        if (! link.syncActive.load (std::memory_order_relaxed))
            return 0;
        if (link.isReference.load (std::memory_order_relaxed))
            return 3;
        return link.analyser.state.load (std::memory_order_relaxed);
    };
    s.syncPolarity = [&link] { return link.analyser.polarity.load (std::memory_order_relaxed); };
}

EditorSuppliers channelSuppliers (std::function<float()> barReduction, const SatelliteInput& satellite,
                                  const virveli::SyncLink& link)
{
    EditorSuppliers s;
    s.barReduction = std::move (barReduction);
    s.satelliteSlot = [&satellite] { return satellite.satSlotIndex.load (std::memory_order_relaxed); };
    s.satelliteReader = satelliteBusReader();
    supplySyncLamp (s, link);
    return s;
}
} // namespace ambrelo
