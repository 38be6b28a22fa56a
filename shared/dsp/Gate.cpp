#include "dsp/Gate.h"

#include "dsp/Sanitize.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
float levelDb (float v) noexcept
{
    if (! (v > 0.0f))
        return -100.0f;
    return std::max (-100.0f, 20.0f * std::log10 (v));
}
} // namespace

void Gate::prepare (double sr) noexcept
{
    sampleRate = sr;
    fast.setTimes (0.2f, 8.0f, sr);
    slow.setTimes (5.0f, 2500.0f, sr);
    setTimes (0.5f, 140.0f, 40.0f);
    reset();
}

void Gate::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    gainDb = 0.0f;
    holdCounter = 0;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void Gate::setTimes (float attackMs, float releaseMs, float holdMs) noexcept
{
    attackCoef = EnvFollower::coefficient (attackMs, sampleRate);
    releaseCoef = EnvFollower::coefficient (releaseMs, sampleRate);
    holdSamples = std::max (0, juce::roundToInt (holdMs * 0.001 * sampleRate));
}

void Gate::setParameters (float newThresholdDb, float newRangeDb, float newRatio, float tailMs, float holdMs) noexcept
{
    thresholdDb = newThresholdDb;
    rangeDb = newRangeDb;
    ratio = newRatio;
    setTimes (0.5f, tailMs, holdMs);
}

void Gate::followSample (const float* const* channels, int numChannels, int i) noexcept
{
    const float peak = peakOf (channels, numChannels, i);
    fast.process (peak);
    slow.process (peak);
}

void Gate::follow (const float* const* channels, int numChannels, int n) noexcept
{
    EnvFollower f = fast, s = slow;
    for (int i = 0; i < n; ++i)
    {
        const float peak = peakOf (channels, numChannels, i);
        f.process (peak);
        s.process (peak);
    }
    fast = f;
    slow = s;
}

void Gate::followKey (float key) noexcept
{
    const float level = std::isfinite (key) ? std::abs (key) : 0.0f;
    fast.process (level);
    slow.process (level);
}

float Gate::exactTargetDb (float fastLevel, float slowLevel) const noexcept
{
    const float fastDb = levelDb (fastLevel);
    const float slowDb = levelDb (slowLevel);
    const float top = std::max (fastDb, slowDb);
    const float d = fastDb - (top - thresholdDb);
    // Below -70 dB of peak memory the gate stays open, so silence after a pause is not pumped.
    return (d >= 0.0f || top < -70.0f) ? 0.0f : std::max ((ratio - 1.0f) * d, -rangeDb);
}

inline bool Gate::ratioPathHolds() const noexcept
{
    return thresholdDb >= 0.01f && thresholdDb < 200.0f && ratio >= 1.1f && rangeDb >= 0.0f;
}

inline void Gate::updateBounds() noexcept
{
    if (! (thresholdDb == bounds.thresholdDb && rangeDb == bounds.rangeDb && ratio == bounds.ratio))
    {
        bounds.thresholdDb = thresholdDb;
        bounds.rangeDb = rangeDb;
        bounds.ratio = ratio;
        // Open while fastDb - slowDb >= -threshold; fully closed once (ratio - 1) times the
        // shortfall passes the range.
        bounds.openRatio = std::pow (10.0f, (-thresholdDb + 0.01f) / 20.0f);
        bounds.fullRatio = std::pow (10.0f, (-thresholdDb - rangeDb / (ratio - 1.0f) - 0.01f) / 20.0f);
    }
}

inline float Gate::boundedTargetDb (float f, float s) const noexcept
{
    if (f > s * bounds.openRatio)
        return 0.0f;
    if (f > 1.001e-5f && f < s * bounds.fullRatio) // and fast above the -100 dB floor
        return -rangeDb;
    return exactTargetDb (f, s);
}

inline float Gate::targetDb (float f, float s) noexcept
{
    // The dB arithmetic above, decided from the envelopes' ratio wherever the result is known
    // without it: at or above the peak memory, under -70 dB, well inside the open or the fully
    // closed region (a margin of 0.01 dB, a thousand times the rounding of the dB values).
    if (! ratioPathHolds())
        return exactTargetDb (f, s);
    if (! (f < s))
        return 0.0f; // fastDb >= slowDb - threshold whatever the rounding
    if (! (s > 3.1626e-4f)) // slow near or under -70 dB
        return s < 3.1616e-4f ? 0.0f : exactTargetDb (f, s);
    updateBounds();
    return boundedTargetDb (f, s);
}

inline float Gate::smoothedGain (float g) noexcept
{
    if (g >= -0.01f)
    {
        holdCounter = holdSamples;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
        g = 0.0f;
    }

    gainDb = g + (gainDb - g) * (g > gainDb ? attackCoef : releaseCoef);
    return lastGain (gainDb, [] (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; });
}

inline float Gate::nextGain (float level) noexcept
{
    const float f = fast.process (level);
    const float s = slow.process (level);
    // A threshold of 0 keeps the gate closed at full range.
    return smoothedGain (thresholdDb <= 0.0f ? -rangeDb : targetDb (f, s));
}

float Gate::gainFor (float level) noexcept
{
    const float gain = nextGain (level);
    grMeterDb.store (gainDb, std::memory_order_relaxed);
    return gain;
}

void Gate::process (float** channels, int numChannels, int n) noexcept
{
    if (n <= 0)
        return;
    // nextGain's choices that depend on the parameters alone, made once for the block; the bounds
    // are a cache of the parameters, so filling it before it is needed changes nothing.
    const auto run = [&] (auto&& target)
    {
        for (int i = 0; i < n; ++i)
        {
            const float level = peakOf (channels, numChannels, i);
            const float f = fast.process (level);
            const float s = slow.process (level);
            const float gain = smoothedGain (target (f, s));
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = sanitize (channels[c][i]) * gain;
        }
    };
    if (thresholdDb <= 0.0f)
    {
        run ([this] (float, float) { return -rangeDb; });
    }
    else if (ratioPathHolds())
    {
        updateBounds();
        run ([this] (float f, float s)
        {
            if (! (f < s))
                return 0.0f;
            if (! (s > 3.1626e-4f))
                return s < 3.1616e-4f ? 0.0f : exactTargetDb (f, s);
            return boundedTargetDb (f, s);
        });
    }
    else
    {
        run ([this] (float f, float s) { return exactTargetDb (f, s); });
    }
    grMeterDb.store (gainDb, std::memory_order_relaxed);
}

void Gate::processSample (float** channels, int numChannels, int i) noexcept
{
    const float gain = gainFor (peakOf (channels, numChannels, i));
    for (int c = 0; c < numChannels; ++c)
        channels[c][i] = sanitize (channels[c][i]) * gain;
}

void Gate::processSample (float** channels, int numChannels, int i, float key) noexcept
{
    // A key that is no finite number is silence, as a NaN sample is for the own peak.
    const float gain = gainFor (std::isfinite (key) ? std::abs (key) : 0.0f);
    for (int c = 0; c < numChannels; ++c)
        channels[c][i] = sanitize (channels[c][i]) * gain;
}
} // namespace ambrelo
