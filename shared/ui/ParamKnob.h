#pragma once

#include "ui/ParamDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ambrelo
{
/** A knob (or the flag slider) bound to one parameter. Its value reads 0 to 10 along the slider's
    travel, a double-click returns it to its default, and hovering reports it to the influence table. */
class ParamKnob : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    ParamKnob (juce::AudioProcessorValueTreeState& apvts, const ParamDef& def, juce::Colour accent);
    ~ParamKnob() override;

    std::function<void (const juce::String& paramID, bool on)> onInfluence;

    const juce::String& getParamID() const noexcept { return paramID; }
    const juce::String& getLabel() const noexcept { return label; }
    bool isLinearKnob() const noexcept { return isLinear; }
    juce::Slider& getSlider() noexcept { return slider; }
    const juce::Slider& getSlider() const noexcept { return slider; }

    /** The number the knob shows under its slider. */
    int valueText();

    /** Influence lights set by another knob's hover; the card draws them. */
    bool isHighlighted() const noexcept { return highlighted; }
    juce::Colour getHighlightColour() const noexcept { return highlightColour; }
    void setHighlight (bool on, juce::Colour colour) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void report (bool on);

    juce::String label, paramID;
    bool isLinear = false, isSlot = false;
    bool dragging = false;
    bool influenceOn = false;
    bool highlighted = false;
    juce::Colour highlightColour;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};
} // namespace ambrelo
