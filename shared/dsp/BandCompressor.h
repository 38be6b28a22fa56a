#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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

    /** The reduction for a peak value v against a slow value (both linear). */
    float reductionDb (float v, float slow) noexcept
    {
        if (! (depthDb > 0.0f && ratio > 1.0f))
            return 0.0f;
        // 20 log10 (slow) > -60; below it the band is too quiet to be compressed.
        if (! (slow > 1.0e-3f))
            return 0.0f;
        if (depthDb != lastDepthDb || ratio != lastRatio)
        {
            lastDepthDb = depthDb;
            lastRatio = ratio;
            slope = 1.0f - 1.0f / ratio;
            kneeRatio = std::pow (10.0f, -depthDb / (20.0f * slope));
        }
        // r = clamp ((P - S + depth / k) k, 0, depth) with P floored at -100 dB, decided in the
        // linear domain: the logarithm is taken only between no reduction and the full depth.
        const float q = std::max (v, 1.0e-5f) / slow;
        if (q <= kneeRatio)
            return 0.0f;
        if (q >= 1.0f)
            return depthDb;
        return std::clamp (slope * 20.0f * std::log10 (q) + depthDb, 0.0f, depthDb);
    }

private:
    float lastGainDb = 0.0f;
    float lastGain = 1.0f;
    float lastDepthDb = 0.0f;
    float lastRatio = 0.0f;
    float slope = 0.0f;
    float kneeRatio = 0.0f;

    /** 10^(dB/20), 0 at -100 dB and below; the last value is kept, as between hits and on
        steady bands the gain holds still for long stretches. */
    float bandGain (float db) noexcept
    {
        if (db != lastGainDb)
        {
            lastGainDb = db;
            lastGain = db > -100.0f ? std::exp (db * 0.11512925f) : 0.0f;
            if (! std::isfinite (lastGain))
                lastGain = 1.0f;
        }
        return lastGain;
    }
};
} // namespace ambrelo
