#pragma once

#include <juce_dsp/juce_dsp.h>

namespace ambrelo
{
/** One biquad running over the raw coefficients of a JUCE coefficient object: the transposed
    direct form II of juce::dsp::IIR::Filter<float>, inline and fixed at order two, where JUCE's
    filter is an out-of-line call that re-checks the order on every sample. The first state adds
    the older state before it takes the feedback off, (b1 x + s2) - a1 y where JUCE computes
    (b1 x - a1 y) + s2: the same value to the rounding, with one addition fewer between one
    output and the next, which is what bounds a run of filters in time. Every form of the
    filters (IirPairRun's biquad) does the same. The coefficients are read on every sample, so a
    redesign written into the object in place is heard at once.

    The object must hold a biquad (five normalised values); owners keep it at order two. */
struct IirSection
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    Coefficients::Ptr coefficients;

    float processSample (float x) noexcept
    {
        const float* c = coefficients->coefficients.begin();
        const float y = (c[0] * x) + s1;
        s1 = ((c[1] * x) + s2) - (c[3] * y);
        s2 = (c[2] * x) - (c[4] * y);
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    /** State values of magnitude 1e-8 or less become 0, as JUCE's filter snaps them. */
    void snapToZero() noexcept
    {
        juce::dsp::util::snapToZero (s1);
        juce::dsp::util::snapToZero (s2);
    }

    /** Both state values are zero (of either sign): a zero input then gives exactly zero and
        leaves the state at zero. */
    bool atRest() const noexcept { return s1 == 0.0f && s2 == 0.0f; }

    static bool isBiquad (const Coefficients& c) noexcept { return c.coefficients.size() == 5; }

    float s1 = 0.0f, s2 = 0.0f;
};
} // namespace ambrelo
