/*
 * Runs a plug-in editor whose content is laid out at a fixed base size on one canvas and scaled to
 * the window by a transform. The constructor hooks the canvas's painting and layout; rows and
 * header switches are added next, then finishFrame builds the remaining parts, applies the saved
 * view and starts the timer. setView decides what is visible and has updateSize set the base size
 * and the window limits, while resized derives the scale and stores it. The timer polls levels and
 * reductions and repaints just the areas that changed.
 */
#include "ui/EditorFrame.h"

#include "ui/EditorState.h"
#include "ui/ModuleRowLayout.h"
#include "ui/Palette.h"
#include "ui/look/Drawing.h"

#include <cmath>

namespace ambrelo
{
namespace
{
constexpr int margin = 18;
constexpr int meterWidth = 268;
constexpr int switchHeight = 24;
constexpr int switchesRightOffset = 294; // the meter's width plus the space before it
constexpr int lampHeight = 22;
constexpr int rowHeight = 132;
constexpr int rowGap = 11;
constexpr int contentTop = 117;
constexpr int nakymaHeight = 275;
constexpr int inputHoldTicksFull = 72;   // 3 s at 24 Hz
const float inputLowBelow = std::pow (10.0f, -0.9f);   // -18 dBFS
const float inputHotAbove = std::pow (10.0f, -0.015f); // -0.3 dBFS

// The full 106 needs a canvas at least 142 high; below that 36 pixels are kept back, so a height
// of 100 gives 64, and 36 or less gives 0.
int headerHeight (int canvasHeight)
{
    return juce::jlimit (0, 106, canvasHeight - 36);
}

int innerWidth (int canvasWidth)
{
    return juce::jmax (0, canvasWidth - 2 * margin);
}

/** A switch of width w at the right end of what is left of area; when the space runs out it is
    centred on the slot that remains. */
juce::Rectangle<int> takeFromRight (juce::Rectangle<int>& area, int w)
{
    // With 50 pixels left, a switch 76 wide keeps its width and reaches 13 pixels past the slot on
    // either side.
    const auto slot = area.removeFromRight (w);
    return slot.withSizeKeepingCentre (w, slot.getHeight());
}

// Sets only x and width; the callers put in y and height.
juce::Rectangle<int> rightAlignedUnderHeader (int canvasWidth, int width)
{
    const auto w = juce::jmin (innerWidth (canvasWidth), width);
    return { canvasWidth - margin - w, 0, w, 0 };
}
} // namespace

// A full header of 106 gives a meter from y 34 to 96, 62 high.
juce::Rectangle<int> meterArea (int canvasWidth, int canvasHeight)
{
    const auto hh = headerHeight (canvasHeight);
    return rightAlignedUnderHeader (canvasWidth, meterWidth).withY (34).withHeight (juce::jmax (0, hh - 44));
}

// The lower edge stays at hh + 2 whatever the height: a full header gives 9 pixels from 99 to 108,
// just under the meter.
juce::Rectangle<int> gateBarArea (int canvasWidth, int canvasHeight)
{
    const auto hh = headerHeight (canvasHeight);
    const auto h = juce::jmax (0, juce::jmin (hh - 32, 9));
    return rightAlignedUnderHeader (canvasWidth, meterWidth).withY (hh + 2 - h).withHeight (h);
}

// The strip spans both switches and starts 27 pixels below their top, which is 3 below a switch 24
// high. An empty rectangle is left out, as its position would otherwise stretch the strip.
juce::Rectangle<int> inputStatusArea (juce::Rectangle<int> leftmost, juce::Rectangle<int> rightmost)
{
    juce::Rectangle<int> r;
    if (leftmost.isEmpty())
        r = rightmost;
    else if (rightmost.isEmpty())
        r = leftmost;
    else
        r = leftmost.getUnion (rightmost);
    return r.translated (0, 27).withHeight (12);
}

//==============================================================================
EditorFrame::EditorFrame (FrameProcessor& p, EditorFrameDef frameDef, EditorSuppliers suppliers)
    : juce::AudioProcessorEditor (p),
      frameProcessor (p),
      def (std::move (frameDef)),
      barReduction (std::move (suppliers.barReduction)),
      duckReduction (std::move (suppliers.duckReduction)),
      duckKey (std::move (suppliers.duckKey)),
      meter (p.outMeter.data()),
      satelliteLamp (def.lampName, std::move (suppliers.satelliteSlot), std::move (suppliers.satelliteReader)),
      syncLamp (suppliers.syncState ? std::move (suppliers.syncState) : [] { return 0; },
                suppliers.syncPolarity ? std::move (suppliers.syncPolarity) : [] { return 1.0f; })
{
    setLookAndFeel (&look);
    // The panel covers every pixel, so nothing behind the editor needs painting first.
    setOpaque (true);
    addAndMakeVisible (kangas);
    kangas.paintHook = [this] (juce::Graphics& g) { paintHeader (g); };
    kangas.resizedHook = [this] { layoutContent(); };
    kangas.addAndMakeVisible (meter);
    if (def.hasLamps)
    {
        kangas.addAndMakeVisible (satelliteLamp);
        kangas.addAndMakeVisible (syncLamp);
    }
    else
    {
        // The lamps are members and exist even when they are not shown, so their timers are
        // stopped here.
        satelliteLamp.stopTimer();
        syncLamp.stopTimer();
    }
}

EditorFrame::~EditorFrame()
{
    // No tick may come once the members it reads begin to go.
    stopTimer();
    // The component must let go of look before that member is destroyed.
    setLookAndFeel (nullptr);
}

void EditorFrame::finishFrame (std::vector<Vaikutus> influence, const HelpTexts& help, const easy::NakymaDef& page,
                               const std::vector<CardDef>& extraCards)
{
    // The rows have to be filled before this point, as the tooltips are set on the modules found
    // in them now.
    vaikutukset.asenna ({ &row1, &row2, &row3 }, std::move (influence));
    applyHelpTooltips ({ &row1, &row2, &row3 }, help);

    outButton.setButtonText ("OUT");
    outButton.setTooltip ("Meter source. OUT shows the output, IN the input with the target bracket for the loudest hits.");
    outButton.setToggleState (true, juce::dontSendNotification);
    outButton.setColour (juce::TextButton::buttonOnColourId, palette::blue);
    outButton.onClick = [this] { outClicked(); };
    kangas.addAndMakeVisible (outButton);

    bypassButton.setButtonText ("BYPASS");
    bypassButton.setColour (juce::TextButton::buttonOnColourId, palette::red);
    bypassButton.setTooltip ("Bypasses the whole plugin with its latency kept, so the track stays in time. "
                             "The host bypass uses this too.");
    // The attachment binds to an existing parameter, so it is made only when there is one.
    if (frameProcessor.apvts.getParameter ("bypass") != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            frameProcessor.apvts, "bypass", bypassButton);
    kangas.addAndMakeVisible (bypassButton);

    deepButton.setButtonText ("DEEP");
    deepButton.setTooltip ("Opens the fine controls.");
    deepButton.setColour (juce::TextButton::buttonOnColourId, palette::grey);
    // Pressing DEEP also leaves the easy view. setView reads the DEEP toggle itself, so the same
    // call opens and closes the row.
    deepButton.onClick = [this] { setView (false); };
    if (def.hasDeepRow)
        kangas.addAndMakeVisible (deepButton);

    nakyma = std::make_unique<easy::Nakyma> (frameProcessor.apvts, page);
    nakyma->levelSupplier = [this] { return juce::jmax (meter.getLevel (0), meter.getLevel (1)); };
    {
        ModuleRow cards;
        for (const auto& c : extraCards)
            cards.push_back (std::make_unique<Module> (frameProcessor.apvts, c.title, c.colour, c.colour, c.onParamID,
                                                       c.knobs, c.choiceParamID));
        // These cards belong to none of the three rows, so the call above does not reach them;
        // they get their tooltips before they move into nakyma.
        applyHelpTooltips ({ &cards }, help);
        for (auto& c : cards)
            nakyma->addModule (std::move (c));
    }
    // Added without being shown: setView decides whether it is visible.
    kangas.addChildComponent (*nakyma);

    superEasyButton.setButtonText ("SUPER EASY");
    superEasyButton.setTooltip ("Super Easy Mode: a few big knobs that move the right controls together. Same sound "
                                "engine, same settings - switch back to Normal any time.");
    superEasyButton.setColour (juce::TextButton::buttonOnColourId, palette::green);
    superEasyButton.onClick = [this] { setView (superEasyButton.getToggleState()); };
    kangas.addAndMakeVisible (superEasyButton);

    setResizable (true, true);
    // Needs nakyma, the rows and the switches in place, since it sets their visibility, the first
    // window size and the layout. The timer starts after it, when all that a tick repaints has its
    // bounds.
    setView (readSuperEasyView (state()));
    startTimerHz (24);
}

void EditorFrame::outClicked()
{
    const bool showOutput = outButton.getToggleState();
    outButton.setButtonText (showOutput ? "OUT" : "IN");
    // The flag is true for IN, the source whose view has the target bracket.
    meter.setSource (showOutput ? frameProcessor.outMeter.data() : frameProcessor.inMeter.data(), ! showOutput);
    meter.clear();
    meter.repaint();
}

// Rows count from 1; any number other than 1 or 2 means row3, the same rule as in addModule.
const ModuleRow& EditorFrame::getRow (int row) const noexcept
{
    return row == 1 ? row1 : row == 2 ? row2 : row3;
}

Module* EditorFrame::addModule (int row, juce::String title, juce::Colour colour, juce::StringRef onParamID,
                                std::vector<ParamDef> knobs, juce::StringRef choiceParamID)
{
    auto m = std::make_unique<Module> (frameProcessor.apvts, std::move (title), colour, colour, onParamID, knobs,
                                       choiceParamID);
    // The row owns the module. The pointer stays good when the row grows, because the vector then
    // moves the unique_ptr and not the module itself.
    auto* raw = m.get();
    kangas.addAndMakeVisible (*raw);
    (row == 1 ? row1 : row == 2 ? row2 : row3).push_back (std::move (m));
    return raw;
}

juce::ToggleButton& EditorFrame::addHeaderSwitch (juce::String text, juce::Colour accent, juce::StringRef paramID,
                                                  int width)
{
    // Held by unique_ptr so that the reference returned below, and the attachment's link to the
    // button, survive a growing extraSwitches.
    auto sw = std::make_unique<HeaderSwitch>();
    sw->button.setButtonText (std::move (text));
    sw->button.setColour (juce::TextButton::buttonOnColourId, accent);
    sw->width = width;
    if (frameProcessor.apvts.getParameter (paramID) != nullptr)
        sw->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            frameProcessor.apvts, juce::String (paramID), sw->button);
    kangas.addAndMakeVisible (sw->button);
    extraSwitches.push_back (std::move (sw));
    return extraSwitches.back()->button;
}

