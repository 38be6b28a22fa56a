#pragma once

#include "dsp/EnvFollower.h"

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

    /** Feeds the stage's input and output peaks (over channels); returns the gain for its output. */
    float update (float inPeak, float outPeak) noexcept;
};
} // namespace ambrelo
