#include "OverheadEditor.h"

#include "ui/HelpTooltips.h"
#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
// The bar takes a reduction as a gain in dB (0 or below).
float bandReductionDb (OverheadProcessor& p)
{
    return -std::max (p.rockies.grMeterDb.load (std::memory_order_relaxed), p.kansas.grMeterDb.load (std::memory_order_relaxed));
}

int syncLampState (OverheadProcessor& p)
{
    if (! p.syncLink.syncActive.load (std::memory_order_relaxed))
        return 0;
    if (p.syncLink.isReference.load (std::memory_order_relaxed))
        return 3;
    return p.syncLink.analyser.state.load (std::memory_order_relaxed);
}

ambrelo::EditorSuppliers overheadSuppliers (OverheadProcessor& p)
{
    ambrelo::EditorSuppliers s;
    s.barReduction = [&p] { return bandReductionDb (p); };
    s.satelliteSlot = [&p] { return p.sender.slotIndex(); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    s.syncState = [&p] { return syncLampState (p); };
    s.syncPolarity = [&p] { return p.syncLink.analyser.polarity.load (std::memory_order_relaxed); };
    return s;
}

const std::map<juce::String, const char*>& textsFor (bool room)
{
    return room ? overheadRoomHelpTexts() : overheadHelpTexts();
}
} // namespace

OverheadEditor::OverheadEditor (OverheadProcessor& p)
    : EditorFrame (p, overheadFrameDef(), overheadSuppliers (p)),
      overhead (p),
      centerLamp ([&p] { return p.centreState(); })
{
    for (const auto& c : overheadCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    showsRoom = p.isRoom();
    finishFrame (overheadVaikutukset(), textsFor (showsRoom), overheadNakymaDef(), overheadEasyCards());

    // Both role choosers (the normal view's and the Super Easy page's) apply the role chosen;
    // the chooser's attachment has written "role" itself by then.
    auto hookRole = [this] (const ambrelo::ModuleRow& row)
    {
        for (const auto& m : row)
            if (auto* choice = m->getChoiceRow(); choice != nullptr && m->getChoiceParamID() == "role")
                choice->onChange = [this] (int index) { applyRole (index); };
    };
    hookRole (getRow (1));
    if (auto* page = getNakyma())
        hookRole (page->getExtraModules());

    getKangas().addAndMakeVisible (centerLamp);
    resized();
}

OverheadEditor::~OverheadEditor() = default;

void OverheadEditor::applyRole (int role)
{
    overhead::applyRolePresets (overhead.apvts, role);
}

void OverheadEditor::resized()
{
    EditorFrame::resized();
    // Left of the sync lamp, on its line.
    const auto sync = getSyncLamp().getBounds();
    centerLamp.setBounds (sync.getX() - 8 - 96, sync.getY(), 96, sync.getHeight());
}

void OverheadEditor::timerCallback()
{
    EditorFrame::timerCallback();
    if (overhead.isRoom() != showsRoom)
    {
        // A role the host automated, or one just chosen: the tooltips follow it, the preset table
        // is not applied.
        showsRoom = ! showsRoom;
        applyRoleTexts();
    }
}

void OverheadEditor::applyRoleTexts()
{
    auto rows = [this] (int r) { return const_cast<ambrelo::ModuleRow*> (&getRow (r)); };
    const auto& texts = textsFor (showsRoom);
    ambrelo::applyHelpTooltips ({ rows (1), rows (2), rows (3) }, texts);
    if (auto* page = getNakyma())
        ambrelo::applyHelpTooltips ({ const_cast<ambrelo::ModuleRow*> (&page->getExtraModules()) }, texts);
    repaint();
}
