/*
 * Draws a dark screen that cross-fades between a pulsing logo and the neon line of one item. The
 * constructor resolves parameter IDs to pointers, and update then polls them once per tick: a
 * changed value makes its item the active one and restarts a countdown that the fade follows. The
 * same call turns the level into a pulse and repaints only when something visible has moved. paint
 * reads that state and mixes drawIdle and drawItem by the fade. The parameter pointers are not
 * owned, so the parameter tree has to outlive this component.
 */
#include "ui/easy/NeonRuutu.h"

#include "ui/Palette.h"
#include "ui/easy/StateShapes.h"
#include "ui/look/Drawing.h"

namespace easy
{
namespace
{
const juce::Colour pink (0xFFFF4FB6);
// At 30 ticks a second this is 1.8 seconds, counted again from the latest change.
constexpr int itemTicks = 54;

float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

// Folds both values into one number so that update needs a single comparison. The on-switch is
// left out, so toggling it does not by itself bring an item up. A missing position counts as 0.
float combinedValue (const NeonRuutu::Item& item)
{
    return item.main->getValue() + 3.0f * (item.position != nullptr ? item.position->getValue() : 0.0f);
}
} // namespace

// The two tables are read in pairs, widest and faintest first, so the narrower strokes land on top
// and the light builds up towards the centre. k scales widths only.
void drawNeonStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float alpha, float k)
{
    static constexpr float widths[] = { 22.0f, 15.0f, 10.0f, 6.0f, 3.4f, 2.0f };
    static constexpr float alphas[] = { 0.035f, 0.055f, 0.09f, 0.16f, 0.42f, 0.95f };
    for (size_t i = 0; i < std::size (widths); ++i)
    {
        g.setColour (colour.withAlpha (clamp01 (alphas[i] * alpha)));
        g.strokePath (path, juce::PathStrokeType (widths[i] * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.72f).withAlpha (clamp01 (0.9f * alpha)));
    g.strokePath (path, juce::PathStrokeType (0.9f * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawRadialGlow (juce::Graphics& g, juce::Point<float> c, float rx, float ry, juce::Colour colour, float alpha)
{
    // Besides skipping an empty glow, this keeps the division by rx below valid.
    if (rx <= 0.0f || ry <= 0.0f)
        return;
    juce::ColourGradient grad (colour.withAlpha (clamp01 (alpha)), c, colour.withAlpha (0.0f), c.translated (rx, 0.0f), true);
    grad.addColour (0.45, colour.withAlpha (clamp01 (0.38f * alpha)));
    juce::Graphics::ScopedSaveState state (g);
    // The gradient is a circle of radius rx, squeezed vertically around c to make an ellipse: rx
    // 100 and ry 50 scale y by 0.5. The saved state undoes the transform for later drawing.
    g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, c.x, c.y));
    g.setGradientFill (grad);
    g.fillEllipse (c.x - rx, c.y - rx, 2.0f * rx, 2.0f * rx);
}

NeonRuutu::NeonRuutu (juce::AudioProcessorValueTreeState& apvts, const NakymaDef& def) : title (def.title)
{
    setOpaque (false);
    // Entries without a state name, a parameter ID or a matching parameter are dropped, so an
    // index into items need not match one into def.neonItems.
    for (const auto& d : def.neonItems)
    {
        if (d.stateName.isEmpty() || d.paramID.isEmpty())
            continue;
        Item item;
        item.def = d;
        item.main = apvts.getParameter (d.paramID);
        if (item.main == nullptr)
            continue;
        if (d.positionParamID.isNotEmpty())
            item.position = apvts.getParameter (d.positionParamID);
        if (d.onParamID.isNotEmpty())
            item.onSwitch = apvts.getParameter (d.onParamID);
        // Starting from the present value keeps the first update from taking the initial state for
        // a change.
        item.lastValue = combinedValue (item);
        items.push_back (std::move (item));
    }
    update (0.0f);
}

// Works even when a dragged knob leaves the values unchanged, because it does not look at
// lastValue. There is one active slot, so if several items match, the last one in the list takes
// it. The inner break only ends the search through params.
void NeonRuutu::showItemsOf (const std::vector<juce::RangedAudioParameter*>& params)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        for (auto* p : params)
        {
            if (p != nullptr && (p == items[i].main || p == items[i].position))
            {
                activeItem = (int) i;
                glowTicks = itemTicks;
                break;
            }
        }
    }
}

