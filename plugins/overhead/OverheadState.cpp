#include "OverheadProcessor.h"

#include "frame/SyncLockState.h"

#include <cmath>

void OverheadProcessor::addStateProperties (juce::ValueTree& copy)
{
    ambrelo::syncstate::addLock (copy, syncLink);
    // A locked centre, in samples at 48 kHz, so a reopened project is centred at once at any rate.
    if (centreAnalyser.state.load (std::memory_order_relaxed) == virveli::SyncAnalyser::locked)
    {
        const double lag = centreAnalyser.lag.load (std::memory_order_relaxed);
        copy.setProperty ("keskiLag", juce::roundToInt (lag * 48000.0 / sampleRate), nullptr);
    }
}

void OverheadProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    if (hasRestoredLock && prepared)
        syncLink.restoreLock (restoredLag, restoredPolarity);

    // Read as a number and clamped: a damaged project's value must clamp, not wrap; the analyser
    // clamps to its own range.
    const double lag = tree.getProperty ("keskiLag", 0.0);
    centreRestorePending = tree.hasProperty ("keskiLag") && std::isfinite (lag);
    if (! centreRestorePending)
        return;
    restoredCentreLag = (std::int32_t) juce::roundToInt (juce::jlimit (-48000.0, 48000.0, lag));
    if (prepared)
        centreAnalyser.restoreLock (juce::roundToInt (restoredCentreLag * sampleRate / 48000.0), 1.0f);
}