//==============================================================================
void EditorFrame::paint (juce::Graphics& g)
{
    // Seen only where the canvas does not cover yet, e.g. while the window is being resized.
    look::drawPanelBackground (g, getLocalBounds().toFloat());
}

void EditorFrame::resized()
{
    // Without a base size there is no scale to work out, and dividing by it would put a useless
    // value over the stored one.
    if (baseWidth <= 0)
        return;
    // The width alone gives the scale, since the constrainer holds the aspect ratio: a base of
    // 1000 in a window of 1250 gives 1.25.
    const auto scale = (float) getWidth() / (float) baseWidth;
    kangas.setTransform (juce::AffineTransform::scale (scale));
    // The canvas keeps its base size and only the transform enlarges it, so layoutContent works
    // with the same numbers at every window size.
    kangas.setBounds (0, 0, baseWidth, baseHeight);

    const auto stored = (double) state().getProperty ("uiSkaala", 1.0);
    // Window sizes are whole pixels, which at a base width of 1000 can shift the scale by 0.0005.
    // The threshold keeps such rounding from altering the saved state.
    if (std::abs (stored - (double) scale) > 0.001)
        state().setProperty ("uiSkaala", scale, nullptr);
}

void EditorFrame::parentHierarchyChanged()
{
    // Every editor draws with the software renderer, so it looks the same in every host.
    if (auto* peer = getPeer())
        if (peer->getCurrentRenderingEngine() != 0)
            peer->setCurrentRenderingEngine (0);
}