// Call at a steady rate: the countdown, the fade and the pulse are all measured in calls, not in
// time. If several items changed since the last call, the last of them becomes the active one.
void NeonRuutu::update (float level)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto v = combinedValue (items[i]);
        if (std::abs (v - items[i].lastValue) > 1e-5f)
        {
            items[i].lastValue = v;
            activeItem = (int) i;
            glowTicks = itemTicks;
            changed = true;
        }
    }

    if (glowTicks > 0)
        --glowTicks;
    // From 0 the fade runs 0.45, 0.70, 0.83 and snaps to 1 on the eighth tick; the way back from 1
    // takes 27 ticks. Without the snap it would only creep towards its target.
    const auto target = glowTicks > 0 ? 1.0f : 0.0f;
    const auto oldFade = itemFade;
    // Quick to show an item, slow to fade back to the logo.
    itemFade += (target - itemFade) * (target > itemFade ? 0.45f : 0.16f);
    if (std::abs (target - itemFade) < 0.01f)
        itemFade = target;

    // The average follows slowly, so a steady level gives (1 - 1.1) * 1.6, which clamps to 0,
    // while a jump stands out. With an average of 0.1 and a level of 0.5, the average becomes 0.14
    // and the result 1.1, clamped to 1. The threshold on level also avoids dividing by zero.
    levelAverage += (level - levelAverage) * 0.1f;
    const auto transient = level > 1e-4f ? clamp01 ((level - 1.1f * levelAverage) / level * 1.6f) : 0.0f;
    pulse = juce::jmax (0.86f * pulse, transient);
    if (pulse < 0.004f)
        pulse = 0.0f;

    // The pulse matters only while the logo can still be seen, and it is compared with the value
    // at the last pulse repaint, so small steps add up until they are worth one.
    bool dirty = changed || std::abs (itemFade - oldFade) > 1e-4f;
    if (itemFade < 0.99f && std::abs (pulse - shownPulse) > 0.012f)
    {
        shownPulse = pulse;
        dirty = true;
    }
    changed = false;
    if (dirty)
        repaint();
}

float NeonRuutu::intensityOf (const Item& item) const
{
    if (item.onSwitch != nullptr && item.onSwitch->getValue() < 0.5f)
        return 0.0f;
    // Measured in the parameter's own units against the end of its range farther from zero, so the
    // sign is lost. In a range of -24 to 24, a value of 12 with gain 1 gives 0.5 * 1.6 = 0.8.
    const auto& range = item.main->getNormalisableRange();
    const auto value = item.main->convertFrom0to1 (item.main->getValue());
    const auto span = juce::jmax (std::abs (range.start), std::abs (range.end), 1e-6f);
    return clamp01 (std::abs (value) / span * std::abs (item.def.gain) * 1.6f);
}

