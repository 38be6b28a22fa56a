#pragma once

#include "ui/easy/NakymaDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace easy
{
/** The dark screen of the Super Easy view: the logo glowing and pulsing with the output's
    transients, or, for a while after one of its items changes, that item's neon line with its
    state-shaped bump. */
class NeonRuutu : public juce::Component
{
public:
    struct Item
    {
        NeonItemDef def;
        juce::RangedAudioParameter* main = nullptr;
        juce::RangedAudioParameter* position = nullptr;
        juce::RangedAudioParameter* onSwitch = nullptr;
        float lastValue = 0.0f; ///< main + 3 x position, normalised, to notice changes
    };

    NeonRuutu (juce::AudioProcessorValueTreeState& apvts, const NakymaDef& def);

    /** One tick (30 Hz): notices changed items, eases the fade, follows the level's transients. */
    void update (float level);

    /** Shows every item driven by one of params for the next 54 ticks (a macro being dragged). */
    void showItemsOf (const std::vector<juce::RangedAudioParameter*>& params);

    const std::vector<Item>& getItems() const noexcept { return items; }
    int getActiveItem() const noexcept { return activeItem; }
    float getItemFade() const noexcept { return itemFade; }
    float getPulse() const noexcept { return pulse; }
    /** The bump's size for an item, 0..1, as drawn. */
    float intensityOf (const Item& item) const;

    void paint (juce::Graphics&) override;

private:
    void drawIdle (juce::Graphics&, juce::Rectangle<float> screen, juce::Rectangle<float> content, float alpha);
    void drawItem (juce::Graphics&, const Item&, juce::Rectangle<float> content, float alpha);

    juce::String title;
    std::vector<Item> items;
    juce::Image glowImage;
    int activeItem = -1;
    int glowTicks = 0;
    float itemFade = 0.0f;
    float pulse = 0.0f;
    float shownPulse = 0.0f;
    float levelAverage = 0.0f;
    bool changed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeonRuutu)
};

/** A neon tube: faint wide strokes under bright narrow ones and a near-white core. */
void drawNeonStroke (juce::Graphics&, const juce::Path&, juce::Colour colour, float alpha, float widthScale);
/** A soft elliptical glow fading out at radius rx (ry vertically). */
void drawRadialGlow (juce::Graphics&, juce::Point<float> centre, float rx, float ry, juce::Colour colour, float alpha);
} // namespace easy
