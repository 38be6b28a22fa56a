/*
 * Paints rotary sliders, linear sliders and toggle buttons from simple shapes, working out the
 * geometry afresh from the bounds and values of each call. Layers go on back to front, so the
 * order of the fills is the stacking order: track and value first, pointer or thumb last. The
 * component properties "nasa" and "flag" switch a slider to its picture face.
 */
#include "ui/look/Modern.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace look
{
namespace
{
bool hasFlag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// The rectangle is given relative to the pivot, with negative y pointing up at angle 0. It is
// rotated about the origin first and moved to (cx, cy) afterwards; the other order would swing it
// around the component's corner.
void fillRotated (juce::Graphics& g, float x, float y, float w, float h, float corner, float angle,
                  float cx, float cy)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    g.fillPath (p, juce::AffineTransform::rotation (angle).translated (cx, cy));
}
} // namespace

Modern::Modern()
{
    setColour (juce::Label::textColourId, palette::ink);
}

void Modern::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float startAngle, float endAngle, juce::Slider& slider)
{
    const auto size = (float) juce::jmin (width, height);
    const auto r = size / 2.0f - 2.0f;
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    // The knob's own colour, never one inherited from its card.
    const auto accent = slider.findColour (juce::Slider::rotarySliderFillColourId, false);
    const auto t = juce::jmax (3.0f, 0.075f * size);
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (palette::knobTrack);
    g.strokePath (track, stroke);

    // A bipolar knob's arc grows from its zero, so a cut and a boost read apart.
    auto arcStart = startAngle;
    // The slider's own mapping honours a skewed range. With a linear -12 to 12 the zero lies at
    // 0.5, so the arc starts in the middle of the sweep.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        arcStart = startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle);
    // Under about one degree nothing is drawn, since the rounded caps alone would leave a dot at
    // the rest position.
    if (std::abs (angle - arcStart) > 0.015f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (arcStart, angle), juce::jmax (arcStart, angle), true);
        g.setColour (accent.withAlpha (0.22f));
        g.strokePath (arc, juce::PathStrokeType (2.1f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent);
        g.strokePath (arc, stroke);
    }

    // The glow reaches 1.05 t inwards from r, which leaves half a stroke width between it and the
    // body.
    const auto kr = r - 1.55f * t;
    const auto d = 2.0f * kr;
    const juce::Rectangle<float> body (cx - kr, cy - kr, d, d);

    g.setColour (juce::Colours::black.withAlpha (0.16f));
    g.fillEllipse (body.getX() - 0.8f, body.getY() + 1.4f - 0.8f, d + 1.6f, d + 1.6f);

    if (hasFlag (slider, "nasa"))
    {
        drawStarfieldFace (g, body);
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.drawEllipse (body.reduced (0.6f), 1.0f);
        g.setColour (palette::ink);
        // This tick straddles the body's edge, from 0.9 t outside to 0.6 t inside; the white
        // pointer below lies wholly on the face.
        fillRotated (g, -1.3f, -kr - 0.9f * t, 2.6f, 1.5f * t, 1.3f, angle, cx, cy);
        g.setColour (juce::Colours::white.withAlpha (0.94f));
        fillRotated (g, -1.1f, -0.88f * kr, 2.2f, 0.36f * kr, 1.1f, angle, cx, cy);
        return;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFFDFAF1), cx, body.getY(),
                                             juce::Colour (0xFFDED5BF), cx, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha (slider.isMouseOverOrDragging() ? 0.4f : 0.26f));
    g.drawEllipse (body.reduced (0.6f), 1.2f);
    g.setColour (palette::ink);
    fillRotated (g, -1.55f, -0.88f * kr, 3.1f, 0.56f * kr, 1.55f, angle, cx, cy);
}

