/*
 * Builds each logo as one vector path, a mark with a word beside it, and rasterises it into a
 * transparent image whose alpha channel carries the shape. The coordinates in the two render
 * functions matter only relative to one another, because renderSilhouette scales the joined path
 * to its canvas.
 */
#include "ui/look/Logos.h"

namespace look
{
namespace
{
// Rendered well above the largest drawn size (2.2 x), so the silhouettes stay crisp when scaled down.
juce::Path textPath (const juce::String& text, float height, float x, float baseline)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (juce::FontOptions (height, juce::Font::bold)), text, x, baseline);
    juce::Path p;
    glyphs.createPath (p);
    return p;
}

/** An umbrella canopy over a short handle: the mark in front of the word. */
juce::Path umbrellaMark (juce::Rectangle<float> box)
{
    juce::Path p;
    const auto cx = box.getCentreX();
    const auto w = box.getWidth();
    const auto top = box.getY();
    const auto rimY = top + 0.5f * box.getHeight();

    juce::Path canopy;
    canopy.startNewSubPath (box.getX(), rimY);
    canopy.quadraticTo (box.getX() + 0.02f * w, top, cx, top);
    canopy.quadraticTo (box.getRight() - 0.02f * w, top, box.getRight(), rimY);
    // Scalloped rim: three shallow bites out of the canopy's lower edge.
    const auto bite = w / 3.0f;
    // The canopy outline stands at its right end here, so the bites run right to left: for a box
    // 150 wide, 150 to 100, 100 to 50, then 50 to 0.
    for (int i = 2; i >= 0; --i)
    {
        const auto x0 = box.getX() + bite * (float) (i + 1);
        const auto x1 = box.getX() + bite * (float) i;
        canopy.quadraticTo ((x0 + x1) / 2.0f, rimY - 0.12f * box.getHeight(), x1, rimY);
    }
    canopy.closeSubPath();
    p.addPath (canopy);

    const auto stemW = 0.075f * w;
    // Starts inside the canopy so that the two overlap, and ends 0.32 of the height below the rim,
    // exactly where the hook's arc begins.
    p.addRoundedRectangle (cx - stemW / 2.0f, rimY - 0.1f * box.getHeight(), stemW, 0.42f * box.getHeight(), stemW / 2.0f);
    juce::Path hook;
    const auto hookR = 0.11f * w;
    const auto hookY = rimY + 0.32f * box.getHeight();
    // Angles run clockwise from the top, so this half circle goes from the stem at the right,
    // under the centre, to the left.
    hook.addCentredArc (cx - hookR, hookY, hookR, hookR, 0.0f,
                        juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi * 1.5f, true);
    juce::Path hookStroke;
    juce::PathStrokeType (stemW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (hookStroke, hook);
    p.addPath (hookStroke);
    return p;
}

juce::Image renderSilhouette (int width, int height, const juce::Path& shape)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    // Scales without distortion, and the 4 pixel margin keeps antialiased edges off the border.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (shape.getBounds(), image.getBounds().toFloat().reduced (4.0f));
    g.fillPath (shape, fit);
    return image;
}
} // namespace

juce::Image renderHeaderLogo()
{
    juce::Path shape = umbrellaMark ({ 0.0f, 0.0f, 150.0f, 150.0f });
    shape.addPath (textPath ("AMBRELO", 120.0f, 175.0f, 130.0f));
    return renderSilhouette (720, 180, shape);
}

juce::Image renderCreditLogo()
{
    // Five-pointed star beside the maker's initials.
    juce::Path shape;
    // The star's right tip reaches about x 96, clear of the letters at 108.
    shape.addStar ({ 50.0f, 52.0f }, 5, 19.0f, 48.0f, 0.0f);
    shape.addPath (textPath ("AB", 92.0f, 108.0f, 86.0f));
    return renderSilhouette (216, 120, shape);
}
} // namespace look
