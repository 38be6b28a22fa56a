/*
 * Opens a VST3 bundle as a live plug-in and turns command-line texts into its parameters and
 * values. A caller loads the instance, sets its channel layout before preparing it, then finds a
 * parameter by key and converts a text to the 0 to 1 value that a host sets. Loading and layout
 * failures leave a message in error; failed lookups and conversions give just nullptr or false, so
 * the caller words that message.
 */
#include "PluginHost.h"

#include <cstdlib>

namespace ambrelo::host
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const std::string& bundlePath, double sampleRate,
                                                       int blockSize, std::string& error)
{
    // getChildFile returns an absolute path unchanged, so absolute paths work as well as relative
    // ones.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (bundlePath)));
    if (! bundle.exists())
    {
        error = "no such bundle: " + bundlePath;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundlePath;
        return nullptr;
    }

    juce::String why;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, why);
    if (instance == nullptr)
    {
        error = "cannot create plug-in from " + bundlePath + ": " + why.toStdString();
        return nullptr;
    }
    return instance;
}

bool setChannelLayout (juce::AudioPluginInstance& plugin, int inputs, int outputs, std::string& error)
{
    // A count other than 1 or 2 disables the bus. A direction in which the plug-in has no bus gets
    // no entry in the layout.
    auto setFor = [] (int n) {
        return n == 1 ? juce::AudioChannelSet::mono()
             : n == 2 ? juce::AudioChannelSet::stereo()
                      : juce::AudioChannelSet::disabled();
    };
    juce::AudioProcessor::BusesLayout layout;
    if (plugin.getBusCount (true) > 0)
        layout.inputBuses.add (setFor (inputs));
    if (plugin.getBusCount (false) > 0)
        layout.outputBuses.add (setFor (outputs));

    if (! plugin.setBusesLayout (layout))
    {
        error = "the plug-in refuses " + std::to_string (inputs) + " in, " + std::to_string (outputs) + " out";
        return false;
    }
    return true;
}

// The mask clears the sign bit, so the text is a non-negative decimal number: a hash of -1 gives
// 2147483647.
juce::String vst3IdFor (const juce::String& parameterId)
{
    // The wrapper's scheme for string parameter IDs (no VST2 compatibility mode).
    return juce::String ((juce::int32) (parameterId.hashCode() & 0x7fffffff));
}

// IDs are tried first, then indices, then names. A key of digits such as "3" may match an ID but
// never reaches the names, and an index out of range gives nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const std::string& key)
{
    const auto& params = plugin.getParameters();
    const juce::String k (key);

    const auto wanted = vst3IdFor (k);
    for (auto* p : params)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted || hosted->getParameterID() == k)
                return p;

    if (k.containsOnly ("0123456789") && k.isNotEmpty())
    {
        const int index = k.getIntValue();
        return juce::isPositiveAndBelow (index, params.size()) ? params[index] : nullptr;
    }

    juce::AudioProcessorParameter* byName = nullptr;
    for (auto* p : params)
        if (p->getName (1024) == k)
        {
            if (byName != nullptr)
                return nullptr; // ambiguous
            byName = p;
        }
    return byName;
}

bool normalisedValueFor (juce::AudioProcessorParameter& p, const std::string& text, float& normalised)
{
    const juce::String t = juce::String (text).trim();
    if (t.isEmpty())
        return false;

    // Choices and switches by their own texts.
    for (const auto& s : p.getAllValueStrings())
        if (s.equalsIgnoreCase (t))
        {
            // Choices are evenly spaced over 0 to 1: "Half" in "Off", "Half", "Full" has index 1
            // of 3, so 1 / 2 = 0.5. A single choice gives 0, which avoids dividing by zero.
            const int n = p.getAllValueStrings().size();
            normalised = n > 1 ? (float) p.getAllValueStrings().indexOf (s) / (float) (n - 1) : 0.0f;
            return true;
        }
    if (t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true"))
    {
        normalised = 1.0f;
        return true;
    }
    if (t.equalsIgnoreCase ("off") || t.equalsIgnoreCase ("false"))
    {
        normalised = 0.0f;
        return true;
    }

    // A number, in the parameter's units: the plug-in converts it.
    const auto number = t.upToFirstOccurrenceOf (" ", false, false);
    char* end = nullptr;
    const double v = std::strtod (number.toRawUTF8(), &end);
    if (end == number.toRawUTF8() || *end != 0 || ! std::isfinite (v))
    {
        // A hosted choice lists no texts: its own text is taken when the plug-in reads it back
        // as the same text ("Full" for a choice of "Off", "Half", "Full").
        const float asText = juce::jlimit (0.0f, 1.0f, p.getValueForText (t));
        if (! p.getText (asText, 64).trim().equalsIgnoreCase (t))
            return false;
        normalised = asText;
        return true;
    }

    // The unit has been cut off by now, so "-6 dB" is passed on as "-6". The clamp keeps the
    // result in the normalised range.
    normalised = juce::jlimit (0.0f, 1.0f, p.getValueForText (number));
    return true;
}
} // namespace ambrelo::host
