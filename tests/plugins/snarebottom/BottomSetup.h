#pragma once

#include "BottomProcessor.h"
#include "support/ParameterSetup.h"
#include "support/Timeline.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace ambrelo::test
{
/** Every switch off and the polarity as it comes: the chain is the cut high-pass and delays. */
inline constexpr std::pair<const char*, float> bottomModulesOff[] = {
    { "eqOn", 0 }, { "tubeOn", 0 }, { "gateOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "satOn", 0 },
    { "syncOn", 0 }, { "limOn", 0 }, { "ohOn", 0 }, { "airOn", 0 }, { "honkOn", 0 }, { "polarity", 0 },
    { "input", 0 },
};

/** Every module on, and every stage audible. */
inline constexpr std::pair<const char*, float> bottomModulesOn[] = {
    { "eqOn", 1 }, { "tubeOn", 1 }, { "gateOn", 1 }, { "dynOn", 1 }, { "transOn", 1 }, { "satOn", 1 },
    { "syncOn", 1 }, { "limOn", 1 }, { "ohOn", 1 }, { "airOn", 1 }, { "honkOn", 1 }, { "polarity", 1 },
    { "sizzle", 40 }, { "tube", 50 }, { "mix", 80 }, { "satListen", 0 },
};


/** Plays a mono track through a processor (both sides of a stereo bus) in host blocks; returns
    the left output. */
inline std::vector<float> playThrough (juce::AudioProcessor& p, const std::vector<float>& track, int block = 512)
{
    std::vector<float> out (track.size());
    juce::MidiBuffer midi;
    for (int pos = 0; pos < (int) track.size(); pos += block)
    {
        const int len = std::min (block, (int) track.size() - pos);
        juce::AudioBuffer<float> b (2, len);
        b.copyFrom (0, 0, track.data() + pos, len);
        b.copyFrom (1, 0, track.data() + pos, len);
        p.processBlock (b, midi);
        std::copy_n (b.getReadPointer (0), len, out.begin() + pos);
    }
    return out;
}
} // namespace ambrelo::test
