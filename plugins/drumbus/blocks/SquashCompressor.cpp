/*
 * Compresses against the signal's own slow level instead of a fixed threshold. process splits the
 * signal at 80 Hz and feeds the louder channel's high-band peak to a fast and a slow follower.
 * Their difference in dB sets one reduction for both channels, applied fully to the high band and
 * scaled by subAmount on the low band.
 */
#include "blocks/SquashCompressor.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
float levelDb (float v) noexcept
{
    return v > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
}

/** 10^(-db / 20); the reduction never reaches -100 dB, so no cut-off to 0 is needed. */
float reductionGain (float db) noexcept
{
    // The constant is -ln(10) / 20, so 6 dB gives about 0.501.
    return std::exp (db * -0.115129255f);
}
} // namespace

void SquashCompressor::prepare (double sr, int maxBlock)
{
    sampleRate = sr;
    (void) maxBlock; // the crossover works on any block
    split.prepare (sr, 80.0f);
    slow.setTimes (5.0f, 2000.0f, sr);
    setTimes (attackMs, releaseMs);
    reset();
}

void SquashCompressor::reset() noexcept
{
    split.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void SquashCompressor::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    fast.setTimes (std::max (0.1f, attackFactor() * attackMs), std::max (5.0f, releaseFactor() * releaseMs), sampleRate);
}

void SquashCompressor::setMode (int m) noexcept
{
    mode = m <= 0 ? 0 : std::min (m, 2);
    kneeDb = mode == 0 ? 6.0f : 0.0f;
    // Run again so that the attack and release factors are re-read after the mode change.
    setTimes (attackMs, releaseMs);
}

float SquashCompressor::gainReductionDb (float fastDb, float slowDb) const noexcept
{
    // Written as a negated comparison so that NaN also returns no reduction.
    if (! (amountDb > 0.0f) || slowDb <= -60.0f)
        return 0.0f;
    const float k = 1.0f - 1.0f / ratio;
    if (! (k > 0.0f))
        return 0.0f; // a ratio of 1 or less compresses nothing
    // The threshold lies amountDb / k below the slow level, so a steady signal is reduced by
    // amountDb. With ratio 4 and 6 dB, k is 0.75, the overshoot 8 dB and the reduction 6 dB.
    const float overshoot = fastDb - (slowDb - amountDb / k);
    float gr = 0.0f;
    if (kneeDb <= 0.0f || overshoot > kneeDb * 0.5f)
        gr = std::max (overshoot, 0.0f) * k;
    else if (overshoot > -kneeDb * 0.5f)
    {
        // Quadratic knee that meets both neighbours: with a 6 dB knee it gives 0 at -3 dB
        // overshoot and 3k at +3 dB, the same as the straight line.
        const float o = overshoot + kneeDb * 0.5f;
        gr = o * o * k / (2.0f * kneeDb);
    }
    return std::clamp (gr, 0.0f, amountDb + 6.0f);
}

void SquashCompressor::process (float** channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    float low[2] {}, high[2] {};
    float peak = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        split.processSample (c, channels[c][i], low[c], high[c]);
        peak = std::max (peak, std::abs (high[c]));
    }

    float gr = 0.0f;
    if (amountDb > 0.0f)
    {
        const float f = fast.process (peak);
        const float s = slow.process (peak);
        if (s > 0.0f)
            gr = gainReductionDb (levelDb (f), levelDb (s));
    }
    grMeterDb.store (gr, std::memory_order_relaxed);

    if (gr > 0.0f)
    {
        const float gH = reductionGain (gr);
        const float gL = reductionGain (gr * subAmount);
        for (int c = 0; c < n; ++c)
            channels[c][i] = gL * low[c] + gH * high[c];
    }
    else
    {
        // The bands are summed even without reduction, so the crossover's phase stays the same
        // when compression starts or stops.
        for (int c = 0; c < n; ++c)
            channels[c][i] = low[c] + high[c];
    }
}
} // namespace ambrelo