void EditorFrame::updateSize()
{
    const bool superEasy = superEasyButton.getToggleState();
    const bool deep = deepButton.getToggleState() && def.hasDeepRow;
    // The easy view has one fixed size; the height of the DEEP row is added only in the normal
    // view.
    const int newWidth = superEasy ? frameSize::superEasyWidth : def.normalWidth;
    const int newHeight = superEasy ? frameSize::superEasyHeight
                                    : def.normalHeight + (deep ? frameSize::deepRowHeight : 0);

    // The scale stays as it is across view changes; only the first call takes the saved one.
    float scale = 1.0f;
    if (kangas.getWidth() <= 0 || getWidth() <= 0 || baseWidth <= 0)
        scale = readEditorScale (state());
    else
        scale = juce::jlimit (frameSize::minScale, frameSize::maxScale, (float) getWidth() / (float) baseWidth);

    // Replaced only after the scale was taken from the old base: a window of 1200 over a base of
    // 1000 gives 1.2, so a new base of 800 makes the window 960 wide.
    baseWidth = newWidth;
    baseHeight = newHeight;

    // Set on the constrainer itself: setResizeLimits would first squeeze the old size into the
    // new limits and store a scale that was never asked for.
    if (auto* c = getConstrainer())
    {
        c->setSizeLimits (juce::roundToInt (frameSize::minScale * (float) newWidth),
                          juce::roundToInt (frameSize::minScale * (float) newHeight),
                          juce::roundToInt (frameSize::maxScale * (float) newWidth),
                          juce::roundToInt (frameSize::maxScale * (float) newHeight));
        c->setFixedAspectRatio ((double) newWidth / (double) newHeight);
    }
    // A change of size calls resized at once, so base size and limits have to be set before this.
    setSize (juce::roundToInt ((float) newWidth * scale), juce::roundToInt ((float) newHeight * scale));
}

