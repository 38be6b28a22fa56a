#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace ambrelo
{
/** A row of connected buttons, one per choice of a choice parameter. */
class ChoiceRow : public juce::Component
{
public:
    ChoiceRow (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, juce::Colour accent);
    ~ChoiceRow() override;

    /** Lights button index and darkens the others, without notification. */
    void setSelectedIndex (int index);

    std::function<void (int index)> onChange;

    const std::vector<std::unique_ptr<juce::TextButton>>& getButtons() const noexcept { return buttons; }
    const juce::String& getName() const noexcept { return name; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String name;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceRow)
};
} // namespace ambrelo
