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

/** Every switch off and every always-running stage at rest: the chain is a plain delay. */
inline constexpr std::pair<const char*, float> allModulesOff[] = {
    { "eqOn", 0 }, { "gateOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 },
    { "syncOn", 0 }, { "limOn", 0 }, { "texOn", 0 }, { "clickOn", 0 }, { "ameOn", 0 }, { "blast", 0 },
    { "bleed", 0 }, { "slam", 0 }, { "thump", 0 }, { "snareDuck", 0 }, { "input", 0 },
};

/** Every module on, and every stage audible. */
inline constexpr std::pair<const char*, float> allModulesOn[] = {
    { "eqOn", 1 }, { "gateOn", 1 }, { "dynOn", 1 }, { "transOn", 1 }, { "revOn", 1 }, { "satOn", 1 },
    { "syncOn", 1 }, { "limOn", 1 }, { "texOn", 1 }, { "clickOn", 1 }, { "ameOn", 1 }, { "blast", 1 },
    { "revVolume", 50 }, { "revGate", 120 }, { "thump", 6 }, { "sub", 3 }, { "knock", 40 }, { "snareDuck", 6 },
    { "mix", 80 }, { "satListen", 0 },
};

template <size_t N>
void setPlain (juce::AudioProcessor& p, const std::pair<const char*, float> (&values)[N])
{
    for (const auto& [id, v] : values)
        setPlain (p, id, v);
}
} // namespace ambrelo::test
