#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The shared drawing of every Ambrelo editor: panels, header, badge, spaced captions and the
    special knob faces. Drawing only; the only state is the cached images below. */
namespace look
{
/** A font of the given pixel height, "Bold" or plain. */
juce::Font font (float height, bool bold = true);

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area);
void drawHeaderTitle (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption);
/** Draws the badge at the right end of area. */
void drawCreditBadge (juce::Graphics& g, juce::Rectangle<float> area);

/** Draws one character at a time with the current font and colour, extraSpacing between them. */
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Point<float> baselineStart, float extraSpacing);
/** The width drawSpacedText would use. */
float spacedTextWidth (const juce::Font& font, const juce::String& text, float extraSpacing);
/** Makes text fit maxWidth when it does not: first the spacing closes (down to 0), then the font
    is narrowed. Text that fits is left as it is. */
void fitSpacedText (juce::Font& font, float& extraSpacing, const juce::String& text, float maxWidth);

void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, int layers);
/** Reduces the clip to a rounded rectangle (callers save the state around it). */
void clipToRounded (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);
/** A paper card: soft shadow, card fill with the grain, and its border. */
void drawCardBody (juce::Graphics& g, juce::Rectangle<float> area);
void drawStarfieldFace (juce::Graphics& g, juce::Rectangle<float> area);
void drawFlagFace (juce::Graphics& g, juce::Rectangle<float> area, float alpha);

/** Fills the current clip with colour through an image's alpha channel, placed centred in area. */
void fillImageSilhouette (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour);

/** The grain tile of the panels and cards (96 x 96, generated once, the same on every run). */
const juce::Image& paperTexture();
/** The header logo; only its alpha channel is drawn. */
const juce::Image& headerLogo();
/** The credit logo as encoded image data; the badge decodes it once. */
const juce::MemoryBlock& creditLogoData();
} // namespace look
