/*
 * Writes the sync link's lock into the saved state and reads it back.
 */
#include "TomProcessor.h"

#include "frame/SyncLockState.h"

void TomProcessor::addStateProperties (juce::ValueTree& copy)
{
    ambrelo::syncstate::addLock (copy, sync);
}

void TomProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    // Before preparation the lock just read stays in the members and the link is left untouched.
    if (hasRestoredLock && prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}
