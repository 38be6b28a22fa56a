#include "KickProcessor.h"

#include "frame/SyncLockState.h"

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
    ambrelo::syncstate::addLock (copy, sync);
}

void KickProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    if (hasRestoredLock && prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}
