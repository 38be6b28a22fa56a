#include "OverheadEditor.h"

#include "ui/HeaderSuppliers.h"
#include "ui/HelpTooltips.h"
#include "ui/SatelliteBusReader.h"
#include "ui/look/Drawing.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
// The bar takes a reduction as a gain in dB (0 or below).
float bandReductionDb (OverheadProcessor& p)
{
    return -std::max (p.rockies.grMeterDb.load (std::memory_order_relaxed), p.kansas.grMeterDb.load (std::memory_order_relaxed));
}

float duckReductionDb (OverheadProcessor& p)
{
    return std::max (p.snareDuck.grMeterDb.load (std::memory_order_relaxed), p.kickDuck.grMeterDb.load (std::memory_order_relaxed));
}

ambrelo::EditorSuppliers overheadSuppliers (OverheadProcessor& p)
{
    ambrelo::EditorSuppliers s;
    s.barReduction = [&p] { return bandReductionDb (p); };
    s.satelliteSlot = [&p] { return p.sender.slotIndex(); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    ambrelo::supplySyncLamp (s, p.syncLink);
    s.duckReduction = [&p] { return duckReductionDb (p); };
    s.duckKey = [&p] { return p.snareAlive.load (std::memory_order_relaxed); };
    return s;
}

const std::map<juce::String, const char*>& textsFor (bool room)
{
    return room ? overheadRoomHelpTexts() : overheadHelpTexts();
}

const char* captionFor (bool room)
{
    return room ? "ROOM CHANNEL" : "OVERHEAD CHANNEL";
}

} // namespace

OverheadEditor::OverheadEditor (OverheadProcessor& p)
    : EditorFrame (p, overheadFrameDef(), overheadSuppliers (p)),
      overhead (p),
      centerLamp ([&p] { return p.centreState(); })
{
    for (const auto& c : overheadCards())
        if (auto* m = addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID); c.choiceParamID == "role")
            m->extraWeight = 1.25f; // the role chooser's two wide buttons
    showsRoom = p.isRoom();
    setCaption (captionFor (showsRoom));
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

    // The frame follows both reductions; the Overhead has a dot for each ducking key.
    const bool snare = overhead.snareAlive.load (std::memory_order_relaxed);
    const bool kick = overhead.kickAlive.load (std::memory_order_relaxed);
    if (snare != shownSnareAlive || kick != shownKickAlive)
    {
        shownSnareAlive = snare;
        shownKickAlive = kick;
        auto& canvas = getKangas();
        canvas.repaint (ambrelo::gateBarArea (canvas.getWidth(), canvas.getHeight()).expanded (60, 4));
    }
    if (overhead.isRoom() != showsRoom)
    {
        // A role the host automated, or one just chosen: the tooltips follow it, the preset table
        // is not applied.
        showsRoom = ! showsRoom;
        setCaption (captionFor (showsRoom));
        applyRoleTexts();
    }
}

void OverheadEditor::paintBar (juce::Graphics& g, juce::Rectangle<float> bar)
{
    const float x0 = bar.getX(), m = bar.getWidth();
    const float w1 = juce::jmin (m, m / 2.0f - 3.0f);
    const float gap = juce::jmin (m - w1, 6.0f);
    const float w2 = juce::jmax (0.0f, m - w1 - gap - 22.0f); // the dots sit in the 22 pixels right of it
    const auto bandBar = bar.withX (x0).withWidth (juce::jmax (0.0f, w1));
    const auto duckBar = bar.withX (x0 + w1 + gap).withWidth (w2);

    g.setColour (palette::controlTrack);
    g.fillRoundedRectangle (bandBar, 3.5f);
    g.fillRoundedRectangle (duckBar, 3.5f);
    const auto fill = [&g] (juce::Rectangle<float> track, float db, juce::Colour colour)
    {
        if (db <= 0.05f)
            return;
        g.setColour (colour);
        g.fillRoundedRectangle (track.withWidth (juce::jmax (7.0f, track.getWidth() * juce::jlimit (0.0f, 1.0f, db / 12.0f))), 3.5f);
    };
    fill (bandBar, -getShownGateReduction(), palette::amber);
    fill (duckBar, getShownDuckReduction(), palette::violet);

    g.setColour (palette::inkSoft);
    g.setFont (look::font (8.0f));
    g.drawText (getFrameDef().barCaption, juce::Rectangle<float> (x0 - 50.0f, bar.getY(), 44.0f, bar.getHeight()),
                juce::Justification::centredRight, false);

    const float dotY = bar.getCentreY() - 3.0f;
    const auto dot = [&] (float x, bool alive)
    {
        g.setColour (alive ? palette::green : palette::inkSoft.withAlpha (0.35f));
        g.fillEllipse (x, dotY, 6.0f, 6.0f);
    };
    dot (duckBar.getRight() + 4.0f, shownSnareAlive);
    dot (duckBar.getRight() + 14.0f, shownKickAlive);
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
