#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ambrelo
{
/** The satellite canceller's "Listen" monitor: crossfades the output to the satellite signal
    ("Sat") or to the removed bleed ("Bleed") and back, with 12 ms linear ramps. */
struct SatListenMix
{
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sat;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bleed;

    /** Ramps of floor(0.012 sr) samples, both at 0. */
    void prepare (double sr) noexcept;
    /** Per chunk: listen is the "Listen" choice (0 "Off", 1 "Sat", 2 "Bleed"). */
    void setTargets (bool satOn, int listen) noexcept;

    /** Mixes n samples of up to numChannels channels of out in place; the satellite comes from
        its channel 0, the bleed estimate per channel. */
    void process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& satellite,
                  const juce::AudioBuffer<float>& estimate, int numChannels, int n) noexcept;
};
} // namespace ambrelo
