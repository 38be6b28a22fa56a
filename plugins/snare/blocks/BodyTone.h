#pragma once

#include "dsp/HitDetector.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** A hidden two-sine tone at the body frequency that starts on every detected hit and dies away
    with a 32 ms time constant, backing up the heavy hits. */
struct BodyTone
{
    HitDetector detector;
    double phase1 = 0.0, phase2 = 0.0;
    double step1 = 0.0, step2 = 0.0;
    /** The two sines and cosines at phase1 and phase2, turned on by a rotation of step1 and
        step2 each sample instead of a sine call per sample; set again from the phase itself at
        each wrap, so rounding never builds up over more than one period. */
    double sin1 = 0.0, cos1 = 1.0, sin2 = 0.0, cos2 = 1.0;
    double rotCos1 = 1.0, rotSin1 = 0.0, rotCos2 = 1.0, rotSin2 = 0.0;
    float level = 0.0f;
    float envelope = 0.0f;
    float decayFactor = 0.0f;
    float riseCoefficient = 0.0f;
    float amplitude = 0.0f;
    float toneLevel = 0.16f;
    double sampleRate = 44100.0;

    /** Detector set up for the processed snare (capture 3 ms, lock-out 30 ms), tone silent. */
    void prepare (double fs) noexcept;
    void reset() noexcept;

    /** The tone at bodyHz (and 1.48 times it) with a level from the body gain (0..15 dB). */
    void setTone (float bodyHz, float bodyGainDb) noexcept;

    /** Adds the tone to every channel at sample i. */
    void process (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float k = 0.0f;
        for (int c = 0; c < n; ++c)
            k = std::max (k, std::abs (sanitize (channels[c][i])));

        const float v = detector.process (k, -1.0f);
        if (v > 0.0f)
        {
            envelope = 1.0f;
            level = 0.0f;
            phase1 = phase2 = 0.0;
            sin1 = sin2 = 0.0;
            cos1 = cos2 = 1.0;
            amplitude = std::clamp (detector.capturePeak, 0.0f, 1.5f) * v;
        }
        const float e = envelope;
        envelope *= decayFactor;
        if (envelope < 1.0e-30f)
            envelope = 0.0f;
        level += (e - level) * riseCoefficient;
        if (level < 0.00001f)
        {
            if (level < 1.0e-30f)
                level = 0.0f;
            return; // silent between hits: the phases wait for the next one
        }

        const float mix = (float) (0.72 * sin1 + 0.28 * sin2);
        const float y = mix * level * amplitude * toneLevel;
        phase1 += step1;
        phase2 += step2;
        rotate (sin1, cos1, rotCos1, rotSin1);
        rotate (sin2, cos2, rotCos2, rotSin2);
        constexpr double twoPi = 6.283185307179586;
        if (phase1 > twoPi)
        {
            phase1 -= twoPi;
            sin1 = std::sin (phase1);
            cos1 = std::cos (phase1);
        }
        if (phase2 > twoPi)
        {
            phase2 -= twoPi;
            sin2 = std::sin (phase2);
            cos2 = std::cos (phase2);
        }
        for (int c = 0; c < n; ++c)
            channels[c][i] += y;
    }

    /** process() for samples 0..n of the channels: the same output and state bit for bit, with
        the tone's state in locals. The keys of a piece are read first, the tone is worked out
        into a buffer of its own, then added (-0 where the tone rests, which leaves every sample
        as it was). */
    void processRun (float* const* channels, int numChannels, int n) noexcept;

private:
    static void rotate (double& s, double& c, double rc, double rs) noexcept
    {
        const double sn = s * rc + c * rs;
        c = c * rc - s * rs;
        s = sn;
    }
};
} // namespace ambrelo
