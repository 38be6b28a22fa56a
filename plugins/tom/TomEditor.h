#pragma once

#include "TomProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Tom's editor: the shared frame filled with the Tom's cards (the tom type as a choice row on
    the first), influence table, help texts and Super Easy page, with its header reading the Tom
    processor (the bar shows the gate). */
class TomEditor : public ambrelo::EditorFrame
{
public:
    explicit TomEditor (TomProcessor& processor);
    ~TomEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TomEditor)
};

/** The Tom's size, captions and gate bar in the shared frame. */
ambrelo::EditorFrameDef tomFrameDef();
/** The three rows of cards, in row and table order (row 3 is the DEEP row). */
const std::vector<ambrelo::CardDef>& tomCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& tomEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> tomVaikutukset();
/** The Super Easy page: title, seven macro knobs and the Nevada item of the neon screen. */
easy::NakymaDef tomNakymaDef();
/** Tooltips of the cards, knobs, switches and choices, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& tomHelpTexts();