void EditorFrame::setView (bool superEasy)
{
    superEasyButton.setToggleState (superEasy, juce::dontSendNotification);
    // DEEP goes out on entering the easy view, so a return to normal starts with that row closed.
    if (superEasy)
        deepButton.setToggleState (false, juce::dontSendNotification);
    const bool deep = deepButton.getToggleState() && def.hasDeepRow;

    // With a DEEP row, the last row in use is it.
    const int rows = juce::jlimit (1, 3, def.rowCount);
    int index = 0;
    for (auto* row : { &row1, &row2, &row3 })
    {
        ++index;
        // With hasDeepRow and a rowCount of 3, rows 1 and 2 show and row 3 waits for DEEP. With a
        // rowCount of 2, row 2 is the one that waits and row 3 stays hidden.
        const bool isDeepRow = def.hasDeepRow && index == rows;
        for (auto& m : *row)
            m->setVisible (! superEasy && index <= rows && (deep || ! isDeepRow));
    }
    if (nakyma != nullptr)
        nakyma->setVisible (superEasy);

    auto& st = state();
    // Writes only when the property is missing or reads as the other view, so opening an editor on
    // a saved state leaves this property untouched.
    if (! (st.hasProperty ("uiNakyma") && readSuperEasyView (st) == superEasy))
        st.setProperty ("uiNakyma", superEasy ? 1 : 0, nullptr);

    updateSize();
    // setSize calls resized only when the size really changes, and the canvas's hook likewise
    // depends on a new canvas size. These two calls bring scale and layout up to date in every
    // case, for instance when only the visibility changed.
    resized();
    layoutContent();
    kangas.repaint();
}

//==============================================================================
void EditorFrame::layoutContent()
{
    const auto w = kangas.getWidth(), h = kangas.getHeight();
    const auto hh = headerHeight (h);
    const auto inner = innerWidth (w);

    meter.setBounds (meterArea (w, h));

    // The switches and lamps stand in the space left of the meter, right-aligned.
    const auto right = margin + inner - juce::jmin (inner, switchesRightOffset);
    {
        // On a canvas 1000 wide, right is 688 and the meter starts at 714, which leaves 26 pixels
        // between. Places are taken from the right, so the order of the calls below is the order
        // on screen read from right to left.
        juce::Rectangle<int> area (margin, margin + (hh - switchHeight) / 2, juce::jmax (0, right - margin), switchHeight);
        const int gap = def.switchGap;
        outButton.setBounds (takeFromRight (area, 76));
        area.removeFromRight (gap);
        if (def.hasDeepRow) // without a DEEP row its switch takes no place
        {
            deepButton.setBounds (takeFromRight (area, 86));
            area.removeFromRight (gap);
        }
        superEasyButton.setBounds (takeFromRight (area, 124));
        area.removeFromRight (gap);
        bypassButton.setBounds (takeFromRight (area, 82));
        // The first switch added stands next to BYPASS, later ones further left.
        for (auto& sw : extraSwitches)
        {
            area.removeFromRight (gap);
            sw->button.setBounds (takeFromRight (area, sw->width));
        }
    }
    {
        // With the full header the lamps take y 31 to 53, above the switches at 59 to 83.
        juce::Rectangle<int> area (margin, (hh - lampHeight) / 2 - 11, juce::jmax (0, right - margin), lampHeight);
        satelliteLamp.setBounds (takeFromRight (area, 190));
        area.removeFromRight (8);
        syncLamp.setBounds (takeFromRight (area, 84));
    }

    const auto available = juce::jmax (0, h - 2 * margin);
    const auto top = margin + juce::jmin (available, contentTop);
    // The page takes the place of rows 1 and 2: 132 + 11 + 132 = 275. Its top, 135 on a canvas of
    // sufficient height, lies 6 below the header line at 129.
    if (nakyma != nullptr)
        nakyma->setBounds (margin, top, inner, nakymaHeight);

    const auto bottom = margin + available;
    auto y = top;
    const int rows = juce::jlimit (1, 3, def.rowCount);
    int index = 0;
    for (auto* row : { &row1, &row2, &row3 })
    {
        if (++index > rows)
            break;
        // Gap and row height are both limited to what is left above bottom, so on a low canvas the
        // later rows shrink to nothing instead of running over the margin. With enough height the
        // rows start at 135, 278 and 421.
        if (row != &row1)
            y += juce::jmin (bottom - y, rowGap);
        const auto rh = juce::jmin (bottom - y, rowHeight);
        layoutModuleRow ({ margin, y, inner, rh }, *row);
        y += rh;
    }
}

