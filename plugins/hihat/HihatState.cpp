#include "HihatProcessor.h"

#include "frame/SyncLockState.h"

void HihatProcessor::addStateProperties (juce::ValueTree& copy)
{
    ambrelo::syncstate::addLock (copy, sync);
}

void HihatProcessor::restoreStateProperties (const juce::ValueTree& tree)
{
    hasRestoredLock = ambrelo::syncstate::readLock (tree, restoredLag, restoredPolarity);
    if (hasRestoredLock && prepared)
        sync.restoreLock (restoredLag, restoredPolarity);
}

void HihatProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    FrameProcessor::setStateInformation (data, sizeInBytes);
    // The link follows the loaded "satSlot" at once (and stays put when the blob was refused).
    satellite.stateLoaded();
}
