#pragma once

#include "KickProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Kick's editor: the shared frame filled with the Kick's cards, influence table, help texts
    and Super Easy page, with its header reading the Kick processor. */
class KickEditor : public ambrelo::EditorFrame
{
public:
    explicit KickEditor (KickProcessor& processor);
    ~KickEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickEditor)
};

/** The Kick's size and captions in the shared frame. */
ambrelo::EditorFrameDef kickFrameDef();
/** The three rows of cards, in row and table order (row 3 is the DEEP row). */
const std::vector<ambrelo::CardDef>& kickCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& kickEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> kickVaikutukset();
/** The Super Easy page: title, seven macro knobs and the Texas item of the neon screen. */
easy::NakymaDef kickNakymaDef();
/** Tooltips of every card, knob, switch and choice, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& kickHelpTexts();
