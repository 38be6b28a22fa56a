/*
 * Runs two IirPair biquads as one fourth-order filter: both get the same cutoff but different Q
 * values, and state calls go to both.
 */
#include "dsp/IirCascade2.h"

namespace ambrelo
{
void IirCascade2::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}

void IirCascade2::snapToZero() noexcept
{
    for (auto& s : sections)
        s.snapToZero();
}

void IirCascade2::setButterworthLowPass (double sampleRate, float frequency) noexcept
{
    sections[0].setLowPass (sampleRate, frequency, butterworthQ0);
    sections[1].setLowPass (sampleRate, frequency, butterworthQ1);
}

void IirCascade2::setButterworthHighPass (double sampleRate, float frequency) noexcept
{
    sections[0].setHighPass (sampleRate, frequency, butterworthQ0);
    sections[1].setHighPass (sampleRate, frequency, butterworthQ1);
}

double IirCascade2::getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept
{
    // Magnitudes of filters in series multiply: at the Butterworth cutoff the sections give their
    // Q values, 0.5412 * 1.3066, about 0.707 or -3 dB.
    return sections[0].getMagnitudeForFrequency (frequency, sampleRate)
         * sections[1].getMagnitudeForFrequency (frequency, sampleRate);
}
} // namespace ambrelo
