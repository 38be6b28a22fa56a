#pragma once

#include "dsp/IirPair.h"

namespace ambrelo
{
/** Two stereo biquads in series: a fourth-order filter per channel. */
struct IirCascade2
{
    /** The Q values that split a fourth-order Butterworth into two biquads. */
    static constexpr float butterworthQ0 = 0.5412f;
    static constexpr float butterworthQ1 = 1.3066f;

    std::array<IirPair, 2> sections;

    void reset() noexcept;
    void snapToZero() noexcept;

    float processSample (int channel, float x) noexcept
    {
        return sections[1].processSample (channel, sections[0].processSample (channel, x));
    }

    /** Fourth-order Butterworth designs in place (section 0 gets Q 0.5412, section 1 Q 1.3066). */
    void setButterworthLowPass (double sampleRate, float frequency) noexcept;
    void setButterworthHighPass (double sampleRate, float frequency) noexcept;

    double getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept;
};
} // namespace ambrelo
