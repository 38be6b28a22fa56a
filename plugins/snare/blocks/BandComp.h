#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** Compresses one band and adds it back on top of the signal: between hits the band is lifted by
    its depth, a hit that rises above the band's own slow level pulls the lift back, so the band
    swells back after each hit. The gain law is the squeeze compressor's, applied to the band. */
struct BandComp
{
    IirPair band;
    EnvFollower fast;
    EnvFollower slow;
    float depth = 6.0f;
    float ratio = 4.0f;

    BandComp() noexcept { setCompression (depth, ratio); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Band-pass of the band; designs only when a value changed (automation of other controls
        costs nothing). */
    void setBand (double sampleRate, float frequency, float q) noexcept;
    void setTimes (float attackMs, float releaseMs, double sampleRate) noexcept;

    /** The lift in linear gain minus one for the two envelope values (exposed for tests). */
    float lift (float fastValue, float slowValue) const noexcept
    {
        return liftFor (fastValue, slowValue, depth, ratio, maxLift, k, fullLiftBelow);
    }

    void process (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float y[2] {};
        float a = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            y[c] = band.processSample (c, channels[c][i]);
            a = std::max (a, std::abs (y[c]));
        }
        const float h = lift (fast.process (a), slow.process (a));
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i] + h * y[c]);
    }

    /** process() for samples 0..n of the channels, the band filter run ahead over short runs
        so its state stays in registers. */
    void processBlock (float* const* channels, int numChannels, int n) noexcept;

    /** Depth in dB (the lift between hits and the largest reduction) and ratio; the only way to
        change them, so the derived values stay in step. */
    void setCompression (float depthDb, float newRatio) noexcept
    {
        depth = depthDb;
        ratio = newRatio;
        maxLift = std::pow (10.0f, std::max (depth, 0.0f) / 20.0f);
        k = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
        // The ratio at which the power is 1e-4 above maxLift: ten thousand times its rounding.
        fullLiftBelow = k > 0.0f ? (float) std::pow (1.0001 * (double) maxLift, -1.0 / (double) k) : 0.0f;
    }

private:
    static float liftFor (float fastValue, float slowValue, float depth, float ratio, float maxLift, float k,
                          float fullLiftBelow) noexcept
    {
        if (! (depth > 0.0f))
            return 0.0f;
        // slowDb > -60 and a ratio above 1: reduction = clamp(depth + (fastDb - slowDb) k, 0, depth),
        // so the lift depth - reduction is clamp(-k (fastDb - slowDb), 0, depth), in the linear
        // domain a power of the envelope ratio (fastDb is floored at -100 dB).
        if (! (slowValue > 0.001f) || ! (ratio > 1.0f))
            return maxLift - 1.0f;
        const float ratioFastSlow = std::max (fastValue, 1.0e-5f) / slowValue;
        if (ratioFastSlow >= 1.0f)
            return 0.0f;
        // Well below the ratio where the power reaches the largest lift the minimum is known
        // without taking it (the margin is far above the power's rounding).
        if (ratioFastSlow < fullLiftBelow)
            return maxLift - 1.0f;
        return std::min (vmath::pow (ratioFastSlow, -k), maxLift) - 1.0f;
    }

    /** liftFor's decisions alone: true with the lift in lift where one decides it without the
        power; otherwise ratioFastSlow holds the envelope ratio whose power gives it. */
    static bool liftWithoutPower (float fastValue, float slowValue, float depth, float ratio, float fullLiftBelow,
                                  float maxLift, float& lift, float& ratioFastSlow) noexcept
    {
        lift = maxLift - 1.0f;
        if (! (depth > 0.0f))
        {
            lift = 0.0f;
            return true;
        }
        if (! (slowValue > 0.001f) || ! (ratio > 1.0f))
            return true;
        ratioFastSlow = std::max (fastValue, 1.0e-5f) / slowValue;
        if (ratioFastSlow >= 1.0f)
        {
            lift = 0.0f;
            return true;
        }
        return ratioFastSlow < fullLiftBelow;
    }

    float maxLift = 1.0f;
    float k = 0.0f;
    /** Envelope ratios below this get the full lift: pow (ratio, -k) is above maxLift there. */
    float fullLiftBelow = 0.0f;
    float bandFrequency = -1.0f, bandQ = -1.0f;
    double bandRate = 0.0;
};
} // namespace ambrelo
