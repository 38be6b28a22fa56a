#pragma once

#include "frame/FrameProcessor.h"
#include "ui/HelpTooltips.h"
#include "ui/Kangas.h"
#include "ui/Module.h"
#include "ui/Palette.h"
#include "ui/SatelliteLamp.h"
#include "ui/SyncLamp.h"
#include "ui/Vaikutukset.h"
#include "ui/VuMeter.h"
#include "ui/easy/Nakyma.h"
#include "ui/look/Modern.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ambrelo
{
/** What one plug-in's editor puts into the shared frame: its base size and captions. */
struct EditorFrameDef
{
    int normalWidth = 1356;
    int normalHeight = 468;
    bool hasDeepRow = true;
    juce::String caption;    ///< header caption, e.g. "KICK CHANNEL"
    juce::String barCaption; ///< caption of the bar under the meter, e.g. "GATE"
    juce::String lampName;   ///< "RX" or "TX"
    bool hasLamps = true;

    // The bar under the meter, in the Kick's values (a gate's reduction).
    float barFullScaleDb = 40.0f;          ///< the reduction that fills the bar
    juce::Colour barColour = palette::blue;
    int barCaptionWidth = 38;              ///< the caption's box, ending 6 pixels left of the bar
    float barStepDb = 0.1f;                ///< smaller changes are not shown
    int barRepaintMargin = 60;             ///< left and right of the bar, covering the caption

    /** Rows of cards, 1 to 3; with hasDeepRow the last of them is the DEEP row. */
    int rowCount = 3;
    /** Space between the header switches. */
    int switchGap = 18;
};

/** Where the frame's header reads the processor. Each is called on the message thread and reads
    plain or atomic fields only. */
struct EditorSuppliers
{
    std::function<float()> barReduction;  ///< present gain reduction (dB, 0 or below) of the bar's block
    std::function<int()> satelliteSlot;   ///< slot index the plug-in listens to or sends on (0-7)
    SatelliteLamp::Reader satelliteReader;
    std::function<int()> syncState;       ///< 0 off, 1 measuring, 2 locked, 3 hub
    std::function<float()> syncPolarity;  ///< +1 or -1
    /** Set by a plug-in that ducks on another drum's stream (dB, 0 or above): the bar is split in
        two, the bar's own block on the left and the duck on the right, with a lamp after it. */
    std::function<float()> duckReduction;
    /** Whether the ducking key was read from the bus this block (the lamp after the duck bar). */
    std::function<bool()> duckKey;
};

/** One module card of an editor's table. */
struct CardDef
{
    int row = 1;
    juce::String title;
    juce::Colour colour;
    juce::String onParamID {};
    std::vector<ParamDef> knobs {};
    juce::String choiceParamID {};
};

/** Help texts by parameter ID or "#" + card title. */
using HelpTexts = std::map<juce::String, const char*>;

/** Base sizes every editor shares. */
namespace frameSize
{
inline constexpr int superEasyWidth = 1356;
inline constexpr int superEasyHeight = 468;
inline constexpr int deepRowHeight = 143;
inline constexpr float minScale = 0.6f;
inline constexpr float maxScale = 2.2f;
} // namespace frameSize

/** The level meter in a canvas of W x H (base coordinates). */
juce::Rectangle<int> meterArea (int canvasWidth, int canvasHeight);
/** The gain-reduction bar under the meter. */
juce::Rectangle<int> gateBarArea (int canvasWidth, int canvasHeight);
/** The input status text: under the header switches, from the leftmost to the rightmost. */
juce::Rectangle<int> inputStatusArea (juce::Rectangle<int> leftmostSwitch, juce::Rectangle<int> rightmostSwitch);

/** The shape all seven editors share: a fixed layout at a base size on a canvas that is scaled
    as a whole, a header with logo, caption, input status, meter, bar, four switches and two
    lamps, and below it up to three rows of cards or the Super Easy view. A plug-in's editor
    passes its values to the constructor, adds its cards with addModule and then calls
    finishFrame with its tables. */
class EditorFrame : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    EditorFrame (FrameProcessor& processor, EditorFrameDef def, EditorSuppliers suppliers);
    ~EditorFrame() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    /** 24 Hz: input status and the bar under the meter. */
    void timerCallback() override;

    void paintHeader (juce::Graphics&);
    void layoutContent();
    void updateSize();
    void setView (bool superEasy);
    Module* addModule (int row, juce::String title, juce::Colour colour, juce::StringRef onParamID,
                       std::vector<ParamDef> knobs, juce::StringRef choiceParamID);
    /** A plug-in's own header switch bound to a switch parameter, placed left of BYPASS (the next
        one left of that); width in base units. */
    juce::ToggleButton& addHeaderSwitch (juce::String text, juce::Colour accent, juce::StringRef paramID, int width);

    // Read by tests and by the plug-ins' own additions.
    FrameProcessor& getFrameProcessor() noexcept { return frameProcessor; }
    const EditorFrameDef& getFrameDef() const noexcept { return def; }
    /** A plug-in whose caption follows its state (the Overhead's role) sets it here; repaints. */
    void setCaption (const juce::String& caption);
    Kangas& getKangas() noexcept { return kangas; }
    VuMeter& getMeter() noexcept { return meter; }
    const ModuleRow& getRow (int row) const noexcept;
    juce::ToggleButton& getBypassButton() noexcept { return bypassButton; }
    juce::ToggleButton& getDeepButton() noexcept { return deepButton; }
    juce::ToggleButton& getOutButton() noexcept { return outButton; }
    juce::ToggleButton& getSuperEasyButton() noexcept { return superEasyButton; }
    /** The plug-in's own header switches, in the order added. */
    juce::ToggleButton& getHeaderSwitch (int index) noexcept { return extraSwitches[(size_t) index]->button; }
    easy::Nakyma* getNakyma() noexcept { return nakyma.get(); }
    SatelliteLamp& getSatelliteLamp() noexcept { return satelliteLamp; }
    SyncLamp& getSyncLamp() noexcept { return syncLamp; }
    Vaikutukset& getVaikutukset() noexcept { return vaikutukset; }
    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }
    int getInputStatus() const noexcept { return inputStatus; }
    float getShownGateReduction() const noexcept { return shownGateReduction; }
    float getShownDuckReduction() const noexcept { return shownDuckReduction; }
    bool getShownDuckKey() const noexcept { return shownDuckKey; }
    bool isSuperEasyView() const noexcept { return superEasyButton.getToggleState(); }

