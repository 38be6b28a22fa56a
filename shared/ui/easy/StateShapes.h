#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace easy
{
/** The outline of a state as (longitude, latitude) in degrees; a name selects one of six when its
    upper-case form contains FLORIDA, TEXAS, NEVADA, ARIZONA, KANSAS or MISSISSIPPI, else empty. */
const std::vector<juce::Point<float>>& statePolygon (const juce::String& name);

/** The outline, projected north up at its mean latitude, scaled to fit area keeping its shape. */
void stateOutlinePath (juce::Path& path, const juce::String& name, juce::Rectangle<float> area);

/** The outline's top and bottom edges at 97 places across its width (0..1, y downwards), and its
    height over its width. Empty for a name with no outline. */
struct StateProfile
{
    std::vector<float> lower, upper;
    float aspect = 0.0f;
};

/** Computed once per name and kept. */
const StateProfile& stateProfile (const juce::String& name);
} // namespace easy