void NeonRuutu::paint (juce::Graphics& g)
{
    const auto s = getLocalBounds().toFloat().reduced (1.0f);
    look::drawSoftShadow (g, s, 8.0f, 7);
    g.setColour (palette::screen);
    g.fillRoundedRectangle (s, 8.0f);
    {
        // The scope ends the rounded clip before the border, which is then stroked over the
        // screen's edge.
        juce::Graphics::ScopedSaveState state (g);
        look::clipToRounded (g, s, 8.0f);

        const auto c = s.withTrimmedLeft (16.0f).withTrimmedRight (16.0f).withTrimmedTop (14.0f).withTrimmedBottom (14.0f);
        // Both parts are drawn during a cross-fade, with opacities that add up to 1; near either
        // end the invisible one is skipped.
        if (itemFade < 0.995f)
            drawIdle (g, s, c, 1.0f - itemFade);
        if (itemFade > 0.005f && activeItem >= 0 && activeItem < (int) items.size())
            drawItem (g, items[(size_t) activeItem], c, itemFade);

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), s.getX(), s.getY(),
                                                 juce::Colours::transparentWhite, s.getX(), s.getY() + 0.35f * s.getHeight(), false));
        g.fillRect (s);
    }
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (s.reduced (0.5f), 8.0f, 1.4f);
}

