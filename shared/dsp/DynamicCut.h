#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ambrelo
{
/** A band cut that acts only on loud hits. A band-pass isolates the band; a fast envelope of its
    peak is compared with a slow, long-holding one. On a loud onset both rise together and the band
    is turned down by up to amountDb; between hits the fast envelope falls away from the slowly
    decaying one and the band passes unchanged. Stereo-linked on the larger band peak.

    Instances: Overhead "Harsh" (3500 Hz, Q 0.9) and "Wash" (8000 Hz, Q 0.7, fast 20 / 300 ms),
    Snare Bottom overhead tone (3200 Hz, Q 0.9), Hihat + Cymbal "Harsh" (3200 Hz, Q 0.9, fast
    2 / 120 ms), "Sizzle" (11000 Hz, Q 1) and "Wash", Drum Bus "Tame" (4000 Hz, Q 0.6, fast
    5 / 200 ms). Fast times other than 2 / 60 ms are set by the owner after prepare with
    fast.setTimes (attack, release, sampleRate). */
struct DynamicCut
{
    IirPair band;     // filter c serves channel c
    EnvFollower fast; // 2 ms / 60 ms unless the owner sets other times
    EnvFollower slow; // 5 ms / 2500 ms: the memory of the last loud hit
    /** Greatest cut in dB, written by the owner before each chunk; 0 or less switches the block off. */
    float amountDb = 0.0f;
    double sampleRate = 48000.0;
    /** The cut of the last sample frame in dB (0 or positive); 0 while switched off. An owner
        whose switch skips process holds the meter at its last value: to show 0 there, write
        amountDb 0 and keep calling process, which then costs next to nothing. */
    std::atomic<float> grMeterDb { 0.0f };

    /** Designs the band-pass (unity gain at the centre, the centre kept within 20 Hz .. 0.45 times
        the rate), sets the default envelope times and clears the state. Allocates nothing. */
    void prepare (double sampleRate, float centreHz, float q) noexcept;
    /** Band filters, both envelope values and the meter back to 0. */
    void reset() noexcept;

    /** Sample i of up to two channels, in place. Off, finite input passes bit for bit and the
        envelopes keep their values, so the block resumes from them when switched on again. */
    void process (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        if (! (amountDb > 0.0f))
        {
            // Switched off the meter reads no cut, rather than the last cut before switching off.
            grMeterDb.store (0.0f, std::memory_order_relaxed);
            passSample (channels, n, i);
            return;
        }

        float b[2] {};
        float peak = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            b[c] = band.processSample (c, channels[c][i]); // a NaN comes out as 0 and clears the filter
            peak = std::max (peak, std::abs (b[c]));
        }
        const float cutDb = cutFor (peak, fast, slow);
        grMeterDb.store (cutDb, std::memory_order_relaxed);
        applyCut (channels, n, i, cutDb, b);
    }

    /** Samples 0 .. numSamples - 1, in place: exactly process on each in turn, with the band's
        coefficients and state and both envelopes held in locals for the run. */
    void processRun (float** channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;
        const int n = std::min (numChannels, 2);
        if (! (amountDb > 0.0f))
        {
            grMeterDb.store (0.0f, std::memory_order_relaxed);
            for (int i = 0; i < numSamples; ++i)
                passSample (channels, n, i);
            return;
        }

        // Both channels go through the band side by side in the lanes of one register. Over
        // pieces of the run the band and the envelopes go first, then the gains and outputs
        // (nothing there feeds back), so the exponentials no longer interrupt the recursions.
        IirPairLanes held;
        held.load (band, n);
        EnvFollower f = fast, s = slow;
        float cutDb = 0.0f;
        constexpr int piece = 256;
        __m128 bands[piece];
        float cuts[piece], gains[piece];
        for (int start = 0; start < numSamples; start += piece)
        {
            const int m = std::min (piece, numSamples - start);
            for (int k = 0; k < m; ++k)
            {
                const __m128 b = held.process (stereoLoad (channels, n, start + k));
                bands[k] = b;
                cuts[k] = cutFor (peakOfLanes (b), f, s);
            }
            vmath::runLanes (cuts, gains, m, [] (__m128 c) { return gainOf4 (c); });
            for (int k = 0; k < m; ++k)
            {
                const int i = start + k;
                const __m128 x = stereoLoad (channels, n, i);
                // As applyCut, lane by lane.
                __m128 y = x;
                if (cuts[k] > 0.0f)
                    y = _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (gains[k] - 1.0f), bands[k]));
                y = sanitizeLanes (y);
                channels[0][i] = lane0 (y);
                if (n > 1)
                    channels[1][i] = lane1 (y);
            }
            cutDb = cuts[m - 1];
        }
        held.store (band);
        fast.value = f.value;
        slow.value = s.value;
        grMeterDb.store (cutDb, std::memory_order_relaxed);
    }

    /** How far the fast level fv has risen towards the memory sv: clamp ((fv / sv - 0.45) / 0.55,
        0, 1), the ratio clamped to 0 .. 1 and taken as 0 over a silent memory. Silence or a fast
        level far below the memory of the last hit is no hit. Under 0.44 of the memory the ratio
        is surely under the 0.45 where the cut starts, so the divisions are skipped for the 0
        they would give (most samples between the hits). */
    static float hitShare (float fv, float sv) noexcept
    {
        if (! (sv > 1.0e-6f) || fv < 0.44f * sv)
            return 0.0f;
        const float r = std::clamp (fv / sv, 0.0f, 1.0f);
        return std::clamp ((r - 0.45f) / 0.55f, 0.0f, 1.0f);
    }

private:
    /** The cut in dB for the band's peak, advancing both envelopes. */
    float cutFor (float peak, EnvFollower& f, EnvFollower& s) const noexcept
    {
        const float fv = f.process (peak);
        const float sv = s.process (peak);
        const float t = hitShare (fv, sv);
        return std::min (amountDb * t * t * (3.0f - 2.0f * t), amountDb); // rounding may pass 1 by an ulp
    }

    static void applyCut (float** channels, int n, int i, float cutDb, const float* b) noexcept
    {
        if (cutDb > 0.0f)
        {
            // 10^(-cut / 20); a cut of 100 dB or more removes the band (gainOf4's lane).
            const float g = cutDb < 100.0f ? vmath::expFast (cutDb * -0.115129255f) : 0.0f;
            for (int c = 0; c < n; ++c)
                channels[c][i] = sanitize (channels[c][i] + (g - 1.0f) * b[c]);
        }
        else
        {
            passSample (channels, n, i);
        }
    }

    /** 10^(-cut / 20) of four cuts; a cut of 100 dB or more removes the band. */
    static __m128 gainOf4 (__m128 cutDb) noexcept
    {
        return _mm_and_ps (_mm_cmplt_ps (cutDb, _mm_set1_ps (100.0f)), vmath::expFast4 (_mm_mul_ps (cutDb, _mm_set1_ps (-0.115129255f))));
    }

    /** sanitize in every lane: a lane that is not finite, or is denormal or zero, becomes +0. */
    static __m128 sanitizeLanes (__m128 x) noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                        _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
        return _mm_and_ps (x, keep);
    }

    static void passSample (float** channels, int n, int i) noexcept
    {
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i]);
    }
};
} // namespace ambrelo
