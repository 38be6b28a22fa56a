#pragma once

#include "OverheadProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The Overhead's editor. Both role choosers call applyRole with the role the user chose. */
class OverheadEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit OverheadEditor (OverheadProcessor& processor);
    ~OverheadEditor() override;

    /** Writes the role's starting values (the Room preset table, or the defaults of the same
        twenty parameters); "role" itself is written by the chooser's attachment. */
    void applyRole (int role);

private:
    OverheadProcessor& overhead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverheadEditor)
};
