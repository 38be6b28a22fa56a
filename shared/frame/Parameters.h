#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrelo
{
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** A float parameter with its unit label; the ID is also the automation name and the state key. */
void addFloatParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                    juce::NormalisableRange<float> range, float defaultValue, const juce::String& label);

void addBoolParam (ParameterLayout& layout, const juce::String& id, const juce::String& name, bool defaultValue);

void addChoiceParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                     const juce::StringArray& choices, int defaultIndex);
} // namespace ambrelo
