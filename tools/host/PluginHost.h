#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace ambrelo::host
{
/** Loads the first plug-in class of a VST3 bundle through JUCE's VST3 hosting, on the calling
    (message) thread. Returns nullptr with a one-line reason in error. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const std::string& bundlePath, double sampleRate,
                                                       int blockSize, std::string& error);

/** Asks for a main input and output of 1 or 2 channels each (0 inputs: no input bus). */
bool setChannelLayout (juce::AudioPluginInstance& plugin, int inputs, int outputs, std::string& error);

/** A parameter by its ID as the plug-in declares it ("gateThr"), by its index, or by a name that
    only one parameter has. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const std::string& key);

/** The normalised value for a value in the parameter's own units ("12.5", "-6 dB", "On");
    false when the text is not a number or a choice of the parameter. */
bool normalisedValueFor (juce::AudioProcessorParameter& p, const std::string& text, float& normalised);

/** The VST3 parameter ID the JUCE wrapper derives from a parameter ID string. */
juce::String vst3IdFor (const juce::String& parameterId);
} // namespace ambrelo::host
