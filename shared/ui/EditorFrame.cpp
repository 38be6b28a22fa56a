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
constexpr int switchGap = 18;
constexpr int switchesRightOffset = 294; // the meter's width plus the space before it
constexpr int lampHeight = 22;
constexpr int rowHeight = 132;
constexpr int rowGap = 11;
constexpr int contentTop = 117;
constexpr int nakymaHeight = 275;
constexpr int inputHoldTicksFull = 72;   // 3 s at 24 Hz
const float inputLowBelow = std::pow (10.0f, -0.9f);   // -18 dBFS
const float inputHotAbove = std::pow (10.0f, -0.015f); // -0.3 dBFS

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
    const auto slot = area.removeFromRight (w);
    return slot.withSizeKeepingCentre (w, slot.getHeight());
}

juce::Rectangle<int> rightAlignedUnderHeader (int canvasWidth, int width)
{
    const auto w = juce::jmin (innerWidth (canvasWidth), width);
    return { canvasWidth - margin - w, 0, w, 0 };
}
} // namespace

juce::Rectangle<int> meterArea (int canvasWidth, int canvasHeight)
{
    const auto hh = headerHeight (canvasHeight);
    return rightAlignedUnderHeader (canvasWidth, meterWidth).withY (34).withHeight (juce::jmax (0, hh - 44));
}

juce::Rectangle<int> gateBarArea (int canvasWidth, int canvasHeight)
{
    const auto hh = headerHeight (canvasHeight);
    const auto h = juce::jmax (0, juce::jmin (hh - 32, 9));
    return rightAlignedUnderHeader (canvasWidth, meterWidth).withY (hh + 2 - h).withHeight (h);
}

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
        satelliteLamp.stopTimer();
        syncLamp.stopTimer();
    }
}

EditorFrame::~EditorFrame()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void EditorFrame::finishFrame (std::vector<Vaikutus> influence, const HelpTexts& help, const easy::NakymaDef& page,
                               const std::vector<CardDef>& extraCards)
{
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
    if (frameProcessor.apvts.getParameter ("bypass") != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            frameProcessor.apvts, "bypass", bypassButton);
    kangas.addAndMakeVisible (bypassButton);

    deepButton.setButtonText ("DEEP");
    deepButton.setTooltip ("Opens the fine controls.");
    deepButton.setColour (juce::TextButton::buttonOnColourId, palette::grey);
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
        applyHelpTooltips ({ &cards }, help);
        for (auto& c : cards)
            nakyma->addModule (std::move (c));
    }
    kangas.addChildComponent (*nakyma);

    superEasyButton.setButtonText ("SUPER EASY");
    superEasyButton.setTooltip ("Super Easy Mode: a few big knobs that move the right controls together. Same sound "
                                "engine, same settings - switch back to Normal any time.");
    superEasyButton.setColour (juce::TextButton::buttonOnColourId, palette::green);
    superEasyButton.onClick = [this] { setView (superEasyButton.getToggleState()); };
    kangas.addAndMakeVisible (superEasyButton);

    setResizable (true, true);
    setView (readSuperEasyView (state()));
    startTimerHz (24);
}

void EditorFrame::outClicked()
{
    const bool showOutput = outButton.getToggleState();
    outButton.setButtonText (showOutput ? "OUT" : "IN");
    meter.setSource (showOutput ? frameProcessor.outMeter.data() : frameProcessor.inMeter.data(), ! showOutput);
    meter.clear();
    meter.repaint();
}

const ModuleRow& EditorFrame::getRow (int row) const noexcept
{
    return row == 1 ? row1 : row == 2 ? row2 : row3;
}

Module* EditorFrame::addModule (int row, juce::String title, juce::Colour colour, juce::StringRef onParamID,
                                std::vector<ParamDef> knobs, juce::StringRef choiceParamID)
{
    auto m = std::make_unique<Module> (frameProcessor.apvts, std::move (title), colour, colour, onParamID, knobs,
                                       choiceParamID);
    auto* raw = m.get();
    kangas.addAndMakeVisible (*raw);
    (row == 1 ? row1 : row == 2 ? row2 : row3).push_back (std::move (m));
    return raw;
}

//==============================================================================
void EditorFrame::paint (juce::Graphics& g)
{
    // Seen only where the canvas does not cover yet, e.g. while the window is being resized.
    look::drawPanelBackground (g, getLocalBounds().toFloat());
}

void EditorFrame::resized()
{
    if (baseWidth <= 0)
        return;
    const auto scale = (float) getWidth() / (float) baseWidth;
    kangas.setTransform (juce::AffineTransform::scale (scale));
    kangas.setBounds (0, 0, baseWidth, baseHeight);

    const auto stored = (double) state().getProperty ("uiSkaala", 1.0);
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
    const int newWidth = superEasy ? frameSize::superEasyWidth : def.normalWidth;
    const int newHeight = superEasy ? frameSize::superEasyHeight
                                    : def.normalHeight + (deep ? frameSize::deepRowHeight : 0);

    // The scale stays as it is across view changes; only the first call takes the saved one.
    float scale = 1.0f;
    if (kangas.getWidth() <= 0 || getWidth() <= 0 || baseWidth <= 0)
        scale = readEditorScale (state());
    else
        scale = juce::jlimit (frameSize::minScale, frameSize::maxScale, (float) getWidth() / (float) baseWidth);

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
    setSize (juce::roundToInt ((float) newWidth * scale), juce::roundToInt ((float) newHeight * scale));
}

