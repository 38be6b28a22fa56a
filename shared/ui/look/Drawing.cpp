/*
 * Paints the shared look: letter-spaced text, shadows, cards, logos and decorative knob faces. The
 * drawing functions hold no state of their own; they work on the caller's Graphics and may leave
 * its colour, fill or font changed. The costly pictures, which are the paper grain and the two
 * logos, are made on first use and kept in function statics, so repaints only copy them. Logos
 * pass through fillImageSilhouette, which uses just their alpha and takes the colour from the
 * caller.
 */
#include "ui/look/Drawing.h"

#include "ui/Palette.h"
#include "ui/look/Logos.h"

namespace look
{
juce::Font font (float height, bool bold)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

// Uses the font already set on g, so set it first, and to the same font that was measured if the
// text is to be aligned. Glyphs are drawn at whole pixels, but x itself stays fractional, so the
// rounding does not add up along the line.
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Point<float> baselineStart, float extraSpacing)
{
    const auto f = g.getCurrentFont();
    auto x = baselineStart.x;
    const auto y = juce::roundToInt (baselineStart.y);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto ch = juce::String::charToString (*p);
        g.drawSingleLineText (ch, juce::roundToInt (x), y, juce::Justification::left);
        x += juce::GlyphArrangement::getStringWidth (f, ch) + extraSpacing;
    }
}

float spacedTextWidth (const juce::Font& f, const juce::String& text, float extraSpacing)
{
    float w = 0.0f;
    int n = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++n)
        w += juce::GlyphArrangement::getStringWidth (f, juce::String::charToString (*p)) + extraSpacing;
    // Spacing lies between glyphs only, so the one after the last is taken off: three glyphs 6
    // wide with a spacing of 2 measure 22.
    return n == 0 ? 0.0f : juce::jmax (0.0f, w - extraSpacing);
}

// Changes f and extraSpacing in place, and leaves both alone if the text fits. Take ten letters
// 130 wide at spacing 4: for a room of 112 the nine gaps each lose 2 and that is enough. For 85
// the spacing would go below 0, so it stops there; the text is still 94 wide and the font is
// narrowed by 85 / 94.
void fitSpacedText (juce::Font& f, float& extraSpacing, const juce::String& text, float maxWidth)
{
    const auto width = spacedTextWidth (f, text, extraSpacing);
    if (width <= maxWidth || text.isEmpty())
        return;
    const auto gaps = (float) juce::jmax (1, text.length() - 1);
    extraSpacing = juce::jmax (0.0f, extraSpacing - (width - maxWidth) / gaps);
    const auto closed = spacedTextWidth (f, text, extraSpacing);
    if (closed > maxWidth && closed > 0.0f)
        f = f.withHorizontalScale (f.getHorizontalScale() * juce::jmax (0.0f, maxWidth) / closed);
}

// Stacks faint rectangles that grow by 0.7 per side and sink by 0.34 with each layer. With seven
// layers the largest reaches 7.3 below the shape but only 2.5 above it, and where they overlap the
// black adds up to about 12 percent. Call it before filling the shape, which covers the middle.
void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> a, float cornerSize, int layers)
{
    g.setColour (juce::Colours::black.withAlpha (0.018f));
    for (int k = layers; k >= 1; --k)
    {
        const auto kf = (float) k;
        g.fillRoundedRectangle (a.getX() - 0.7f * kf,
                                a.getY() - 0.7f * kf + 0.34f * kf,
                                juce::jmax (0.0f, a.getWidth() + 1.4f * kf),
                                juce::jmax (0.0f, a.getHeight() + 1.4f * kf),
                                cornerSize + 0.5f * kf);
    }
}

// The clip stays on g after the return, so callers wrap this in a saved state.
void clipToRounded (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    juce::Path clip;
    clip.addRoundedRectangle (area, cornerSize);
    g.reduceClipRegion (clip);
}

void drawCardBody (juce::Graphics& g, juce::Rectangle<float> r)
{
    drawSoftShadow (g, r, 8.0f, 7);
    g.setColour (palette::card);
    g.fillRoundedRectangle (r, 8.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        clipToRounded (g, r, 8.0f);
        // The grain goes on after the body colour and inside the clip, so it tints the card
        // without spilling past its round corners.
        g.setTiledImageFill (paperTexture(), 0, 0, 0.7f);
        g.fillRect (r);
    }
    g.setColour (palette::cardEdge);
    g.drawRoundedRectangle (r.reduced (0.5f), 11.0f, 1.0f);
}

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (palette::paperLight, area.getCentreX(), area.getY(),
                                             palette::paperDark, area.getCentreX(), area.getBottom(), false));
    g.fillRect (area);
    // Even at full opacity the gradient shows through, because the texture is mostly transparent.
    g.setTiledImageFill (paperTexture(), 0, 0, 1.0f);
    g.fillRect (area);
}

