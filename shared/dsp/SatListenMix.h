/*
 * Weights the satellite's first channel, the bleed estimate and the existing output by two
 * smoothed gains, in place; at rest on zero the output stays untouched.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ambrelo
{
/** The satellite canceller's "Listen" monitor: crossfades the output towards the satellite
    ("Sat") or towards what was removed ("Bleed"). */
struct SatListenMix
{
    juce::SmoothedValue<float> sat, bleed;

    void process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& satellite,
                  const juce::AudioBuffer<float>& estimate, int numChannels, int n) noexcept
    {
        // The targets count too: at the start of a fade-in the current values are still zero.
        if (sat.getCurrentValue() == 0.0f && sat.getTargetValue() == 0.0f && bleed.getCurrentValue() == 0.0f
            && bleed.getTargetValue() == 0.0f)
        {
            sat.skip (n);
            bleed.skip (n);
            return;
        }
        const float* s0 = satellite.getReadPointer (0);
        for (int i = 0; i < n; ++i)
        {
            // Drawn once per sample, outside the channel loop, so that all channels share the same
            // gains and the ramp keeps its length.
            const float s = sat.getNextValue();
            const float b = bleed.getNextValue();
            const float dry = std::max (0.0f, 1.0f - s - b);
            for (int c = 0; c < numChannels; ++c)
                out.setSample (c, i, b * estimate.getSample (c, i) + dry * out.getSample (c, i) + s * s0[i]);
        }
    }
};
} // namespace ambrelo