void EditorFrame::paintHeader (juce::Graphics& g)
{
    const auto w = kangas.getWidth(), h = kangas.getHeight();
    const auto hh = headerHeight (h);
    const auto inner = innerWidth (w);

    look::drawPanelBackground (g, kangas.getLocalBounds().toFloat());

    // The status is -1 without input, which draws nothing; 0 to 2 index the texts and colours
    // below, so both lists must keep the order set in timerCallback.
    if (inputStatus >= 0)
    {
        static const char* const texts[] = { "IN LOW", "IN OK", "IN HOT" };
        const juce::Colour colours[] = { palette::amber, palette::green, palette::hot };
        g.setColour (colours[inputStatus]);
        g.setFont (look::font (8.0f));
        g.drawText (texts[inputStatus], inputStatusArea (bypassButton.getBounds(), outButton.getBounds()),
                    juce::Justification::centred, false);
    }

    // The caption ends short of the header's switches and lamps: a long caption on a narrow
    // editor would otherwise run under them.
    auto titleWidth = (float) juce::jmax (0, inner - 302);
    // The caption starts at x 20 and keeps 18 pixels clear of the component: a BYPASS at x 300
    // limits the width to 262, so the text ends at 282. Hidden or empty components set no limit,
    // and the smallest limit wins.
    const auto stopBefore = [&titleWidth] (const juce::Component& c)
    {
        if (c.isVisible() && ! c.getBounds().isEmpty())
            titleWidth = juce::jmin (titleWidth, juce::jmax (0.0f, (float) c.getX() - 18.0f - 20.0f));
    };
    // BYPASS and the sync lamp are the leftmost fixed parts of their lines, so the parts to the
    // right of them need no test. Extra switches lie further left still.
    stopBefore (bypassButton);
    stopBefore (syncLamp);
    for (const auto& sw : extraSwitches)
        stopBefore (sw->button);
    look::drawHeaderTitle (g, juce::Rectangle<float> (20.0f, 31.0f, titleWidth, (float) juce::jmax (0, hh - 26)),
                           def.caption);

    g.setColour (palette::cardEdge.withAlpha (0.65f));
    g.drawHorizontalLine (hh + 23, (float) margin, (float) (w - margin));

    paintBar (g, gateBarArea (w, h).toFloat());

    const auto badgeHeight = juce::jmin (juce::jmax (0, h - 36), 40);
    // At full size the badge fills the 32 pixels directly above the bottom margin.
    const auto y0 = h - margin - badgeHeight;
    look::drawCreditBadge (g, juce::Rectangle<float> ((float) margin, (float) (y0 + 8), (float) inner,
                                                      (float) juce::jmax (0, badgeHeight - 8)));
}

