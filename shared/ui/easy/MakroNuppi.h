#pragma once

#include "ui/easy/NakymaDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace easy
{
/** The run-time form of a link: normalised values at knob positions 0, 0.5 and 1. */
struct MakroLink
{
    juce::RangedAudioParameter* param = nullptr;
    float atZero = 0.0f, atMid = 0.5f, atOne = 1.0f;
    bool isSwitch = false;
    bool inverted = false;

    /** The normalised value this link asks for at knob position x, before clamping. */
    float target (float x) const noexcept;
};

/** A big knob that moves several parameters along fixed curves through their defaults at the
    middle, and otherwise follows them: it re-fits its own position to their current values. */
class MakroNuppi : public juce::Component, public juce::SettableTooltipClient
{
public:
    MakroNuppi (juce::AudioProcessorValueTreeState& apvts, const Makro& def);
    ~MakroNuppi() override;

    /** Writes every linked parameter for knob position x (gestures are the caller's). */
    void applyPosition (float x);
    /** Sets the knob to the position that best matches the linked parameters, writing nothing. */
    void fitToParameters();

    juce::Slider& getSlider() noexcept { return slider; }
    bool isDragging() const noexcept { return dragging; }
    const std::vector<MakroLink>& getLinks() const noexcept { return links; }
    std::vector<juce::RangedAudioParameter*> linkedParameters() const;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void valueChanged();
    void beginGestures();
    void endGestures();

    juce::String name, subtitle;
    std::vector<MakroLink> links;
    std::vector<juce::RangedAudioParameter*> switches;
    juce::Slider slider;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MakroNuppi)
};
} // namespace easy
