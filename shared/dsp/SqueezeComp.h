#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ambrelo
{
/** Compressor whose threshold rides amountDb / (1 - 1/ratio) below a slow envelope of its own
    fast envelope: each hit is squeezed against the recent level. Its make-up equals its largest
    reduction, so quiet passages come up by amountDb and peaks stay where they were. Stereo-linked. */
struct SqueezeComp
{
    EnvFollower fast;
    EnvFollower slow;
    float amountDb = 0.0f;
    float ratio = 4.0f;
    std::atomic<float> grMeterDb { 0.0f };

    /** Envelope times of one instance (the slow one is 5 ms / 2000 ms for all), values cleared. */
    void prepare (double sampleRate, float fastAttackMs, float fastReleaseMs,
                  float slowAttackMs = 5.0f, float slowReleaseMs = 2000.0f) noexcept;
    void reset() noexcept;

    void processSample (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float peak = 0.0f;
        float x[2] {};
        for (int c = 0; c < n; ++c)
        {
            x[c] = channels[c][i] = sanitize (channels[c][i]);
            peak = std::max (peak, std::abs (x[c]));
        }
        if (amountDb <= 0.0f)
            return;

        fast.process (peak);
        slow.process (fast.value);  // the threshold follows the envelope, not the raw signal
        const float fastDb = toDb (fast.value);
        const float slowDb = toDb (slow.value);

        float gr = 0.0f;
        if (slowDb > -60.0f && ratio > 1.0f)
        {
            const float k = 1.0f - 1.0f / ratio;
            gr = std::clamp ((fastDb - (slowDb - amountDb / k)) * k, 0.0f, amountDb);
        }
        grMeterDb.store (gr, std::memory_order_relaxed);
        const float gain = juce::Decibels::decibelsToGain (amountDb - gr);
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (x[c] * gain);  // make-up on a near-overflow input must not reach infinity
    }

private:
    static float toDb (float v) noexcept { return v > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (v)) : -100.0f; }
};
} // namespace ambrelo