void EditorFrame::timerCallback()
{
    // The exchange leaves 0 behind, so a peak is taken by one tick only and the next tick starts
    // afresh.
    const auto p = frameProcessor.inputPeak.exchange (0.0f);
    // A peak as high as the held one or higher restarts the hold. Lower peaks count it down, and
    // once it has run out the held value follows the current peak, so a short hot hit stays
    // readable.
    if (p >= heldInputPeak)
    {
        heldInputPeak = p;
        inputHoldTicks = inputHoldTicksFull;
    }
    else
    {
        if (inputHoldTicks > 0)
            --inputHoldTicks;
        if (inputHoldTicks == 0)
            heldInputPeak = p;
    }

    // A held peak of 1e-4 (-80 dBFS) or less counts as no input. The thresholds are about 0.126
    // and 0.966, so 0.05 gives 0, 0.5 gives 1 and 0.98 gives 2.
    const int status = heldInputPeak <= 1e-4f ? -1
                     : heldInputPeak < inputLowBelow ? 0
                     : heldInputPeak > inputHotAbove ? 2
                                                     : 1;
    if (status != inputStatus)
    {
        inputStatus = status;
        // This must cover the strip where paintHeader draws the text, so both take it from the
        // same two buttons.
        kangas.repaint (inputStatusArea (bypassButton.getBounds(), outButton.getBounds()).expanded (6, 4));
    }

    // A supplier may be empty and must not be called then; its value rests at 0, or false for the
    // key.
    const auto r = barReduction ? barReduction() : 0.0f;
    const auto duck = duckReduction ? duckReduction() : 0.0f;
    const bool key = duckKey ? duckKey() : false;
    // Compared with the values last drawn, not last read: a slow drift adds up until it exceeds
    // barStepDb and is shown, while small flicker causes no repaint.
    if (std::abs (r - shownGateReduction) > def.barStepDb || std::abs (duck - shownDuckReduction) > def.barStepDb
        || key != shownDuckKey)
    {
        shownGateReduction = r;
        shownDuckReduction = duck;
        shownDuckKey = key;
        // Wide enough to take the caption left of the bar along.
        kangas.repaint (gateBarArea (kangas.getWidth(), kangas.getHeight()).expanded (def.barRepaintMargin, 4));
    }
}
} // namespace ambrelo

namespace ambrelo
{
void EditorFrame::paintBar (juce::Graphics& g, juce::Rectangle<float> fullBar)
{
    auto bar = fullBar;
    juce::Rectangle<float> duckBar;
    if (duckReduction)
    {
        // Split: the block's own bar, a gap of 6, the duck's bar and 12 pixels for the key lamp.
        const auto v = fullBar.getWidth();
        // A full width of 268 gives a first bar of 131 and, from 137 on, a duck bar of 268 - 131 -
        // 6 - 12 = 119. The key lamp then takes 260 to 266, inside the full width.
        const auto wG = juce::jmin (v, v / 2.0f - 3.0f);
        const auto wD = juce::jmax (v - wG - 6.0f - 12.0f, 0.0f);
        bar = fullBar.withWidth (juce::jmax (0.0f, wG));
        duckBar = { fullBar.getX() + wG + juce::jmin (v - wG, 6.0f), fullBar.getY(), wD, fullBar.getHeight() };
    }
    const auto fillBar = [&g] (juce::Rectangle<float> r, float reductionDb, float fullScaleDb, juce::Colour colour)
    {
        g.setColour (palette::controlTrack);
        g.fillRoundedRectangle (r, 3.5f);
        if (reductionDb > 0.05f)
        {
            // The fill is at least 7 wide, twice the corner radius, so its rounded ends stay whole
            // even for a small reduction. Reductions above the full scale stop at the bar's end.
            const auto fill = juce::jmax (7.0f, r.getWidth() * juce::jlimit (0.0f, 1.0f, reductionDb / fullScaleDb));
            g.setColour (colour);
            g.fillRoundedRectangle (r.withWidth (fill), 3.5f);
        }
    };
    // barReduction reports a reduction as a negative number and duckReduction as a positive one,
    // so only this value changes sign: -6 with a full scale of 24 fills a quarter.
    fillBar (bar, -shownGateReduction, def.barFullScaleDb, def.barColour);
    if (duckReduction)
    {
        // 12 dB of ducking fill the duck's bar.
        fillBar (duckBar, shownDuckReduction, 12.0f, palette::violet);
        g.setColour (shownDuckKey ? palette::green : palette::inkSoft.withAlpha (0.35f));
        g.fillEllipse (duckBar.getRight() + 4.0f, duckBar.getCentreY() - 3.0f, 6.0f, 6.0f);
    }
    g.setColour (palette::inkSoft);
    g.setFont (look::font (8.0f));
    const auto captionWidth = (float) def.barCaptionWidth;
    g.drawText (def.barCaption,
                juce::Rectangle<float> (bar.getX() - captionWidth - 6.0f, bar.getY(), captionWidth, bar.getHeight()),
                juce::Justification::centredRight, false);
}

void EditorFrame::setCaption (const juce::String& caption)
{
    // An unchanged caption costs no repaint, so repeated calls with the same text are cheap.
    if (caption == def.caption)
        return;
    def.caption = caption;
    kangas.repaint();
}
} // namespace ambrelo