protected:
    /** The rest of the construction, once the plug-in has added its cards: influence table and
        help texts over the rows, the header switches, the Super Easy page with its extra cards,
        resizing, the saved view and the timer. */
    void finishFrame (std::vector<Vaikutus> influence, const HelpTexts& help, const easy::NakymaDef& page,
                      const std::vector<CardDef>& extraCards);

    /** The bar under the meter with its caption, in the canvas's base coordinates. The frame's
        own draws one reduction bar; a plug-in with more to show there draws its own. */
    virtual void paintBar (juce::Graphics& g, juce::Rectangle<float> bar);

private:
    juce::ValueTree& state() noexcept { return frameProcessor.apvts.state; }
    void outClicked();

    FrameProcessor& frameProcessor;
    EditorFrameDef def;
    const std::function<float()> barReduction;
    const std::function<float()> duckReduction;
    const std::function<bool()> duckKey;

    look::Modern look;
    Kangas kangas;
    juce::TooltipWindow tooltips { this, 600 };
    juce::ToggleButton bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    int baseWidth = 0, baseHeight = 0;
    float heldInputPeak = 0.0f;
    int inputHoldTicks = 0;
    int inputStatus = -1;
    VuMeter meter;
    ModuleRow row1, row2, row3;
    juce::ToggleButton deepButton, outButton, superEasyButton;
    std::unique_ptr<easy::Nakyma> nakyma;
    struct HeaderSwitch
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
        int width = 0;
    };
    std::vector<std::unique_ptr<HeaderSwitch>> extraSwitches;
    SatelliteLamp satelliteLamp;
    SyncLamp syncLamp;
    Vaikutukset vaikutukset;
    float shownGateReduction = 0.0f;
    float shownDuckReduction = 0.0f;
    bool shownDuckKey = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorFrame)
};
} // namespace ambrelo
