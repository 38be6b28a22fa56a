#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace look
{
/** The look every Ambrelo editor installs on itself: cream knobs with a coloured value arc,
    pill switches, the flat track slider and the starfield and flag faces. */
class Modern : public juce::LookAndFeel_V4
{
public:
    Modern();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawAsHighlighted,
                           bool shouldDrawAsDown) override;
};
} // namespace look
