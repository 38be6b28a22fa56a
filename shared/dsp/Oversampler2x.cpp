/*
 * Designs the two low-pass sections that the up and down banks share, so assigning through the
 * shared pointers in prepare redesigns both banks without replacing an object.
 */
#include "dsp/Oversampler2x.h"

#include "dsp/IirCascade2.h"

#include <algorithm>

namespace ambrelo
{
Oversampler2x::Oversampler2x()
{
    for (size_t k = 0; k < 2; ++k)
    {
        // Passes the signal unchanged (b0 and a0 are 1, the rest 0) until prepare designs the
        // filters.
        coefficients[k] = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        up[k].coefficients = coefficients[k];
        down[k].coefficients = coefficients[k];
    }
    reset();
}

float Oversampler2x::cutoff (double sampleRate) noexcept
{
    // At 48 kHz this is min (23040, 21600), so 21600 Hz.
    return (float) std::min (0.24 * 2.0 * sampleRate, 0.45 * sampleRate);
}

void Oversampler2x::prepare (double sampleRate) noexcept
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    const double rate = 2.0 * sampleRate;
    const float fc = cutoff (sampleRate);
    *coefficients[0] = Designs::makeLowPass (rate, fc, IirCascade2::butterworthQ0);
    *coefficients[1] = Designs::makeLowPass (rate, fc, IirCascade2::butterworthQ1);
    reset();
}

void Oversampler2x::reset() noexcept
{
    for (auto* bank : { &up, &down })
        for (auto& f : *bank)
            f.reset();
}

void Oversampler2x::snapToZero() noexcept
{
    for (auto* bank : { &up, &down })
        for (auto& f : *bank)
            f.snapToZero();
}
} // namespace ambrelo