void Modern::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool flag = hasFlag (slider, "flag");
    const auto h = flag ? (float) height : juce::jmin ((float) height, 22.0f);
    const juce::Rectangle<float> track ((float) x, (float) y + ((float) height - h) / 2.0f, (float) width, h);
    const auto corner = flag ? 2.5f : 3.0f;
    const auto m = flag ? 7.0f : 6.0f;

    // sliderPos is a pixel position here, not a proportion. The thumb stays a pixel inside both
    // ends: with x 0, width 100 and m 6 its centre runs from 4 to 96. The inner jmax keeps the
    // upper limit from falling below the lower one on a very narrow slider.
    const auto thumbCentre = juce::jlimit ((float) x + m / 2.0f + 1.0f,
                                           juce::jmax ((float) x + m / 2.0f + 1.0f, (float) (x + width) - m / 2.0f - 1.0f),
                                           sliderPos);
    const auto filled = track.withWidth (thumbCentre - (float) x);

    {
        // The clip must end with this scope, because the thumb drawn later is taller than the
        // track.
        juce::Graphics::ScopedSaveState state (g);
        clipToRounded (g, track, corner);
        if (flag)
        {
            drawFlagFace (g, track, 0.24f);
            juce::Graphics::ScopedSaveState inner (g);
            juce::Path filledClip;
            filledClip.addRectangle (filled);
            g.reduceClipRegion (filledClip);
            // Drawn into the same rectangle as the pale pass so that the two line up; the clip
            // cuts this one off at the thumb's centre.
            drawFlagFace (g, track, 1.0f);
        }
        else
        {
            g.setColour (palette::controlTrack);
            g.fillRect (track);
            g.setColour (palette::ink.withAlpha (0.45f));
            g.fillRect (filled);
        }
    }

    g.setColour (juce::Colours::black.withAlpha (0.34f));
    g.drawRoundedRectangle (track.reduced (0.5f), corner, 1.2f);

    const auto a = h + (flag ? 10.0f : 7.0f);
    const auto thumbLeft = thumbCentre - m / 2.0f;
    const auto thumbTop = track.getCentreY() - a / 2.0f;
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (thumbLeft - 1.2f, thumbTop + 1.2f, m + 2.4f, a, 3.0f);
    g.setColour (palette::ink);
    g.fillRoundedRectangle (thumbLeft, thumbTop, m, a, 2.5f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRoundedRectangle (thumbLeft + 1.8f, thumbTop + 3.0f, m - 3.6f, a - 6.0f, 1.2f);
}

void Modern::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    // The on colour is looked up under TextButton's id, so that is the id to set on a toggle.
    const auto accent = button.findColour (juce::TextButton::buttonOnColourId);
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // The pill sits at the right end. Below 34 pixels it is centred and overhangs equally: width
    // 30 gives pillX -2.
    const auto pillX = w >= 34.0f ? w - 34.0f : (w - 34.0f) / 2.0f;
    const juce::Rectangle<float> pill (pillX, (h - 17.0f) / 2.0f, 34.0f, 17.0f);

    if (button.getButtonText().isNotEmpty() && w - 34.0f > 14.0f)
    {
        g.setFont (font (9.5f));
        g.setColour (on ? palette::ink : palette::inkSoft);
        drawSpacedText (g, button.getButtonText(), { 1.0f, h / 2.0f + 3.5f }, 1.3f);
    }

    g.setColour (palette::controlTrack);
    g.fillRoundedRectangle (pill, 8.5f);
    if (on)
    {
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle (pill, 8.5f);
    }

    g.setColour (juce::Colours::black.withAlpha (shouldDrawAsHighlighted ? 0.28f : 0.14f));
    g.drawRoundedRectangle (pill.reduced (0.5f), 8.5f, 1.0f);

    // 8.5 is half the pill's height, so the 12 pixel thumb shares the centre of the rounded end,
    // with 2.5 pixels around it.
    const auto thumbCx = on ? pill.getRight() - 8.5f : pill.getX() + 8.5f;
    const auto thumbCy = pill.getCentreY();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (thumbCx - 6.0f, thumbCy - 6.0f + 1.0f, 12.0f, 12.0f);
    g.setColour (on ? juce::Colours::white : juce::Colour (0xFF9AA1AA));
    g.fillEllipse (thumbCx - 6.0f, thumbCy - 6.0f, 12.0f, 12.0f);
}
} // namespace look
