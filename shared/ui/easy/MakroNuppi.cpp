/*
 * Drives several linked parameters from one knob that runs from 0 to 1. Turning it goes through
 * valueChanged() to applyPosition(), which sends each link's target to the host; fitToParameters()
 * works the other way and finds the position that best matches the parameters' present values. The
 * dragging flag says whether a change gesture is already open, so begin and end calls stay paired.
 */
#include "ui/easy/MakroNuppi.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace easy
{
// With atZero 0.2, atMid 0.5 and atOne 0.9, x = 0.25 gives 0.35 and x = 0.75 gives 0.7. A switch
// follows x itself, or 1 - x when inverted.
float MakroLink::target (float x) const noexcept
{
    if (isSwitch)
        return inverted ? 1.0f - x : x;
    // Each half runs straight to the default at the middle, so the middle always restores defaults.
    return x < 0.5f ? atZero + (atMid - atZero) * 2.0f * x : atMid + (atOne - atMid) * 2.0f * (x - 0.5f);
}

MakroNuppi::MakroNuppi (juce::AudioProcessorValueTreeState& apvts, const Makro& def)
    : name (def.name), subtitle (def.subtitle)
{
    for (const auto& d : def.links)
    {
        auto* p = apvts.getParameter (d.paramID);
        // An ID this processor lacks is left out, and the other links still work.
        if (p == nullptr)
            continue;
        MakroLink link;
        link.param = p;
        link.isSwitch = d.isSwitch;
        link.inverted = d.inverted;
        if (! d.isSwitch)
        {
            // from and to are in the parameter's own units and are held to its range before
            // conversion; the default is already normalised. With from above to, the parameter
            // falls as the knob rises.
            const auto& range = p->getNormalisableRange();
            link.atZero = p->convertTo0to1 (juce::jlimit (range.start, range.end, d.from));
            link.atOne = p->convertTo0to1 (juce::jlimit (range.start, range.end, d.to));
            link.atMid = p->getDefaultValue();
        }
        links.push_back (link);
    }

    // Kept apart from links, so neither the fit nor the drag's gestures include them.
    for (const auto* id : { &def.onParamID, &def.onParamID2 })
        if (id->isNotEmpty())
            if (auto* p = apvts.getParameter (*id))
                switches.push_back (p);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setColour (juce::Slider::rotarySliderFillColourId, def.colour);
    // The slider covers its part of this component and gets the mouse events there; listening
    // brings its double-clicks to mouseDoubleClick().
    slider.addMouseListener (this, false);

    // One gesture spans the whole drag, so the host sees a single continuous move.
    slider.onDragStart = [this] {
        dragging = true;
        beginGestures();
    };
    slider.onValueChange = [this] { valueChanged(); };
    slider.onDragEnd = [this] {
        endGestures();
        dragging = false;
    };

    if (def.help.isNotEmpty())
    {
        setTooltip (def.help);
        slider.setTooltip (def.help);
    }
    addAndMakeVisible (slider);
    // Comes last because it needs the links and the slider's range.
    fitToParameters();
}

MakroNuppi::~MakroNuppi()
{
    // A host may close the editor in the middle of a drag; the mouse-up never comes, and a gesture
    // left open keeps the host's automation touching these parameters.
    if (dragging)
        endGestures();
    slider.removeMouseListener (this);
}

std::vector<juce::RangedAudioParameter*> MakroNuppi::linkedParameters() const
{
    std::vector<juce::RangedAudioParameter*> params;
    for (const auto& l : links)
        params.push_back (l.param);
    return params;
}

void MakroNuppi::beginGestures()
{
    for (auto& l : links)
        l.param->beginChangeGesture();
}

void MakroNuppi::endGestures()
{
    for (auto& l : links)
        l.param->endChangeGesture();
}

void MakroNuppi::valueChanged()
{
    // Turning a macro of a switched-off block would do nothing audible; switch it in first.
    for (auto* s : switches)
    {
        if (s->getValue() < 0.5f)
        {
            s->beginChangeGesture();
            s->setValueNotifyingHost (1.0f);
            s->endChangeGesture();
        }
    }

    const auto x = (float) slider.getValue();
    if (dragging)
    {
        applyPosition (x);
    }
    else
    {
        // No drag is holding a gesture open, so this change gets its own.
        beginGestures();
        applyPosition (x);
        endGestures();
    }
    repaint();
}

void MakroNuppi::applyPosition (float x)
{
    for (auto& l : links)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, l.target (x));
        // Parameters already in place are skipped, so the host is not told of changes that did not
        // happen.
        if (std::abs (t - l.param->getValue()) > 1e-6f)
            l.param->setValueNotifyingHost (t);
    }
}

