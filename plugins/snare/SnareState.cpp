#include "AmbreloSnareProcessor.h"

#include "frame/SyncLockState.h"

void AmbreloSnareProcessor::addStateProperties (juce::ValueTree& copy)
{
    // As the hub the Snare's analyser is never locked, so it normally saves no lock; a Snare that
    // follows another one does.
    ambrelo::syncstate::addLock (copy, sync);
}

void AmbreloSnareProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    if (hasRestoredLock && prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}
