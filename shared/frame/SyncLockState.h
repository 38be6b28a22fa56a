#pragma once

#include "bus/SyncLink.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace ambrelo::syncstate
{
/** Saves a locked alignment ("syncLag" in samples at 48 kHz, "syncPol" +-1), so a reopened
    project is in time at once; nothing while the analyser is not locked. */
void addLock (juce::ValueTree& copy, const virveli::SyncLink& sync);

/** Reads a saved lock: false (nothing to restore) without "syncLag" or with a lag that is no
    finite number. The lag is clamped to one second at 48 kHz before rounding, so damaged values
    such as 1e30 or -2147483648 clamp instead of wrapping; the link clamps to its own range. */
bool readLock (const juce::ValueTree& tree, std::int32_t& lagAt48k, float& polarity);
} // namespace ambrelo::syncstate
