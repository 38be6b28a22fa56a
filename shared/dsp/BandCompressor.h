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
/** Lifts one band by a resting amount and takes part of it back on hits: the band's peak is
    compressed against a threshold that floats depthDb / (1 - 1/ratio) below its own slow level,
    so a steady band settles at the full depth and the reduction relaxes between hits. The band
    (a band-pass the owner designs) is added to the signal with gain 10^((lift - reduction)/20) - 1.
    Stereo-linked. */
struct BandCompressor
{
    IirPair band;
    EnvFollower peak;     // times from the owner's attack and release
    EnvFollower slowPeak; // 5 ms / 2000 ms, follows peak's value
    float liftDb = 0.0f;
    float depthDb = 0.0f;
    float ratio = 4.0f;
    /** Present reduction in dB (positive), for the editor. */
    std::atomic<float> grMeterDb { 0.0f };

    /** Band state cleared, peak 3 / 120 ms, slow 5 / 2000 ms, values and meter 0. The owner
        designs the band afterwards. */
    void prepare (double sampleRate) noexcept;
    /** Band state, envelope values and meter 0; coefficients and settings stay. */
    void reset() noexcept;
    void snapToZero() noexcept { band.snapToZero(); }

    /** Sample i of channels 0 .. min (numChannels, 2) - 1, in place. */
    void process (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float x[2] {};
        float b[2] {};
        float p = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            x[c] = sanitize (channels[c][i]);
            b[c] = band.processSample (c, x[c]);
            p = std::max (p, std::abs (b[c]));
        }
        const float v = peak.process (p);
        slowPeak.process (v);

        const float r = reductionDb (v, slowPeak.value);
        grMeterDb.store (r, std::memory_order_relaxed);

        const float g = bandGain (liftDb - r);
        if (g - 1.0f == 0.0f)
        {
            for (int c = 0; c < n; ++c)
                channels[c][i] = x[c];
            return;
        }
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (x[c] + (g - 1.0f) * b[c]);
    }

    /** Samples 0 .. numSamples - 1, in place: exactly process on each in turn (the meter is
        written once, with the last sample's reduction). Both channels go through the band side
        by side in the lanes of one register, with its coefficients, its states and both
        envelopes held in locals for the run. Over pieces of the run, the band and the envelopes
        go first (nothing after them feeds back into them), then the reductions, gains and
        outputs: the logarithm and exponential calls then no longer interrupt the recursions. */
    void processRun (float** channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;
        const int n = std::min (numChannels, 2);
        IirPairLanes lanes;
        lanes.load (band, n);
        EnvFollower pk = peak, sp = slowPeak;
        // The settings and the knee and gain caches in locals for the run (the stores to the
        // channels would otherwise reload them on every sample); the knee cache is filled first,
        // as the first sample to need it would fill it.
        const bool compressing = depthDb > 0.0f && ratio > 1.0f;
        if (compressing)
            updateKnee();
        const float depth = depthDb, lift = liftDb, sl = slope, knee = kneeRatio, below = kneeBelow;
        float gainDb = lastGainDb, gain = lastGain;
        float r = 0.0f;
        constexpr int piece = 256;
        __m128 bands[piece];
        float levels[piece], slowLevels[piece], dbs[piece], gains[piece];
        for (int start = 0; start < numSamples; start += piece)
        {
            const int m = std::min (piece, numSamples - start);
            for (int k = 0; k < m; ++k)
            {
                const __m128 b = lanes.process (sanitizeLanes (stereoLoad (channels, n, start + k)));
                bands[k] = b;
                levels[k] = pk.process (peakOfLanes (b));
                slowLevels[k] = sp.process (levels[k]);
            }
            // The reductions, then all their gains four at a time, then the outputs. Between hits
            // most levels sit inside the knee and need the logarithm: the piece's quotients take
            // it four at a time first (the same value reductionFor would take).
            if (compressing)
            {
                for (int k = 0; k < m; ++k)
                    dbs[k] = kneeQuotient (levels[k], slowLevels[k]);
                vmath::log10Run (dbs, dbs, m);
                for (int k = 0; k < m; ++k)
                {
                    const float log10q = dbs[k];
                    r = reductionFor (levels[k], slowLevels[k], depth, sl, knee, below, [log10q] (float) { return log10q; });
                    dbs[k] = lift - r;
                }
            }
            else
            {
                r = 0.0f;
                for (int k = 0; k < m; ++k)
                    dbs[k] = lift;
            }
            vmath::runLanes (dbs, gains, m, [] (__m128 db) { return gainOf4 (db); });
            for (int k = 0; k < m; ++k)
            {
                const int i = start + k;
                const float g = gains[k];
                const __m128 x = sanitizeLanes (stereoLoad (channels, n, i));
                const __m128 y = g - 1.0f == 0.0f ? x : sanitizeLanes (_mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (g - 1.0f), bands[k])));
                channels[0][i] = lane0 (y);
                if (n > 1)
                    channels[1][i] = lane1 (y);
            }
            gainDb = dbs[m - 1];
            gain = gains[m - 1];
        }
        lastGainDb = gainDb;
        lastGain = gain;
        lanes.store (band);
        peak.value = pk.value;
        slowPeak.value = sp.value;
        grMeterDb.store (r, std::memory_order_relaxed);
    }

    /** The reduction for a peak value v against a slow value (both linear). */
    float reductionDb (float v, float slow) noexcept
    {
        if (! (depthDb > 0.0f && ratio > 1.0f))
            return 0.0f;
        // 20 log10 (slow) > -60; below it the band is too quiet to be compressed.
        if (! (slow > 1.0e-3f))
            return 0.0f;
        updateKnee();
        return reductionFor (v, slow, depthDb, slope, kneeRatio, kneeBelow, [] (float q) { return vmath::log10 (q); });
    }

