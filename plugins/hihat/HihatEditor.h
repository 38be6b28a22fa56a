#pragma once

#include "HihatProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Hihat + Cymbal's editor: the shared frame filled with its cards, influence table, help
    texts and Super Easy page, with a header that shows the glue's and the snare duck's reduction
    and a lamp for the Snare's stream. */
class HihatEditor : public ambrelo::EditorFrame
{
public:
    explicit HihatEditor (HihatProcessor& processor);
    ~HihatEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HihatEditor)
};

/** The Hihat + Cymbal's size and captions in the shared frame. */
ambrelo::EditorFrameDef hihatFrameDef();
/** The three rows of cards, in row and table order (row 3 is the DEEP row). */
const std::vector<ambrelo::CardDef>& hihatCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& hihatEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> hihatVaikutukset();
/** The Super Easy page: title, seven macro knobs and the Arizona and Nevada items of the neon screen. */
easy::NakymaDef hihatNakymaDef();
/** Tooltips of every card, knob and switch, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& hihatHelpTexts();
