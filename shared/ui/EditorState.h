#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ambrelo
{
/** The editor scale saved in the state ("uiSkaala", default 1), kept within 0.6..2.2. */
float readEditorScale (const juce::ValueTree& state);
/** Whether the state asks for the Super Easy view ("uiNakyma" equal to 1). */
bool readSuperEasyView (const juce::ValueTree& state);
} // namespace ambrelo