private:
    /** The knee cache for the present depth and ratio. */
    void updateKnee() noexcept
    {
        if (depthDb != lastDepthDb || ratio != lastRatio)
        {
            lastDepthDb = depthDb;
            lastRatio = ratio;
            slope = 1.0f - 1.0f / ratio;
            kneeRatio = std::pow (10.0f, -depthDb / (20.0f * slope));
            kneeBelow = 0.999f * kneeRatio;
        }
    }

    /** The quotient whose logarithm reductionFor takes inside the knee. */
    [[gnu::always_inline]] static float kneeQuotient (float v, float slow) noexcept { return std::max (v, 1.0e-5f) / slow; }

    /** reductionDb while compressing, over the knee cache given; log10of (q) gives the base-10
        logarithm of kneeQuotient (v, slow). */
    template <typename Log10>
    [[gnu::always_inline]] static float reductionFor (float v, float slow, float depth, float sl, float knee, float below,
                                                      Log10&& log10of) noexcept
    {
        // 20 log10 (slow) > -60; below it the band is too quiet to be compressed.
        if (! (slow > 1.0e-3f))
            return 0.0f;
        // r = clamp ((P - S + depth / k) k, 0, depth) with P floored at -100 dB, decided in the
        // linear domain: the logarithm is taken only between no reduction and the full depth.
        // Clearly under the knee, or at or above the slow level, the outcome is known without the
        // division (the usual case on and between hits).
        const float m = std::max (v, 1.0e-5f);
        if (m < below * slow)
            return 0.0f;
        if (m >= slow && knee < 1.0f)
            return depth;
        const float q = kneeQuotient (v, slow);
        if (q <= knee)
            return 0.0f;
        if (q >= 1.0f)
            return depth;
        return std::clamp (sl * 20.0f * log10of (q) + depth, 0.0f, depth);
    }

    /** 10^(dB/20), 0 at -100 dB and below, 1 where that is no number; four at a time, gainOf
        is its lane 0. */
    static __m128 gainOf4 (__m128 db) noexcept
    {
        const __m128 g = _mm_and_ps (_mm_cmpgt_ps (db, _mm_set1_ps (-100.0f)), vmath::expFast4 (_mm_mul_ps (db, _mm_set1_ps (0.11512925f))));
        const __m128 finite = _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), g), _mm_set1_ps (std::numeric_limits<float>::infinity()));
        return _mm_or_ps (_mm_and_ps (finite, g), _mm_andnot_ps (finite, _mm_set1_ps (1.0f)));
    }
    static float gainOf (float db) noexcept
    {
        const float g = db > -100.0f ? vmath::expFast (db * 0.11512925f) : 0.0f;
        return std::isfinite (g) ? g : 1.0f;
    }

    float lastGainDb = 0.0f;
    float lastGain = 1.0f;
    float lastDepthDb = 0.0f;
    float lastRatio = 0.0f;
    float slope = 0.0f;
    float kneeRatio = 0.0f;
    float kneeBelow = 0.0f; // a little under kneeRatio: a ratio under it is surely under the knee

    /** sanitize in every lane: a lane that is not finite, or is denormal or zero, becomes +0. */
    static __m128 sanitizeLanes (__m128 x) noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                        _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
        return _mm_and_ps (x, keep);
    }

    /** 10^(dB/20), 0 at -100 dB and below; the last value is kept, as between hits and on
        steady bands the gain holds still for long stretches. */
    float bandGain (float db) noexcept
    {
        if (db != lastGainDb)
        {
            lastGainDb = db;
            lastGain = gainOf (db);
        }
        return lastGain;
    }
};
} // namespace ambrelo
