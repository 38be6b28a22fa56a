#pragma once

#include "ui/ChoiceRow.h"
#include "ui/ParamDef.h"
#include "ui/ParamKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace ambrelo
{
/** A titled card grouping one processing block's knobs, optionally a choice row and an "IN" switch
    bound to the block's on/off parameter, with the influence glow drawn around it. */
class Module : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** An empty onParamID gives no IN switch, an empty choiceParamID no choice row. */
    Module (juce::AudioProcessorValueTreeState& apvts, juce::String title, juce::Colour accent, juce::Colour knobColour,
            juce::StringRef onParamID, const std::vector<ParamDef>& knobs, juce::StringRef choiceParamID);
    ~Module() override;

    /** The card's share of a row. */
    float preferredWeight() const;
    /** Added to the card's share of its row (a plug-in's wide chooser, say); 0 unless set. */
    float extraWeight = 0.0f;
    /** The narrowest width that shows the whole title beside the IN switch. */
    int minimumWidth() const;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getOnParamID() const noexcept { return onParamID; }
    const juce::String& getChoiceParamID() const noexcept { return choiceParamID; }
    juce::Colour getAccent() const noexcept { return accent; }
    const std::vector<std::unique_ptr<ParamKnob>>& getKnobs() const noexcept { return knobs; }
    ChoiceRow* getChoiceRow() const noexcept { return choice.get(); }
    juce::ToggleButton* getInSwitch() const noexcept { return inSwitch.get(); }

    bool isGlowing() const noexcept { return glowOn; }
    juce::Colour getGlowColour() const noexcept { return glowColour; }
    void setGlow (bool on, juce::Colour colour) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title, onParamID, choiceParamID;
    juce::Colour accent;
    juce::Colour glowColour;
    bool glowOn = false;
    std::vector<std::unique_ptr<ParamKnob>> knobs;
    std::unique_ptr<ChoiceRow> choice;
    std::unique_ptr<juce::ToggleButton> inSwitch;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> inAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Module)
};

/** One row of cards, as the editors hold them. */
using ModuleRow = std::vector<std::unique_ptr<Module>>;
} // namespace ambrelo
