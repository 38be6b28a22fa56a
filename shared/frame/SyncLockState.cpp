/*
 * Stores a locked lag and polarity as two tree properties and reads them back; the lag is
 * converted to 48 kHz samples, so it does not depend on the session's rate.
 */
#include "frame/SyncLockState.h"

#include <cmath>

namespace ambrelo::syncstate
{
void addLock (juce::ValueTree& copy, const virveli::SyncLink& sync)
{
    if (sync.analyser.state.load (std::memory_order_relaxed) != virveli::SyncAnalyser::locked)
        return;
    const double lag = sync.analyser.lag.load (std::memory_order_relaxed);
    // A lag of 441 samples at 44.1 kHz is stored as 480.
    copy.setProperty ("syncLag", juce::roundToInt (lag * 48000.0 / sync.sampleRate), nullptr);
    copy.setProperty ("syncPol", (double) sync.analyser.polarity.load (std::memory_order_relaxed), nullptr);
}

bool readLock (const juce::ValueTree& tree, std::int32_t& lagAt48k, float& polarity)
{
    // Read as numbers, not ints: a damaged project's text must clamp, not wrap.
    const double lag = tree.getProperty ("syncLag", 0.0);
    if (! tree.hasProperty ("syncLag") || ! std::isfinite (lag))
        return false;
    lagAt48k = (std::int32_t) juce::roundToInt (juce::jlimit (-48000.0, 48000.0, lag));
    // Zero or a missing property gives +1.
    polarity = (double) tree.getProperty ("syncPol", 1.0) < 0.0 ? -1.0f : 1.0f;
    return true;
}
} // namespace ambrelo::syncstate