void MakroNuppi::fitToParameters()
{
    // During a drag the knob leads, and a fit would pull it from under the hand. Without links
    // every position would match equally well.
    if (dragging || links.empty())
        return;

    float best = 0.5f;
    double bestError = 1e9;
    // Tries 201 positions, 0.005 apart, and keeps the smallest sum of squared differences. Two
    // links that both follow x, with values 0.4 and 0.6, settle at 0.5.
    for (int i = 0; i <= 200; ++i)
    {
        const auto c = (float) i / 200.0f;
        double error = 0.0;
        for (const auto& l : links)
        {
            const auto d = (double) l.target (c) - (double) l.param->getValue();
            error += d * d;
        }
        // Ties go to the position nearer the middle, so defaults sit exactly at 0.5.
        const bool better = error < bestError - 1e-9
                            || (std::abs (error - bestError) <= 1e-9 && std::abs (c - 0.5f) < std::abs (best - 0.5f));
        if (better)
        {
            best = c;
            bestError = error;
        }
    }

    if (std::abs (slider.getValue() - (double) best) > 1e-4)
    {
        // With a notification, valueChanged() would write the fitted targets back over the values
        // just read.
        slider.setValue (best, juce::dontSendNotification);
        repaint();
    }
}

void MakroNuppi::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double-clicks on the text below arrive here as well and must not reset anything.
    if (e.eventComponent != &slider)
        return;
    for (auto& l : links)
    {
        // The press may already have started a drag, whose gesture then covers these parameters
        // too.
        if (! dragging)
            l.param->beginChangeGesture();
        l.param->setValueNotifyingHost (l.param->getDefaultValue());
        if (! dragging)
            l.param->endChangeGesture();
    }
    // fitToParameters() does nothing while dragging is set, so it is lowered for the call. It must
    // be restored, or the destructor would not close a gesture that is still open.
    const auto wasDragging = dragging;
    dragging = false;
    fitToParameters();
    dragging = wasDragging;
}

void MakroNuppi::resized()
{
    const auto h = getHeight();
    // The text gets the lowest 50 pixels, but the knob keeps 40 as long as they exist: height 120
    // gives 70, 60 gives 40 and 30 gives 30.
    const auto band = juce::jmin (h, juce::jmax (40, h - 50));
    slider.setBounds (3, 2, juce::jmax (0, getWidth() - 6), juce::jmax (0, band - 4));
}

void MakroNuppi::paint (juce::Graphics& g)
{
    const auto h = getHeight();
    const auto w = (float) getWidth();
    // The same split as in resized(); change both together, or the number runs into the slider.
    auto y = juce::jmin (h, juce::jmax (40, h - 50));

    const auto valueBand = juce::jmin (h - y, 20);
    g.setColour (palette::ink);
    g.setFont (look::font (19.0f));
    // Shown as 0 to 10, so the middle, where the defaults sit, reads 5.
    g.drawText (juce::String (juce::roundToInt (slider.getValue() * 10.0)), juce::Rectangle<int> (0, y, getWidth(), valueBand),
                juce::Justification::centred, false);
    y += valueBand;

    const auto caption = name.toUpperCase();
    const auto f = look::font (9.5f);
    g.setFont (f);
    const auto tw = look::spacedTextWidth (f, caption, 1.6f);
    look::drawSpacedText (g, caption, { (w - tw) / 2.0f, (float) (y + 11) }, 1.6f);
    y += 14;

    g.setColour (palette::inkSoft);
    g.setFont (look::font (9.0f, false));
    // At height 120 this line starts at 70 + 20 + 14 = 104 and has its full 12 pixels; in a lower
    // component it shrinks to nothing.
    g.drawText (subtitle, juce::Rectangle<int> (0, y, getWidth(), juce::jmax (0, juce::jmin (h - y, 12))),
                juce::Justification::centred, false);
}
} // namespace easy
