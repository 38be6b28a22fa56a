/*
 * Sets processor parameters by ID from plain values, one at a time or from a list, with both list
 * forms passing each pair in order to the single setter.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <utility>

namespace ambrelo::test
{
/** Sets a parameter to a value in its own units, as the host's automation does. */
inline void setPlain (juce::AudioProcessor& p, const juce::String& id, float plain)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == id)
        {
            // The host interface takes 0 to 1, so the plain value goes through the parameter's own
            // range first.
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
            return;
        }
    jassertfalse;
}

inline void setPlain (juce::AudioProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, v] : values)
        setPlain (p, id, v);
}

// A named array does not convert to an initializer_list, so tables declared as arrays need this
// overload.
template <size_t N>
void setPlain (juce::AudioProcessor& p, const std::pair<const char*, float> (&values)[N])
{
    for (const auto& [id, v] : values)
        setPlain (p, id, v);
}
} // namespace ambrelo::test
