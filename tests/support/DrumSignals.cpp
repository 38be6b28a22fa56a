/*
 * Synthesises drum and cymbal signals from formulas and fixed-seed noise, so a test gets the same
 * samples on each run, and measures level in dB. The two hit generators add decaying hits into a
 * zeroed buffer and take their accents from one shared pattern. The cymbal generator filters and
 * shapes noise, then runs the dB meter on its own result to scale it to the requested RMS.
 */
#include "support/DrumSignals.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrelo::test
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// The accents repeat after four hits: hit 5 reads index 1 and gets 0.8.
float velocity (int hit)
{
    static constexpr float pattern[] = { 1.0f, 0.8f, 0.93f, 0.72f };
    return pattern[hit % 4];
}

/** One-pole high-pass, enough to take noise up into the cymbal range. */
struct OnePoleHighPass
{
    double coef, lastIn = 0, lastOut = 0;
    double process (double x)
    {
        lastOut = coef * (lastOut + x - lastIn);
        lastIn = x;
        return lastOut;
    }
};
} // namespace

std::vector<float> kickHits (double sr, int numSamples, int interval, float peak)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    // The interval must be above 0, or start would not advance. A hit still ringing when the next
    // begins is added to it.
    for (int start = 0, hit = 0; start < numSamples; start += interval, ++hit)
    {
        double phase = 0;
        for (int k = 0; start + k < numSamples && k < (int) (0.5 * sr); ++k)
        {
            const double t = k / sr;
            // The pitch changes with time, so phase is accumulated from the current frequency; sin
            // (twoPi * f * t) with a moving f would give another sweep.
            phase += twoPi * (55.0 + 95.0 * std::exp (-t / 0.02)) / sr;
            const double body = std::sin (phase) * std::exp (-t / 0.15) * (1.0 - std::exp (-t / 0.0005));
            const double click = std::sin (twoPi * 3000.0 * t) * std::exp (-t / 0.0015) * 0.4;
            out[(size_t) (start + k)] += (float) ((body + click) * peak * velocity (hit) / 1.1);
        }
    }
    return out;
}

std::vector<float> snareHits (double sr, int numSamples, int interval, float peak)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    // One generator runs through all the hits, so the wire noise differs from hit to hit.
    juce::Random random (20260913);
    for (int start = 0, hit = 0; start < numSamples; start += interval, ++hit)
        for (int k = 0; start + k < numSamples && k < (int) (0.4 * sr); ++k)
        {
            const double t = k / sr;
            const double shell = std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.06);
            const double wires = (random.nextFloat() * 2.0 - 1.0) * std::exp (-t / 0.12) * 0.6;
            out[(size_t) (start + k)] += (float) ((shell + wires) * (1.0 - std::exp (-t / 0.0003)) * peak * velocity (hit) / 1.2);
        }
    return out;
}

std::vector<float> cymbalNoise (double sr, int numSamples, float level, int seed)
{
    std::vector<float> out ((size_t) numSamples);
    juce::Random random (seed);
    OnePoleHighPass highPass { std::exp (-twoPi * 4000.0 / sr) };
    // At 48 kHz a crash restarts every 81600 samples; the lower bound of 1 keeps the modulo below
    // from dividing by zero.
    const int crashEvery = std::max (1, (int) (1.7 * sr));
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = (i % crashEvery) / sr;
        const double swell = 0.6 + 0.9 * std::exp (-t / 0.6);  // a crash, then the ride wash
        out[(size_t) i] = (float) (highPass.process (random.nextFloat() * 2.0 - 1.0) * swell);
    }
    // Turns dB back into a linear RMS, -20 dB into 0.1. Scaling after the swell sets the RMS of
    // the whole buffer, so crashes rise above level.
    const double rms = std::pow (10.0, rmsDb (out, 0, numSamples) / 20.0);
    for (auto& v : out)
        v = (float) (v * level / rms);
    return out;
}

std::vector<float> mix (const std::vector<float>& a, const std::vector<float>& b, float gain)
{
    std::vector<float> out (a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += gain * b[i];
    return out;
}

double rmsDb (const std::vector<float>& x, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    // The sum is of squares, hence 10 and not 20: samples of 0.1 average 0.01, giving -20 dB. The
    // bounds are not clamped and must lie within x.
    return sum > 0 ? 10.0 * std::log10 (sum / std::max (1, to - from)) : -200.0;
}
} // namespace ambrelo::test
