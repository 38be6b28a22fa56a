#pragma once

#include "BusProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/easy/NakymaDef.h"

#include <map>
#include <vector>

/** The Drum Bus editor: the shared frame with two rows of cards, no DEEP row and no lamps, the
    Squash reduction in the bar under the meter and the BD Thru indicator in the header. */
class BusEditor : public ambrelo::EditorFrame
{
public:
    explicit BusEditor (BusProcessor& processor);
    ~BusEditor() override;

    /** 24 Hz: the frame's status and bar, then the BD Thru indicator. */
    void timerCallback() override;

    /** The indicator's place in a canvas of W x H (base coordinates). */
    static juce::Rectangle<int> bdThruArea (int canvasWidth, int canvasHeight);
    /** Its text for a state and residual: "BD THRU 6 dB" while removing, else "BD THRU". */
    static juce::String bdThruText (int state, float residualDb);

    int getShownBdThruState() const noexcept { return shownBdThruState; }
    float getShownResidualDb() const noexcept { return shownResidualDb; }

private:
    void paintBdThru (juce::Graphics&);

    BusProcessor& bus;
    std::int32_t shownBdThruState = 0;
    float shownResidualDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusEditor)
};

/** The Drum Bus's size and captions in the shared frame. */
ambrelo::EditorFrameDef busFrameDef();
/** The two rows of cards, in row and table order. */
const std::vector<ambrelo::CardDef>& busCards();
/** The cards under the macro knobs of the Super Easy view. */
const std::vector<ambrelo::CardDef>& busEasyCards();
/** Which knobs and cards light up while a knob is hovered. */
std::vector<ambrelo::Vaikutus> busVaikutukset();
/** The Super Easy page: title and five macro knobs. */
easy::NakymaDef busNakymaDef();
/** Tooltips of every card, knob, switch and choice, by parameter ID or "#" + card title. */
const std::map<juce::String, const char*>& busHelpTexts();
