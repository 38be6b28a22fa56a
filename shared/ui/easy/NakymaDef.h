#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The Super Easy view: a neon screen, a few macro knobs and extra cards. Each plug-in describes
    its page with these plain records. */
namespace easy
{
/** One parameter a macro knob moves. from/to are in the parameter's own units at knob positions 0
    and 1 (the middle gives the default). isSwitch: the normalised value is the position itself. */
struct MakroLinkDef
{
    juce::String paramID;
    float from = 0.0f;
    float to = 1.0f;
    bool isSwitch = false;
    bool inverted = false;
};

/** One macro knob. */
struct Makro
{
    juce::String name;
    juce::String subtitle;
    juce::Colour colour;
    std::vector<MakroLinkDef> links;
    juce::String onParamID {}; ///< switched on whenever the knob moves
    juce::String help {};
    juce::String onParamID2 {};
};

/** One item of the neon screen: a line with a bump shaped like a state outline. */
struct NeonItemDef
{
    juce::String paramID;  ///< its magnitude sets the bump's size
    float gain = 1.0f;     ///< size scale; negative draws the lower edge below the line
    float base = 0.5f;     ///< horizontal place without a position parameter
    juce::String positionParamID {};
    float positionFrom = 0.0f;
    float positionTo = 1.0f;
    juce::String onParamID {}; ///< below 0.5 the item is drawn flat
    juce::String stateName {};
};

/** One plug-in's Super Easy page. */
struct NakymaDef
{
    std::vector<Makro> makros;
    std::vector<NeonItemDef> neonItems;
    juce::String title;
};
} // namespace easy
