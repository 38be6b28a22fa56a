/*
 * Blends each output sample from the dry signal, the satellite's first channel and the bleed
 * estimate, using two ramped gains that setTargets aims and process advances.
 */
#include "dsp/SatListenMix.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void SatListenMix::prepare (double sr) noexcept
{
    // Rounded down to whole samples, so 44.1 kHz gives 529; a switch then fades over about 12 ms
    // instead of clicking.
    const int ramp = (int) std::floor (0.012 * sr);
    for (auto* s : { &sat, &bleed })
    {
        s->reset (ramp);
        s->setCurrentAndTargetValue (0.0f);
    }
}

void SatListenMix::setTargets (bool satOn, int listen) noexcept
{
    sat.setTargetValue (satOn && listen == 1 ? 1.0f : 0.0f);
    bleed.setTargetValue (satOn && listen == 2 ? 1.0f : 0.0f);
}

void SatListenMix::process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& satellite,
                            const juce::AudioBuffer<float>& estimate, int numChannels, int n) noexcept
{
    // A gain still at zero but about to rise counts as smoothing, so a fade-in is not skipped.
    const auto idle = [] (const auto& s) { return ! s.isSmoothing() && s.getCurrentValue() <= 0.0f; };
    if (idle (sat) && idle (bleed))
    {
        sat.skip (n);
        bleed.skip (n);
        return;
    }

    const int channels = std::min ({ numChannels, out.getNumChannels(), estimate.getNumChannels(), 2 });
    n = std::min ({ n, out.getNumSamples(), estimate.getNumSamples(), satellite.getNumSamples() });
    const float* sat0 = satellite.getReadPointer (0);
    for (int i = 0; i < n; ++i)
    {
        const float s = sat.getNextValue();
        const float b = bleed.getNextValue();
        // Halfway from satellite to bleed, s = b = 0.5 and no dry signal is left.
        const float dry = std::max (0.0f, 1.0f - s - b);
        for (int c = 0; c < channels; ++c)
        {
            float* x = out.getWritePointer (c);
            x[i] = b * estimate.getReadPointer (c)[i] + dry * x[i] + s * sat0[i];
        }
    }
}
} // namespace ambrelo
