/*
 * Turns envelope times into the per-sample factors that process applies.
 */
#include "dsp/EnvFollower.h"

namespace ambrelo
{
float EnvFollower::coefficient (float ms, double sampleRate) noexcept
{
    // Negated so that NaN also gives 0: value then jumps straight to x.
    if (! (ms > 0.0f) || ! (sampleRate > 0.0))
        return 0.0f;
    return std::exp (-1.0f / (ms * 0.001f * (float) sampleRate));
}

void EnvFollower::setTimes (float attackMs, float releaseMs, double sampleRate) noexcept
{
    attackCoef = coefficient (attackMs, sampleRate);
    releaseCoef = coefficient (releaseMs, sampleRate);
}
} // namespace ambrelo
