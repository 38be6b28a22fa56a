/*
 * Splits each sample into three bands, limits each against a ceiling that follows its own level,
 * then sums them with make-up gain and removes DC. Peak and ceiling are taken across both
 * channels, so a band has one ceiling for the pair. Filters, limiters and delays advance at every
 * engage value; engage only selects what is written back.
 */
#include "blocks/LoudLimiter.h"

#include "dsp/EnvFollower.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void LoudLimiter::prepare (double sr, int maxBlock, int numChannels)
{
    juce::ignoreUnused (maxBlock, numChannels); // two channels at most, any block
    lowSplit.prepare (sr, 150.0f);
    highSplit.prepare (sr, 3000.0f);

    // Limiter::prepare gives the 2 ms look-ahead (single precision) and the 0.5 ms attack; each
    // band has its own release.
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].prepare (sr);
        bands[b].releaseCoef = EnvFollower::coefficient (releaseMs[b], sr);
        // A zero attack coefficient makes the level jump straight to a higher peak; it then falls
        // with a 2 s time constant.
        bandLevel[b].attackCoef = 0.0f;
        bandLevel[b].releaseCoef = (float) std::exp (-1.0 / (2.0 * sr));
    }
    // Must follow the bands' prepare, which sets the look-ahead read here. Equal delays keep the
    // dry and limited signals aligned during a cross-fade.
    for (auto& d : inputDelay)
        d.setSize (lookahead());
    // Pole of the DC blocker for a corner near 8 Hz, about 0.99895 at 48 kHz.
    dcCoef = (float) (1.0 - juce::MathConstants<double>::twoPi * 8.0 / sr);
    reset();
}

void LoudLimiter::reset() noexcept
{
    lowSplit.reset();
    highSplit.reset();
    for (size_t b = 0; b < bands.size(); ++b)
    {
        for (auto& line : bands[b].delay)
            line.clear();
        bands[b].resetGainWindow();
        bands[b].gain = 1.0f;
        bandLevel[b].value = 0.0f;
    }
    std::fill (std::begin (dcIn), std::end (dcIn), 0.0f);
    std::fill (std::begin (dcOut), std::end (dcOut), 0.0f);
    for (auto& d : inputDelay)
        d.clear();
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void LoudLimiter::process (float** channels, int numChannels, int i, float engage) noexcept
{
    const int n = std::min (numChannels, 2);
    float delayed[2] {};
    float split[3][2] {}; // band, channel
    for (int c = 0; c < n; ++c)
    {
        const float x = channels[c][i];
        delayed[c] = inputDelay[(size_t) c].process (x);
        float rest = 0.0f;
        lowSplit.processSample (c, x, split[0][c], rest);
        highSplit.processSample (c, rest, split[1][c], split[2][c]);
    }

    float meter = 0.0f;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        float peak = 0.0f;
        for (int c = 0; c < n; ++c)
            peak = std::max (peak, std::abs (split[b][c]));
        auto& level = bandLevel[b];
        level.value = peak + (level.value - peak) * (peak > level.value ? level.attackCoef : level.releaseCoef);

        auto& limiter = bands[b];
        // With a level of 0.8 and a factor of 0.5 the ceiling is 0.4. The lower bound keeps it
        // above zero in silence.
        limiter.ceiling = std::max (0.001f, std::max (peak, level.value) * ceilingFactor);
        // The band values are single samples, not buffers, hence index 0 in the call below.
        float* one[2] = { &split[b][0], &split[b][1] };
        limiter.processSample (one, n, 0);
        meter = std::min (meter, limiter.grMeterDb.load (std::memory_order_relaxed));
    }
    grMeterDb.store (meter, std::memory_order_relaxed);

    for (int c = 0; c < n; ++c)
    {
        const float s = (split[0][c] + split[1][c] + split[2][c]) * makeup;
        // Runs even when engage is 0, so the blocker's state is current when the stage fades in.
        const float y = s - dcIn[c] + dcOut[c] * dcCoef;
        dcIn[c] = s;
        dcOut[c] = y;
        if (engage >= 1.0f)
            channels[c][i] = y;
        else if (engage <= 0.0f)
            channels[c][i] = delayed[c];
        else
            channels[c][i] = delayed[c] + (y - delayed[c]) * engage;
    }
}
} // namespace ambrelo
