#pragma once

#include "dsp/DelayLine.h"
#include "dsp/LastValue.h"
#include "dsp/Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <emmintrin.h>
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
            float loudest = 0.0f;
            for (int c = 0; c < n; ++c)
            {
                // A NaN or infinity would sit in the delay and, through the peak, in the gain: it becomes silence.
                loudest = std::max (loudest, sanitizeRun (channels[c] + start, in[c], m));
                delay[c].processRun (in[c], delayed[c], m);
            }
            // Nothing over the ceiling: every target is 1 without a division.
            const bool over = loudest > top && targets (in[0], in[n - 1], gains, m, top);
            if (! over)
                std::fill (gains, gains + m, 1.0f);
            if (! over && low == 1.0f && g == 1.0f)
            {
                // Every target is 1 and so is the minimum: each sample only takes the minimum's
                // place, and the gain stays at 1.
                for (int left = m; left > 0;)
                {
                    const int span = std::min (left, size - pos);
                    std::fill (window + pos, window + pos + span, 1.0f);
                    lowPos = pos + span - 1;
                    pos += span;
                    if (pos >= size)
                        pos = 0;
                    left -= span;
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

    /** The targets of m samples of the two (or twice the one) sanitized channels l and r into t:
        peak > top ? top / peak : 1, the peak the larger magnitude (std::max's choice: neither
        can be NaN), four at a time. Returns whether any differs from 1. */
    static bool targets (const float* l, const float* r, float* t, int m, float top) noexcept
    {
        const __m128 sign = _mm_set1_ps (-0.0f), ceilingLevel = _mm_set1_ps (top), one = _mm_set1_ps (1.0f);
        __m128 differs = _mm_setzero_ps();
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            const __m128 peak = _mm_max_ps (_mm_andnot_ps (sign, _mm_loadu_ps (l + i)), _mm_andnot_ps (sign, _mm_loadu_ps (r + i)));
            const __m128 above = _mm_cmpgt_ps (peak, ceilingLevel);
            const __m128 target = _mm_or_ps (_mm_and_ps (above, _mm_div_ps (ceilingLevel, peak)), _mm_andnot_ps (above, one));
            differs = _mm_or_ps (differs, _mm_cmpneq_ps (target, one));
            _mm_storeu_ps (t + i, target);
        }
        bool any = _mm_movemask_ps (differs) != 0;
        for (; i < m; ++i)
        {
            const float peak = std::max (std::abs (l[i]), std::abs (r[i]));
            t[i] = peak > top ? top / peak : 1.0f;
            any = any || t[i] != 1.0f;
        }
        return any;
    }
};
} // namespace ambrelo
