#pragma once

#include "CenterLamp.h"
#include "OverheadProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Overhead's editor: the shared frame with the Overhead's cards (the first a role chooser),
    influence table, the help texts of the role shown, the Super Easy page and the centre lamp.
    Both role choosers apply the chosen role's starting values. */
class OverheadEditor : public ambrelo::EditorFrame
{
public:
    explicit OverheadEditor (OverheadProcessor& processor);
    ~OverheadEditor() override;

    /** Writes the role's starting values (the Room preset table, or the defaults of the same
        twenty parameters); "role" itself is written by the chooser's attachment. */
    void applyRole (int role);

    void resized() override;
    /** The frame's tick, then the tooltips follow a role changed by the host. */
    void timerCallback() override;

    CenterLamp& getCenterLamp() noexcept { return centerLamp; }
    bool showsRoomTexts() const noexcept { return showsRoom; }
    float getShownBandReduction() const noexcept { return -getShownGateReduction(); }

    /** The header bar split in two: the band compressors' reduction (amber) and the ducking
        (violet), 12 dB filling each, with a dot per ducking key (Snare, Kick) lit while it is read. */
    void paintBar (juce::Graphics& g, juce::Rectangle<float> bar) override;

private:
    void applyRoleTexts();

    OverheadProcessor& overhead;
    CenterLamp centerLamp;
    bool showsRoom = false;
    bool shownSnareAlive = false, shownKickAlive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverheadEditor)
};

/** The Overhead's size, captions and bar in the shared frame. */
ambrelo::EditorFrameDef overheadFrameDef();
/** The three rows of cards, in row and table order (row 3 is the DEEP row). */
const std::vector<ambrelo::CardDef>& overheadCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& overheadEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> overheadVaikutukset();
/** The Super Easy page: title, seven macro knobs and the neon screen's items. */
easy::NakymaDef overheadNakymaDef();
/** Tooltips of the Overhead role and of the Room role, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& overheadHelpTexts();
const std::map<juce::String, const char*>& overheadRoomHelpTexts();