// The image becomes a clip mask, so only its alpha counts and its own colours are ignored. It
// keeps its proportions and is centred in area. An invalid image draws nothing, so callers need
// not check for that.
void fillImageSilhouette (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour)
{
    if (! image.isValid() || area.isEmpty())
        return;
    juce::Graphics::ScopedSaveState state (g);
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (image.getBounds().toFloat(), area);
    g.reduceClipRegion (image, placement);
    g.setColour (colour);
    g.fillAll();
}

void drawHeaderTitle (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption)
{
    const auto& logo = headerLogo();
    if (logo.isValid())
    {
        const auto logoWidth = juce::jmin (area.getWidth(),
                                           (float) logo.getWidth() / (float) logo.getHeight() * area.getHeight());
        // This also cuts the logo's strip off area, so the measurements below refer to what is
        // left for the caption.
        fillImageSilhouette (g, logo, area.removeFromLeft (logoWidth), palette::ink);
    }

    const auto h = area.getHeight();
    const auto captionX = area.getX() + juce::jmin (area.getWidth(), 0.3f * h);
    // The caption follows the height only between about 53 and 82 pixels; below that it stays at 9
    // and above it at 14.
    const auto s = juce::jlimit (9.0f, 14.0f, 0.17f * h);
    const auto centreY = area.getCentreY();

    g.setColour (palette::ink.withAlpha (0.18f));
    g.fillRect (captionX - 0.15f * h, centreY - 0.28f * h, 1.0f, 0.56f * h);

    // A caption longer than the room up to the area's right edge closes its letter spacing, and
    // then narrows its letters, rather than running into what stands to its right.
    auto f = font (s);
    auto spacing = 0.66f * s;
    fitSpacedText (f, spacing, caption, area.getRight() - captionX);
    g.setFont (f);
    g.setColour (palette::inkSoft);
    drawSpacedText (g, caption, { captionX, centreY + 0.36f * s }, spacing);
}

namespace
{
// Decoded once from the PNG bytes that creditLogoData returns, whose block is static too.
const juce::Image& creditLogo()
{
    static const juce::Image image = [] {
        const auto& data = creditLogoData();
        return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    }();
    return image;
}
} // namespace

void drawCreditBadge (juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::String label ("DESIGN BY");
    const auto labelFont = font (7.0f);
    const auto tw = spacedTextWidth (labelFont, label, 1.6f);

    const auto& logo = creditLogo();
    // The fallback only reserves room for the logo's place when there is no valid image.
    const auto aspect = logo.isValid() ? (float) logo.getWidth() / (float) logo.getHeight() : 1.8f;
    const auto lw = 19.0f * aspect;

    // The 37 is 9 before the label, 9 up to the divider, 10 from there to the logo and 9 after it.
    // The badge is aligned to the right, so one wider than area sticks out on the left.
    const auto w = tw + lw + 37.0f;
    const auto x = area.getRight() - w;
    const auto y = area.getY() + (area.getHeight() - 27.0f) / 2.0f;
    const juce::Rectangle<float> badge (x, y, w, 27.0f);

    drawSoftShadow (g, badge, 5.0f, 4);
    g.setGradientFill (juce::ColourGradient (palette::badgeTop, x, y, palette::badgeBottom, x, y + 27.0f, false));
    g.fillRoundedRectangle (badge, 5.0f);

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.drawLine (x + 5.0f, y + 1.5f, x + w - 5.0f, y + 1.5f, 1.0f);

    g.setColour (palette::badgeEdge);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, 26.0f, 5.0f, 1.0f);

    g.setFont (labelFont);
    g.setColour (palette::flagRed);
    drawSpacedText (g, label, { x + 9.0f, y + 13.5f + 2.52f }, 1.6f);

    const auto dividerX = x + 9.0f + tw + 9.0f;
    g.setColour (palette::ink.withAlpha (0.14f));
    g.fillRect (dividerX, y + 6.0f, 1.0f, 15.0f);

    fillImageSilhouette (g, logo, { dividerX + 10.0f, y + 13.5f - 9.5f, lw, 19.0f }, palette::flagBlue);
}

