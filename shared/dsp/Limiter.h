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

    /** Samples 0 .. numSamples - 1 of up to two channels in place: exactly processSample on each
        in turn; the meter is written once, for the last sample's gain. Over pieces of the run the
        stages go one after another: the inputs and their delay (in copies), the targets, the
        window's minimum and the gain (the only recurrence, with the window's minimum and the
        gain in locals; a limiter at rest, its window clean and nothing over the ceiling, only
        marks the window), then the outputs. */
    void processRun (float** channels, int numChannels, int numSamples) noexcept
    {
        jassert (! gainWindow.empty());
        if (numSamples <= 0)
            return;
        const int n = std::min (numChannels, 2);
        const int size = lookahead();
        float* const window = gainWindow.data();
        int pos = windowPos, lowPos = minPos;
        float low = minGain, g = gain;
        const float top = ceiling, attack = attackCoef, release = releaseCoef;
        constexpr int piece = 64;
        float in[2][piece], delayed[2][piece], gains[piece];
        for (int start = 0; start < numSamples; start += piece)
        {
            const int m = std::min (piece, numSamples - start);
            for (int c = 0; c < n; ++c)
            {
                // A NaN or infinity would sit in the delay and, through the peak, in the gain: it becomes silence.
                for (int i = 0; i < m; ++i)
                    in[c][i] = sanitize (channels[c][start + i]);
                delay[c].processRun (in[c], delayed[c], m);
            }
            bool over = false;
            for (int i = 0; i < m; ++i)
            {
                float peak = std::max (0.0f, std::abs (in[0][i]));
                if (n > 1)
                    peak = std::max (peak, std::abs (in[1][i]));
                gains[i] = peak > top ? top / peak : 1.0f;
                over = over || gains[i] != 1.0f;
            }
            if (! over && low == 1.0f && g == 1.0f)
            {
                // Every target is 1 and so is the minimum: each sample only takes the minimum's
                // place, and the gain stays at 1.
                for (int i = 0; i < m; ++i)
                {
                    window[pos] = 1.0f;
                    lowPos = pos;
                    if (++pos >= size)
                        pos = 0;
                }
            }
            else
            {
                for (int i = 0; i < m; ++i)
                {
                    const float target = gains[i];
                    window[pos] = target;
                    if (target <= low)
                    {
                        low = target;
                        lowPos = pos;
                    }
                    else if (pos == lowPos)
                    {
                        rescanWindow();
                        low = minGain;
                        lowPos = minPos;
                    }
                    if (++pos >= size)
                        pos = 0;

                    const float lowest = low;
                    g = lowest + (g - lowest) * (lowest < g ? attack : release);
                    if (std::abs (g - lowest) <= 1e-9f)
                        g = lowest;
                    gains[i] = g;
                }
            }
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < m; ++i)
                    channels[c][start + i] = std::clamp (delayed[c][i] * gains[i], -top, top);
        }
        windowPos = pos;
        minPos = lowPos;
        minGain = low;
        gain = g;
        grMeterDb.store (lastMeter (gain, [] (float v) { return v > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (v)) : -60.0f; }),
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
