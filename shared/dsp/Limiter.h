#pragma once

#include "dsp/DelayLine.h"
#include "dsp/LastValue.h"
#include "dsp/Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ambrelo
{
/** Output look-ahead peak limiter: a 2 ms delay, the smallest gain needed anywhere inside it,
    0.5 ms attack, 60 ms release and a final clip at the ceiling. Switched off it stays a plain
    delay of the same length, so the latency never changes. */
struct Limiter
{
    DelayLine delay[2];
    std::vector<float> gainWindow;
    int windowPos = 0;
    int minPos = 0;
    float minGain = 1.0f;
    float gain = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float ceiling = 1.0f;
    double sampleRate = 48000.0;
    std::atomic<float> grMeterDb { 0.0f };
    /** The meter's dB of the last gain: a limiter mostly idles at a gain of 1. */
    LastValue lastMeter;

    /** Sizes the look-ahead for sr (the only call that allocates) and clears the state. */
    void prepare (double sr);
    void reset() noexcept;
    void resetGainWindow() noexcept;

    /** The ceiling in dB; -100 dB and below is a ceiling of 0. */
    void setCeilingDb (float db) noexcept;

    /** Look-ahead delay in samples (the latency the limiter adds). */
    int lookahead() const noexcept { return (int) gainWindow.size(); }

    /** Limits sample i of up to two channels in place. */
    void processSample (float** channels, int numChannels, int i) noexcept
    {
        jassert (! gainWindow.empty());
        const int n = std::min (numChannels, 2);
        float delayed[2] {};
        float peak = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            // A NaN or infinity would sit in the delay and, through the peak, in the gain: it becomes silence.
            const float x = sanitize (channels[c][i]);
            delayed[c] = delay[c].process (x);
            peak = std::max (peak, std::abs (x));
        }

        const float target = peak > ceiling ? ceiling / peak : 1.0f;
        const int size = lookahead();
        gainWindow[(size_t) windowPos] = target;
        if (target <= minGain)
        {
            minGain = target;
            minPos = windowPos;
        }
        else if (windowPos == minPos)
        {
            rescanWindow();
        }
        if (++windowPos >= size)
            windowPos = 0;

        const float m = minGain;
        gain = m + (gain - m) * (m < gain ? attackCoef : releaseCoef);
        if (std::abs (gain - m) <= 1e-9f)
            gain = m;  // lands on a zero ceiling's gain of 0 instead of sinking into denormals

        for (int c = 0; c < n; ++c)
            channels[c][i] = std::clamp (delayed[c] * gain, -ceiling, ceiling);
        grMeterDb.store (lastMeter (gain, [] (float g) { return g > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (g)) : -60.0f; }),
                         std::memory_order_relaxed);
    }

    /** The limiter switched off: only the look-ahead delay. */
    void passThroughSample (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        for (int c = 0; c < n; ++c)
            channels[c][i] = delay[c].process (sanitize (channels[c][i]));
        gain = 1.0f;
        // Targets never exceed 1, so a minimum of 1 at position 0 means the window is already clean.
        if (minGain < 1.0f || windowPos != 0)
            resetGainWindow();
        grMeterDb.store (0.0f, std::memory_order_relaxed);
    }

private:
    void rescanWindow() noexcept;
};
} // namespace ambrelo
