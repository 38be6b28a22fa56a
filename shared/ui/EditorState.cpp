/*
 * Reads the editor's saved scale and view; absent properties give 1.0 and the normal view.
 */
#include "ui/EditorState.h"

namespace ambrelo
{
float readEditorScale (const juce::ValueTree& state)
{
    return juce::jlimit (0.6f, 2.2f, (float) state.getProperty ("uiSkaala", 1.0));
}

bool readSuperEasyView (const juce::ValueTree& state)
{
    return (int) state.getProperty ("uiNakyma", 0) == 1;
}
} // namespace ambrelo
