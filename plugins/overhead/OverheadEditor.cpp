#include "OverheadEditor.h"

OverheadEditor::OverheadEditor (OverheadProcessor& p) : GenericAudioProcessorEditor (p), overhead (p)
{
}

OverheadEditor::~OverheadEditor() = default;

void OverheadEditor::applyRole (int role)
{
    overhead::applyRolePresets (overhead.apvts, role);
}
