#pragma once

#include <juce_graphics/juce_graphics.h>

namespace look
{
/** Renders the header logo (an alpha silhouette; the drawing fills it in its own colour). */
juce::Image renderHeaderLogo();
/** Renders the credit logo of the badge, likewise a silhouette. */
juce::Image renderCreditLogo();
} // namespace look
