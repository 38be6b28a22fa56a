#pragma once

#include "dsp/IirSection.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace ambrelo
{
/** A stereo biquad: one section per channel (0 left or only, 1 right), both holding one shared
    coefficient object. The design functions rewrite that object in place, so a redesign on the
    audio thread allocates nothing and leaves the filter state alone. The sections compute exactly
    what juce::dsp::IIR::Filter<float> computes (see IirSection). */
struct IirPair
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Filter = IirSection;

    std::array<Filter, 2> filters;
    /** The object both filters hold; every design below writes into it. */
    Coefficients::Ptr coefficients;

    /** Starts as a second-order pass-through, so the state is sized once here and never again. */
    IirPair();
    IirPair (const IirPair&) = delete;
    IirPair& operator= (const IirPair&) = delete;
    IirPair (IirPair&&) noexcept = default;
    IirPair& operator= (IirPair&&) noexcept = default;

    /** Hands c to both filters; later designs write into c. May release the previous object, so
        not for the audio thread. c must be a biquad (anything else is refused: the order never
        changes). */
    void setCoefficients (Coefficients::Ptr c);

    /** Zeroes the state of both filters (no allocation while the order stays two). */
    void reset() noexcept;

    /** A non-finite result (NaN or infinity came in, or reached the state) clears that channel's
        state and gives silence, so one bad sample cannot poison the filter for good. */
    float processSample (int channel, float x) noexcept
    {
        auto& f = filters[(size_t) channel];
        const float y = f.processSample (x);
        if (std::isfinite (y)) [[likely]]
            return y;
        f.reset();
        return 0.0f;
    }

    /** The channel's state is zero: a zero input gives exactly zero there. */
    bool atRest (int channel) const noexcept { return filters[(size_t) channel].atRest(); }

    /** State values of magnitude 1e-8 or less become 0; owners call it once per chunk. */
    void snapToZero() noexcept;

    // In-place designs: JUCE's biquad formulas, allocation-free. The frequency is kept inside the
    // range where a single-precision biquad stays stable (limitFrequency); a design that would
    // still come out non-finite (a Q of 0, say) leaves the previous coefficients in place.
    void setLowPass (double sampleRate, float frequency, float q) noexcept;
    void setHighPass (double sampleRate, float frequency, float q) noexcept;
    void setBandPass (double sampleRate, float frequency, float q) noexcept;
    void setNotch (double sampleRate, float frequency, float q) noexcept;
    void setAllPass (double sampleRate, float frequency, float q) noexcept;
    void setPeak (double sampleRate, float frequency, float q, float gain) noexcept;
    void setLowShelf (double sampleRate, float frequency, float q, float gain) noexcept;
    void setHighShelf (double sampleRate, float frequency, float q, float gain) noexcept;
    /** First-order designs, held as biquads with zero second-order terms so the order never changes. */
    void setFirstOrderLowPass (double sampleRate, float frequency) noexcept;
    void setFirstOrderHighPass (double sampleRate, float frequency) noexcept;
    /** Pass-through (b0 = 1). */
    void setIdentity() noexcept;
    /** Raw biquad {b0, b1, b2, a0, a1, a2}; normalised by a0 as JUCE does. */
    void setBiquad (const std::array<float, 6>& values) noexcept;

    double getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept;

    /** Keeps a design frequency within 1e-4 .. 0.499 times the rate. */
    static float limitFrequency (double sampleRate, float frequency) noexcept;
};
} // namespace ambrelo
