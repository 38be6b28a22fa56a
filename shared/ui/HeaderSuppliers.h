#pragma once

#include "ui/EditorFrame.h"

#include <functional>

namespace virveli
{
class SyncLink;
}

namespace ambrelo
{
struct SatelliteInput;

/** Fills the sync lamp's two suppliers from a plug-in's link to the Snare: 0 while sync is off,
    3 while this instance is the reference (the hub), else the analyser's state; and the
    analyser's polarity. The fields are atomics the audio and analysis threads store, read here
    without a lock; the link must outlive the editor. */
void supplySyncLamp (EditorSuppliers& s, const virveli::SyncLink& link);

/** The header's suppliers of a drum channel that cancels a satellite's bleed and links to the
    Snare: the bar's reduction as given, the satellite slot it listens to with the bus's reader,
    and the sync lamp over its link. */
EditorSuppliers channelSuppliers (std::function<float()> barReduction, const SatelliteInput& satellite,
                                  const virveli::SyncLink& link);
} // namespace ambrelo
