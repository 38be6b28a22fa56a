/*
 * Designs the crossover and clears or flushes its state; processSample in the header reads the
 * three coefficients set here, so prepare comes first and cutoffHz must stay below half of
 * sampleRate.
 */
#include "dsp/LinkwitzRiley4.h"

#include <cmath>
#include <numbers>

namespace ambrelo
{
void LinkwitzRiley4::prepare (double sampleRate, float cutoffHz) noexcept
{
    setCutoff (sampleRate, cutoffHz);
    reset();
}

void LinkwitzRiley4::setCutoff (double sampleRate, float cutoffHz) noexcept
{
    // As JUCE designs it: in double precision, then rounded.
    g = (float) std::tan (std::numbers::pi * (double) cutoffHz / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void LinkwitzRiley4::reset() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
    s3.fill (0.0f);
    s4.fill (0.0f);
}

void LinkwitzRiley4::snapToZero() noexcept
{
    // The negated test is also true for NaN, so a NaN state becomes 0.
    for (auto* s : { &s1, &s2, &s3, &s4 })
        for (auto& v : *s)
            if (! (v < -1.0e-8f || v > 1.0e-8f))
                v = 0.0f;
}
} // namespace ambrelo
