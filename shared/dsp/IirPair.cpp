#include "dsp/IirPair.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

IirPair::IirPair()
    : coefficients (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    for (auto& f : filters)
    {
        f.coefficients = coefficients;
        f.reset();
    }
}

void IirPair::setCoefficients (Coefficients::Ptr c)
{
    jassert (c != nullptr && IirSection::isBiquad (*c));
    if (c == nullptr || ! IirSection::isBiquad (*c))
        return;
    coefficients = c;
    for (auto& f : filters)
        if (f.coefficients != c)
            f.coefficients = c;
}

void IirPair::reset() noexcept
{
    for (auto& f : filters)
        f.reset();
}

void IirPair::snapToZero() noexcept
{
    // All four state values in one register, without a branch per value (owners snap every pair
    // once a chunk, and whether a state is tiny follows the signal, so those branches missed):
    // a value of magnitude above 1e-8 stays, anything else (tiny, zero, NaN) becomes +0, as
    // IirSection::snapToZero gives.
    auto& a = filters[0];
    auto& b = filters[1];
    const __m128 v = _mm_setr_ps (a.s1, a.s2, b.s1, b.s2);
    const __m128 magnitude = _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    alignas (16) float kept[4];
    _mm_store_ps (kept, _mm_and_ps (v, _mm_cmplt_ps (_mm_set1_ps (1.0e-8f), magnitude)));
    a.s1 = kept[0];
    a.s2 = kept[1];
    b.s1 = kept[2];
    b.s2 = kept[3];
}

float IirPair::limitFrequency (double sampleRate, float frequency) noexcept
{
    // Below about 1e-4 of the rate the poles of a single-precision biquad round onto the unit
    // circle (its stability margin shrinks with the square of the frequency); 20 Hz is still
    // above that at 192 kHz.
    const float lowest = (float) (1.0e-4 * sampleRate);
    const float highest = (float) (0.499 * sampleRate);
    if (! (frequency > lowest))
        return lowest;
    return std::min (frequency, highest);
}

void IirPair::setBiquad (const std::array<float, 6>& v) noexcept
{
    for (float c : v)
        if (! std::isfinite (c))
            return;
    if (! (std::abs (v[3]) > 0.0f))
        return;
    // Assigning six values into the existing object reuses its storage (sized for eight).
    *coefficients = v;
}

void IirPair::setLowPass (double sr, float f, float q) noexcept
{
    setBiquad (Designs::makeLowPass (sr, limitFrequency (sr, f), q));
}

void IirPair::setHighPass (double sr, float f, float q) noexcept
{
    setBiquad (Designs::makeHighPass (sr, limitFrequency (sr, f), q));
}

void IirPair::setBandPass (double sr, float f, float q) noexcept
{
    setBiquad (Designs::makeBandPass (sr, limitFrequency (sr, f), q));
}

void IirPair::setNotch (double sr, float f, float q) noexcept
{
    setBiquad (Designs::makeNotch (sr, limitFrequency (sr, f), q));
}

void IirPair::setAllPass (double sr, float f, float q) noexcept
{
    setBiquad (Designs::makeAllPass (sr, limitFrequency (sr, f), q));
}

void IirPair::setPeak (double sr, float f, float q, float gain) noexcept
{
    setBiquad (Designs::makePeakFilter (sr, limitFrequency (sr, f), q, gain));
}

void IirPair::setLowShelf (double sr, float f, float q, float gain) noexcept
{
    setBiquad (Designs::makeLowShelf (sr, limitFrequency (sr, f), q, gain));
}

void IirPair::setHighShelf (double sr, float f, float q, float gain) noexcept
{
    setBiquad (Designs::makeHighShelf (sr, limitFrequency (sr, f), q, gain));
}

void IirPair::setFirstOrderLowPass (double sr, float f) noexcept
{
    const auto c = Designs::makeFirstOrderLowPass (sr, limitFrequency (sr, f));
    setBiquad ({ c[0], c[1], 0.0f, c[2], c[3], 0.0f });
}

void IirPair::setFirstOrderHighPass (double sr, float f) noexcept
{
    const auto c = Designs::makeFirstOrderHighPass (sr, limitFrequency (sr, f));
    setBiquad ({ c[0], c[1], 0.0f, c[2], c[3], 0.0f });
}

void IirPair::setIdentity() noexcept
{
    setBiquad ({ 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
}

double IirPair::getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept
{
    return coefficients->getMagnitudeForFrequency (frequency, sampleRate);
}
} // namespace ambrelo
