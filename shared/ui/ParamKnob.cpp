/*
 * Shows one parameter as a rotary or linear slider, with its value and caption drawn beneath by
 * the knob itself. It also tells onInfluence when the user turns to the parameter, after a 350 ms
 * hover or at once on a press, and again when that ends. The timer, influenceOn and dragging work
 * together so that a start or an end is not reported twice in a row.
 */
#include "ui/ParamKnob.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace ambrelo
{
namespace
{
constexpr int sliderBandMax = 62;
}

ParamKnob::ParamKnob (juce::AudioProcessorValueTreeState& apvts, const ParamDef& def, juce::Colour accent)
    : label (def.label),
      paramID (def.id),
      isLinear (def.flags.contains ("flag")),
      isSlot (def.flags.contains ("slot"))
{
    // Hovering the slider counts as hovering the knob.
    slider.addMouseListener (this, false);
    // The whole flags text becomes one property name; the check is needed because an Identifier
    // must not be empty.
    if (def.flags.isNotEmpty())
        slider.getProperties().set (juce::Identifier (def.flags), true);

    if (isLinear)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
    }
    else
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    }
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    // The value text is drawn by the knob, not the slider.
    slider.onValueChange = [this] { repaint(); };

    if (apvts.getParameter (paramID) != nullptr)
    {
        slider.setDoubleClickReturnValue (true, 0.0);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramID, slider);
    }
    addAndMakeVisible (slider);
}

ParamKnob::~ParamKnob()
{
    attachment.reset();
    slider.removeMouseListener (this);
}

void ParamKnob::setHighlight (bool on, juce::Colour colour) noexcept
{
    highlighted = on;
    highlightColour = colour;
}

int ParamKnob::valueText()
{
    if (isSlot)
        return juce::roundToInt (slider.getValue());
    // The dial reads 0 to 10 whatever the parameter's range: 37 on a linear 0 to 100 range gives
    // 3.7, shown as 4.
    return juce::roundToInt (slider.valueToProportionOfLength (slider.getValue()) * 10.0);
}

void ParamKnob::resized()
{
    const auto w = getWidth();
    // At 100 x 105 the band is 62: a linear slider gets 86 x 59 at (7, 1), a rotary one 94 x 58 at
    // (3, 2).
    const auto band = juce::jmin (getHeight(), sliderBandMax);
    if (isLinear)
    {
        const auto sh = juce::jmax (0, juce::jmin (band - 2, 59));
        const auto sw = juce::jmax (0, juce::jmin (w - 14, 240));
        slider.setBounds ((w - sw) / 2, (band - sh) / 2, sw, sh);
    }
    else
    {
        slider.setBounds (3, 2, juce::jmax (0, w - 6), juce::jmax (0, band - 4));
    }
}

void ParamKnob::paint (juce::Graphics& g)
{
    const auto band = juce::jmin (getHeight(), sliderBandMax);
    const auto valueBand = juce::jmin (getHeight() - band, 16);

    g.setColour (palette::ink);
    g.setFont (look::font (15.5f));
    g.drawText (juce::String (valueText()), juce::Rectangle<int> (0, band, getWidth(), valueBand),
                juce::Justification::centred, false);

    const auto caption = label.toUpperCase();
    auto labelFont = look::font (8.0f);
    auto spacing = 1.4f;
    // A label wider than the knob (five knobs in a narrow card) closes up instead of being cut.
    look::fitSpacedText (labelFont, spacing, caption, (float) juce::jmax (0, getWidth() - 2));
    g.setFont (labelFont);
    g.setColour (palette::inkSoft);
    // Measured after the fit, which may have changed font and spacing; otherwise the caption would
    // sit off centre.
    const auto width = look::spacedTextWidth (labelFont, caption, spacing);
    look::drawSpacedText (g, caption, { ((float) getWidth() - width) / 2.0f, (float) (band + valueBand + 10) }, spacing);
}

void ParamKnob::report (bool on)
{
    influenceOn = on;
    if (onInfluence)
        onInfluence (paramID, on);
}

void ParamKnob::mouseEnter (const juce::MouseEvent&)
{
    startTimer (350);
}

void ParamKnob::timerCallback()
{
    // JUCE timers repeat, so this one is stopped to act as a single delay.
    stopTimer();
    if (isMouseOver (true) && ! influenceOn)
        report (true);
}

void ParamKnob::mouseDown (const juce::MouseEvent&)
{
    stopTimer();
    dragging = true;
    // No hover delay while adjusting: the user wants to see the targets at once.
    if (! influenceOn)
        report (true);
}

void ParamKnob::mouseExit (const juce::MouseEvent&)
{
    stopTimer();
    // A drag may leave the knob; the influence then stays on until mouseUp.
    if (! dragging && influenceOn)
        report (false);
}

void ParamKnob::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // Released over the knob, the influence stays on until the pointer leaves.
    if (! isMouseOver (true) && influenceOn)
        report (false);
}
} // namespace ambrelo
