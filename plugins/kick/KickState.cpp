#include "KickProcessor.h"

#include <cmath>

void KickProcessor::migrateKickState (juce::ValueTree& tree)
{
    using namespace ambrelo::state;
    if (versionOf (tree) >= currentVersion)
        return;

    // Above 40 % the click level became exponential: keep the level an old project had
    // (it was linear, 0.003 per percent).
    if (auto click = findParam (tree, "click"); click.isValid())
    {
        const double v = paramValue (click, 40.0);
        if (v > 40.0)
            click.setProperty ("value",
                               juce::jlimit (40.0, 100.0, 40.0 + 60.0 * std::log (v * 0.003 / 0.12) / std::log (9.166667)),
                               nullptr);
    }

    // An old gate saved switched on with no range loads switched off, at the usual range.
    auto gateOn = findParam (tree, "gateOn");
    auto gateRange = findParam (tree, "gateRange");
    if (gateOn.isValid() && gateRange.isValid() && paramValue (gateOn, 0.0) > 0.5 && paramValue (gateRange, 0.0) <= 0.0)
    {
        gateOn.setProperty ("value", 0.0, nullptr);
        gateRange.setProperty ("value", 15.0, nullptr);
    }
}

void KickProcessor::addStateProperties (juce::ValueTree& copy)
{
    // A locked alignment is saved, so a reopened project is in time at once.
    if (sync.analyser.state.load (std::memory_order_relaxed) != virveli::SyncAnalyser::locked)
        return;
    const double lag = sync.analyser.lag.load (std::memory_order_relaxed);
    copy.setProperty ("syncLag", juce::roundToInt (lag * 48000.0 / sync.sampleRate), nullptr);
    copy.setProperty ("syncPol", (double) sync.analyser.polarity.load (std::memory_order_relaxed), nullptr);
}

void KickProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    // Read as numbers, not ints: a damaged project's "1e30" or "-2147483648" must clamp, not wrap.
    const double lag = tree.getProperty ("syncLag", 0.0);
    hasRestoredLock = tree.hasProperty ("syncLag") && std::isfinite (lag);
    if (! hasRestoredLock)
        return;
    // A second at 48 kHz is far beyond any lag the link applies; the link clamps to its own range.
    restoredLag = (std::int32_t) juce::roundToInt (juce::jlimit (-48000.0, 48000.0, lag));
    restoredPolarity = (double) tree.getProperty ("syncPol", 1.0) < 0.0 ? -1.0f : 1.0f;
    if (prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}