// Offsets and sizes are fractions of the width in both directions, so area is expected to be
// square.
void drawStarfieldFace (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto w = area.getWidth();
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();

    g.setGradientFill (juce::ColourGradient (palette::spaceTop.brighter (0.22f), cx - 0.2f * w, cy - 0.24f * w,
                                             palette::spaceBottom, cx + 0.38f * w, cy + 0.42f * w, true));
    g.fillEllipse (area);

    // A fixed seed: every starfield knob shows the same sky on every repaint.
    juce::Random random (7);
    for (int i = 0; i < 26; ++i)
    {
        const auto angle = juce::MathConstants<float>::twoPi * random.nextFloat();
        // The square root spreads the stars evenly over the disc; without it they would crowd the
        // centre. The farthest big star lies 0.43 of the width out and its arms add 0.064, which
        // stays inside the radius of 0.5.
        const auto distance = std::sqrt (random.nextFloat()) * 0.43f * w;
        // One draw decides the class: about 12 percent big with a cross, 33 percent medium and the
        // rest small. Adding or reordering draws in this loop would change the whole sky.
        const auto v = random.nextFloat();
        const auto px = cx + distance * std::cos (angle);
        const auto py = cy + distance * std::sin (angle);
        const bool big = v < 0.12f;
        const auto size = big ? 0.056f * w : (v < 0.45f ? 0.034f * w : 0.022f * w);
        const auto alpha = big ? 0.98f : (v < 0.45f ? 0.86f : 0.58f);

        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (px - size / 2.0f, py - size / 2.0f, size, size);
        if (big)
        {
            const auto len = 2.3f * size;
            const auto thick = 0.22f * size;
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.fillRect (px - len / 2.0f, py - thick / 2.0f, len, thick);
            g.fillRect (px - thick / 2.0f, py - len / 2.0f, thick, len);
        }
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.2f), cx - 0.26f * w, cy - 0.44f * w,
                                             juce::Colours::transparentWhite, cx + 0.05f * w, cy + 0.12f * w, true));
    g.fillEllipse (area);
}

void drawFlagFace (juce::Graphics& g, juce::Rectangle<float> area, float alpha)
{
    // Thirteen equal stripes: the even ones are painted red over a white ground, giving seven red
    // and six white, and the canton covers the upper seven.
    const auto s = area.getHeight() / 13.0f;
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRect (area);
    g.setColour (palette::flagRed.withAlpha (alpha));
    for (int i = 0; i <= 12; i += 2)
        g.fillRect (area.getX(), area.getY() + (float) i * s, area.getWidth(), s);

    const auto cantonW = 0.42f * area.getWidth();
    const auto cantonH = 7.0f * s;
    g.setColour (palette::flagBlue.withAlpha (alpha));
    g.fillRect (area.getX(), area.getY(), cantonW, cantonH);

    const auto dot = juce::jmax (0.3f * s, 0.7f);
    g.setColour (juce::Colours::white.withAlpha (0.92f * alpha));
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 5; ++j)
        {
            auto dx = area.getX() + (0.13f + 0.185f * (float) j) * cantonW;
            if ((i & 1) != 0)
                dx += 0.092f * cantonW;
            const auto dy = area.getY() + (0.17f + 0.222f * (float) i) * cantonH;
            // Odd rows are shifted by about half a step, which puts their fifth dot at 0.962 of
            // the canton's width. In a 65 by 65 area the canton is 27.3 wide and a dot 1.5, so
            // that dot at 26.3 lies past the limit of 25.8 and is skipped.
            if (dx < area.getX() + cantonW - dot)
                g.fillEllipse (dx - dot / 2.0f, dy - dot / 2.0f, dot, dot);
        }
    }
}

// A 96 by 96 tile in which at most 2400 of 9216 pixels get a faint black or white, with an alpha
// of 0.028 to 0.058. Pixels are set independently, so repeated tiles show no seam. The order of
// the random draws is part of the pattern.
const juce::Image& paperTexture()
{
    static const juce::Image image = [] {
        juce::Image img (juce::Image::ARGB, 96, 96, true);
        // A fixed seed: the grain is the same in every editor and on every run.
        juce::Random random (20260910);
        for (int i = 0; i < 2400; ++i)
        {
            const bool dark = random.nextBool();
            const auto f = random.nextFloat();
            const auto colour = (dark ? juce::Colours::black : juce::Colours::white).withAlpha (0.028f + 0.03f * f);
            const auto row = random.nextInt (96);
            const auto column = random.nextInt (96);
            img.setPixelAt (column, row, colour);
        }
        return img;
    }();
    return image;
}

// Rendered once and then unchanged, which lets callers cache pictures derived from it by size
// alone.
const juce::Image& headerLogo()
{
    static const juce::Image image = renderHeaderLogo();
    return image;
}

// Encoded on the first call; the block stays alive afterwards, so pointers into it remain valid.
const juce::MemoryBlock& creditLogoData()
{
    static const juce::MemoryBlock data = [] {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (renderCreditLogo(), out);
        return out.getMemoryBlock();
    }();
    return data;
}
} // namespace look