void EditorFrame::setView (bool superEasy)
{
    superEasyButton.setToggleState (superEasy, juce::dontSendNotification);
    if (superEasy)
        deepButton.setToggleState (false, juce::dontSendNotification);
    const bool deep = deepButton.getToggleState() && def.hasDeepRow;

    for (auto* row : { &row1, &row2 })
        for (auto& m : *row)
            m->setVisible (! superEasy);
    for (auto& m : row3)
        m->setVisible (! superEasy && deep);
    if (nakyma != nullptr)
        nakyma->setVisible (superEasy);

    auto& st = state();
    if (! (st.hasProperty ("uiNakyma") && readSuperEasyView (st) == superEasy))
        st.setProperty ("uiNakyma", superEasy ? 1 : 0, nullptr);

    updateSize();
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
        juce::Rectangle<int> area (margin, margin + (hh - switchHeight) / 2, juce::jmax (0, right - margin), switchHeight);
        outButton.setBounds (takeFromRight (area, 76));
        area.removeFromRight (switchGap);
        deepButton.setBounds (takeFromRight (area, 86));
        area.removeFromRight (switchGap);
        superEasyButton.setBounds (takeFromRight (area, 124));
        area.removeFromRight (switchGap);
        bypassButton.setBounds (takeFromRight (area, 82));
    }
    {
        juce::Rectangle<int> area (margin, (hh - lampHeight) / 2 - 11, juce::jmax (0, right - margin), lampHeight);
        satelliteLamp.setBounds (takeFromRight (area, 190));
        area.removeFromRight (8);
        syncLamp.setBounds (takeFromRight (area, 84));
    }

    const auto available = juce::jmax (0, h - 2 * margin);
    const auto top = margin + juce::jmin (available, contentTop);
    if (nakyma != nullptr)
        nakyma->setBounds (margin, top, inner, nakymaHeight);

    const auto bottom = margin + available;
    auto y = top;
    for (auto* row : { &row1, &row2, &row3 })
    {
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
    for (const juce::Component* c : { (const juce::Component*) &bypassButton, (const juce::Component*) &syncLamp })
        if (c->isVisible() && ! c->getBounds().isEmpty())
            titleWidth = juce::jmin (titleWidth, juce::jmax (0.0f, (float) c->getX() - 18.0f - 20.0f));
    look::drawHeaderTitle (g, juce::Rectangle<float> (20.0f, 31.0f, titleWidth, (float) juce::jmax (0, hh - 26)),
                           def.caption);

    g.setColour (palette::cardEdge.withAlpha (0.65f));
    g.drawHorizontalLine (hh + 23, (float) margin, (float) (w - margin));

    paintBar (g, gateBarArea (w, h).toFloat());

    const auto badgeHeight = juce::jmin (juce::jmax (0, h - 36), 40);
    const auto y0 = h - margin - badgeHeight;
    look::drawCreditBadge (g, juce::Rectangle<float> ((float) margin, (float) (y0 + 8), (float) inner,
                                                      (float) juce::jmax (0, badgeHeight - 8)));
}

void EditorFrame::timerCallback()
{
    const auto p = frameProcessor.inputPeak.exchange (0.0f);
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

    const int status = heldInputPeak <= 1e-4f ? -1
                     : heldInputPeak < inputLowBelow ? 0
                     : heldInputPeak > inputHotAbove ? 2
                                                     : 1;
    if (status != inputStatus)
    {
        inputStatus = status;
        kangas.repaint (inputStatusArea (bypassButton.getBounds(), outButton.getBounds()).expanded (6, 4));
    }

    const auto r = barReduction ? barReduction() : 0.0f;
    if (std::abs (r - shownGateReduction) > def.barStepDb)
    {
        shownGateReduction = r;
        // Wide enough to take the caption left of the bar along.
        kangas.repaint (gateBarArea (kangas.getWidth(), kangas.getHeight()).expanded (def.barRepaintMargin, 4));
    }
}
} // namespace ambrelo

namespace ambrelo
{
void EditorFrame::paintBar (juce::Graphics& g, juce::Rectangle<float> bar)
{
    g.setColour (palette::controlTrack);
    g.fillRoundedRectangle (bar, 3.5f);
    if (shownGateReduction < -0.05f)
    {
        const auto fill = juce::jmax (7.0f, bar.getWidth()
                                                * juce::jlimit (0.0f, 1.0f, -shownGateReduction / def.barFullScaleDb));
        g.setColour (def.barColour);
        g.fillRoundedRectangle (bar.withWidth (fill), 3.5f);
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
    if (caption == def.caption)
        return;
    def.caption = caption;
    kangas.repaint();
}
} // namespace ambrelo
