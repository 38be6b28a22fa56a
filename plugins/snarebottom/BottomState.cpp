/*
 * Upgrades older saved trees and carries the sync link's lock through saving and restoring.
 */
#include "BottomProcessor.h"

#include "frame/SyncLockState.h"

void BottomProcessor::migrateState (juce::ValueTree& tree)
{
    // "sizzle" had a narrower range up to version 2.
    ambrelo::state::upgradeLegacyState (tree, {}, "sizzle", 1.5f);
}

void BottomProcessor::addStateProperties (juce::ValueTree& copy)
{
    ambrelo::syncstate::addLock (copy, sync);
}

void BottomProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    // Until the processor is prepared, the lag and polarity just read only wait in their fields.
    if (hasRestoredLock && prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}
