#pragma once

#include "BottomProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Snare Bottom's editor: the shared frame with two rows of cards (the second is the DEEP
    row), a fifth header switch for the polarity, its influence table, help texts and Super Easy
    page, with its header reading the Snare Bottom processor (the bar shows the gate). */
class BottomEditor : public ambrelo::EditorFrame
{
public:
    explicit BottomEditor (BottomProcessor& processor);
    ~BottomEditor() override;

    /** The "Ø" switch, bound to "polarity". */
    juce::ToggleButton& getPolarityButton() noexcept { return polarityButton; }

private:
    juce::ToggleButton& polarityButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomEditor)
};

/** The Snare Bottom's size, captions and rows in the shared frame. */
ambrelo::EditorFrameDef bottomFrameDef();
/** The two rows of cards, in row and table order (row 2 is the DEEP row). */
const std::vector<ambrelo::CardDef>& bottomCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& bottomEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> bottomVaikutukset();
/** The Super Easy page: title and seven macro knobs; the neon screen stays in its idle view. */
easy::NakymaDef bottomNakymaDef();
/** Tooltips of every card, knob, switch and choice, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& bottomHelpTexts();
