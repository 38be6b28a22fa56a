#pragma once

#include "dsp/EnvFollower.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** Holds a stage's output level at its input level, within a ratio range, so that an EQ stage
    changes the tone but not the perceived level. Runs on squared peaks. */
struct LoudnessMatch
{
    EnvFollower inPower;
    EnvFollower outPower;
    float gain = 1.0f;
    float gainCoef = 0.0f;
    float minRatio = 1.0f;
    float maxRatio = 4.0f;

    /** Both envelopes envMs up and down; the gain moves with smoothMs. minRatio and maxRatio are
        the owner's to set. */
    void prepare (double sampleRate, float envMs, float smoothMs) noexcept;
    void reset() noexcept;

    /** Feeds the stage's input and output peaks (over channels); returns the gain for its output.
        Inline: owners call it on every sample. */
    float update (float inPeak, float outPeak) noexcept
    {
        const float i = inPower.process (inPeak * inPeak);
        const float o = outPower.process (outPeak * outPeak);
        float r = 1.0f;
        if (o > 1.0e-12f)
        {
            r = std::sqrt (i / o);
            r = r < minRatio ? minRatio : std::min (maxRatio, r);
        }
        gain = r + (gain - r) * gainCoef;
        return gain;
    }

    /** update on samples 0..n in turn, gains[j] the gain for sample j: the same gains and state
        bit for bit, four samples a step: both envelopes in one SSE register, four roots and
        divisions at once, then the smoothing. gains may be inPeak or outPeak. */
    void updateRun (const float* inPeak, const float* outPeak, float* gains, int n) noexcept;
};
} // namespace ambrelo
