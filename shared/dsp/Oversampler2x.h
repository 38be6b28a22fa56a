#pragma once

#include "dsp/IirSection.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace ambrelo
{
/** 2x oversampling around a memoryless shaper, one per channel: zero insertion with gain 2, two
    fourth-order Butterworth low-passes (up and down) at 0.45 times the base rate, and every
    second output sample kept. */
struct Oversampler2x
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Filter = IirSection;

    std::array<Filter, 2> up;
    std::array<Filter, 2> down;

    /** Sections 0 (Q 0.5412) and 1 (Q 1.3066), shared by the up and down filters. */
    std::array<Coefficients::Ptr, 2> coefficients;

    Oversampler2x();
    Oversampler2x (const Oversampler2x&) = delete;
    Oversampler2x& operator= (const Oversampler2x&) = delete;
    Oversampler2x (Oversampler2x&&) noexcept = default;
    Oversampler2x& operator= (Oversampler2x&&) noexcept = default;

    /** Designs the filters for the base rate (in place, allocation-free) and resets them. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToZero() noexcept;

    /** Every filter state is zero: a zero input then gives zeros to the shaper and, if the shaper
        maps them to zero, exactly zero out, with the state still at rest. */
    bool atRest() const noexcept
    {
        return up[0].atRest() && up[1].atRest() && down[0].atRest() && down[1].atRest();
    }

    /** The cut-off for a base rate: min(0.24 * 2 * sr, 0.45 * sr). */
    static float cutoff (double sampleRate) noexcept;

    /** One base-rate sample through shaper s (called twice, at the doubled rate). */
    template <typename Shaper>
    float process (float x, Shaper&& s) noexcept
    {
        const float u0 = up[1].processSample (up[0].processSample (2.0f * x));
        const float u1 = up[1].processSample (up[0].processSample (0.0f));
        down[1].processSample (down[0].processSample (s (u0)));
        const float y1 = down[1].processSample (down[0].processSample (s (u1)));
        if (std::isfinite (y1)) [[likely]]
            return y1;
        // A NaN or infinity anywhere in the four filters shows here: start clean.
        reset();
        return 0.0f;
    }
};
} // namespace ambrelo
