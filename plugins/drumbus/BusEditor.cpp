/*
 * Builds the Drum Bus editor on the shared frame and keeps its BD Thru indicator current. The
 * constructor adds the cards from busCards(), hooks the header and indicator painting into the
 * canvas, then hands the remaining tables to finishFrame. On each tick timerCallback copies the
 * tracker's atomics into shownBdThruState and shownResidualDb; painting reads only those copies,
 * so what is drawn is what the next tick compares against.
 */
#include "BusEditor.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

#include <cmath>

namespace
{
constexpr int margin = 18;

ambrelo::EditorSuppliers busSuppliers (BusProcessor& p)
{
    // The supplier holds a reference to the processor, so it must not be called after the
    // processor is gone.
    ambrelo::EditorSuppliers s;
    // The bar counts reduction below 0 dB; the Squash meter holds it as a positive figure.
    s.barReduction = [&p] { return -p.squash.grMeterDb.load (std::memory_order_relaxed); };
    return s;
}
} // namespace

BusEditor::BusEditor (BusProcessor& p) : EditorFrame (p, busFrameDef(), busSuppliers (p)), bus (p)
{
    for (const auto& c : busCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    getKangas().paintHook = [this] (juce::Graphics& g)
    {
        paintHeader (g);
        paintBdThru (g);
    };
    finishFrame (busVaikutukset(), busHelpTexts(), busNakymaDef(), busEasyCards());
}

BusEditor::~BusEditor() = default;

juce::Rectangle<int> BusEditor::bdThruArea (int w, int h)
{
    // At 1356 by 468, inner is 1320 and b is 694 after 626 is set aside on the right, so the box
    // starts at x 562, y 60. When b is under 150 the box is centred on that space and overhangs it
    // evenly.
    const int inner = juce::jmax (0, w - 2 * margin);
    const int hh = juce::jlimit (0, 106, h - 36);
    const int b = inner - juce::jmin (inner, 626);
    const int x = b >= 150 ? margin + b - 150 : margin + (b - 150) / 2;
    return { x, margin + (hh - 22) / 2, 150, 22 };
}

juce::String BusEditor::bdThruText (int state, float residualDb)
{
    if (state == 2)
        return "BD THRU " + juce::String (juce::roundToInt (-residualDb)) + " dB";
    return "BD THRU";
}

void BusEditor::paintBdThru (juce::Graphics& g)
{
    const auto area = bdThruArea (getKangas().getWidth(), getKangas().getHeight()).toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float s = juce::jmin (w, h);
    const auto lamp = shownBdThruState == 2   ? palette::green
                      : shownBdThruState == 1 ? palette::amber
                                              : palette::inkSoft.withAlpha (0.35f);
    g.setColour (lamp);
    g.fillEllipse (x + 0.28f * h, y + 0.28f * h, juce::jmax (0.0f, s - 0.56f * h), juce::jmax (0.0f, h - 0.56f * h));
    g.setColour (shownBdThruState > 0 ? palette::ink : palette::inkSoft);
    g.setFont (look::font (10.0f, true));
    g.drawText (bdThruText (shownBdThruState, shownResidualDb),
                juce::Rectangle<float> (x + s + 6.0f, y, juce::jmax (0.0f, w - s - 12.0f), h),
                juce::Justification::centredLeft, false);
}

void BusEditor::timerCallback()
{
    EditorFrame::timerCallback();
    bus.reportPendingLatency(); // also when the host automated BD Thru from its audio thread

    // With BD Thru at Off the indicator rests, even while the tracker still runs.
    const bool on = bus.params.bdThru->load (std::memory_order_relaxed) >= 1.0f;
    const int state = on ? bus.bdThru.state.load (std::memory_order_relaxed) : 0;
    const float residual = bus.bdThru.residualDb.load (std::memory_order_relaxed);
    // The residual is compared with the last drawn value, not the last tick's, so a slow drift
    // still adds up to a repaint once it passes half a dB.
    if (state != shownBdThruState || std::abs (residual - shownResidualDb) > 0.5f)
    {
        shownBdThruState = state;
        shownResidualDb = residual;
        getKangas().repaint (bdThruArea (getKangas().getWidth(), getKangas().getHeight()).expanded (4));
    }
}
