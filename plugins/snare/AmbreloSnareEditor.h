#pragma once

#include "AmbreloSnareProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Snare's editor: the shared frame filled with the Snare's cards, influence table, help texts
    and Super Easy page, with its header reading the Snare processor (the bar shows the limiter). */
class AmbreloSnareEditor : public ambrelo::EditorFrame
{
public:
    explicit AmbreloSnareEditor (AmbreloSnareProcessor& processor);
    ~AmbreloSnareEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbreloSnareEditor)
};

/** The Snare's size, captions and limiter bar in the shared frame. */
ambrelo::EditorFrameDef snareFrameDef();
/** The three rows of cards, in row and table order (row 3 is the DEEP row). */
const std::vector<ambrelo::CardDef>& snareCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& snareEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> snareVaikutukset();
/** The Super Easy page: title, seven macro knobs and the Florida item of the neon screen. */
easy::NakymaDef snareNakymaDef();
/** Tooltips of the cards, knobs, switches and choice, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& snareHelpTexts();