void NeonRuutu::drawIdle (juce::Graphics& g, juce::Rectangle<float> s, juce::Rectangle<float> c, float a)
{
    const auto& logo = look::headerLogo();
    if (logo.isValid())
    {
        const auto aspect = (float) logo.getWidth() / (float) logo.getHeight();
        auto lw = 0.84f * c.getWidth();
        auto lh = lw / aspect;
        if (lh > 0.5f * c.getHeight())
        {
            lh = 0.5f * c.getHeight();
            lw = lh * aspect;
        }
        const auto logoRect = juce::Rectangle<float> (lw, lh).withCentre ({ s.getCentreX(), s.getCentreY() - 8.0f });

        // The half-size copy has a 13-pixel margin, which becomes the 26 pixels of glowRect when
        // stretched. The 17-wide kernel reaches 8 pixels, so the blur fits inside it. The blur is
        // kept until the logo's drawn size changes, since the pulse alters only colour and
        // opacity.
        drawRadialGlow (g, logoRect.getCentre(), 0.78f * lw, 1.25f * lh, palette::neon, (0.1f + 0.2f * pulse) * a);

        // The blurred copy is made at half size; it only has to be soft.
        const auto gw = juce::roundToInt ((lw + 52.0f) / 2.0f), gh = juce::roundToInt ((lh + 52.0f) / 2.0f);
        if (! glowImage.isValid() || glowImage.getWidth() != gw || glowImage.getHeight() != gh)
        {
            glowImage = juce::Image (juce::Image::ARGB, juce::jmax (1, gw), juce::jmax (1, gh), true);
            {
                juce::Graphics ig (glowImage);
                look::fillImageSilhouette (ig, logo, { 13.0f, 13.0f, lw / 2.0f, lh / 2.0f }, juce::Colours::white);
            }
            juce::ImageConvolutionKernel kernel (17);
            kernel.createGaussianBlur (4.2f);
            kernel.applyToImage (glowImage, glowImage, glowImage.getBounds());
        }

        const auto b = (0.5f + 0.5f * pulse) * a;
        const auto glowRect = logoRect.expanded (26.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        for (const auto alpha : { clamp01 (0.85f * b), clamp01 (0.55f * b) })
        {
            // The final argument of drawImage fills the copy's alpha channel with the current
            // colour, so one white image serves for both passes.
            g.setColour (palette::neon.withAlpha (alpha));
            g.drawImage (glowImage, glowRect, juce::RectanglePlacement::stretchToFit, true);
        }

        look::fillImageSilhouette (g, logo, logoRect,
                                   palette::neon.interpolatedWith (juce::Colours::white, 0.45f + 0.3f * pulse).withMultipliedAlpha (a));
    }

    const auto caption = title.toUpperCase();
    const auto f = look::font (8.5f);
    g.setFont (f);
    g.setColour (palette::neon.withAlpha (clamp01 ((0.42f + 0.25f * pulse) * a)));
    const auto w = look::spacedTextWidth (f, caption, 2.4f);
    look::drawSpacedText (g, caption, { s.getCentreX() - w / 2.0f, c.getBottom() - 4.0f }, 2.4f);
}

void NeonRuutu::drawItem (juce::Graphics& g, const Item& item, juce::Rectangle<float> c, float a)
{
    const auto x = c.getX(), y = c.getY(), w = c.getWidth(), h = c.getHeight();
    const auto m = intensityOf (item);
    // The square root lifts small values: an intensity of 0.25 already draws the bump at half its
    // full width and height.
    const auto o = std::sqrt (m);
    const auto& profile = stateProfile (item.def.stateName);
    const bool above = item.def.gain > 0.0f;

    // v and u are the width and height of a full-size bump. With w = 266, h = 200 and an aspect of
    // 1, v starts near 176, u exceeds the limit of 112, and both become 112. The floor on the
    // aspect keeps the division finite.
    auto v = 0.66f * w;
    auto u = profile.aspect * v;
    if (u > 0.56f * h)
    {
        u = 0.56f * h;
        v = u / juce::jmax (profile.aspect, 0.05f);
    }
    const auto bw = v * o, bh = u * o;
    // The baseline is placed for the full-size bump, so the line stays put while the bump grows or
    // shrinks.
    const auto baseline = above ? y + 20.0f + u : y + 24.0f;

    const auto place = item.position != nullptr
                           ? item.def.positionFrom + (item.def.positionTo - item.def.positionFrom) * item.position->getValue()
                           : item.def.base;
    // The limits also use the full width, so a growing bump does not shift sideways. If the
    // content is too narrow for both, lo wins.
    const auto lo = x + v / 2.0f + 14.0f, hi = x + w - v / 2.0f - 14.0f;
    const auto cx = juce::jmax (lo, juce::jmin (hi, w * place + x));

    const auto& edge = above ? profile.upper : profile.lower;
    const bool bump = o > 0.02f && ! edge.empty();
    const auto left = cx - bw / 2.0f;
    // A bump above the line has its rectangle's bottom on the baseline, one below has its top
    // there. Edge values run from 0 at the top to 1 at the bottom in both cases.
    const juce::Rectangle<float> bumpRect (left, above ? baseline - bh : baseline, bw, bh);

    juce::Path line;
    line.startNewSubPath (x, baseline);
    if (bump)
    {
        line.lineTo (left, baseline);
        // The 97 samples span 0 to 96, so the last one lands exactly on the bump's right side.
        for (size_t i = 0; i < edge.size(); ++i)
            line.lineTo (left + bw * (float) i / 96.0f, bumpRect.getY() + bh * edge[i]);
        line.lineTo (left + bw, baseline);
    }
    line.lineTo (x + w, baseline);

    if (bump)
    {
        juce::Path outline;
        stateOutlinePath (outline, item.def.stateName, bumpRect);
        drawRadialGlow (g, bumpRect.getCentre(), juce::jmax (0.95f * bw, 30.0f), juce::jmax (0.85f * bh, 24.0f), pink,
                        (0.1f + 0.2f * m) * a);
        g.setColour (pink.withAlpha (clamp01 ((0.16f + 0.22f * m) * a)));
        g.fillPath (outline);
        drawNeonStroke (g, outline, pink, (0.45f + 0.55f * m) * a, 0.62f);
    }

    drawNeonStroke (g, line, palette::neon, a, 1.0f);

    const auto name = item.def.stateName.toUpperCase();
    const auto f = look::font (9.0f);
    g.setFont (f);
    g.setColour (pink.withAlpha (clamp01 ((0.55f + 0.45f * m) * a)));
    const auto tw = look::spacedTextWidth (f, name, 2.4f);
    // Centred under the bump but held inside the content, with the left edge winning if the name
    // is too wide.
    const auto tx = juce::jmax (c.getX(), juce::jmin (c.getRight() - tw, cx - tw / 2.0f));
    look::drawSpacedText (g, name, { tx, c.getBottom() - 4.0f }, 2.4f);
}
} // namespace easy
