#include "dsp/LoudnessMatch.h"

#include <cmath>

namespace ambrelo
{
void LoudnessMatch::prepare (double sampleRate, float envMs, float smoothMs) noexcept
{
    inPower.setTimes (envMs, envMs, sampleRate);
    outPower.setTimes (envMs, envMs, sampleRate);
    gainCoef = EnvFollower::coefficient (smoothMs, sampleRate);
    reset();
}

void LoudnessMatch::reset() noexcept
{
    inPower.value = 0.0f;
    outPower.value = 0.0f;
    gain = 1.0f;
}
} // namespace ambrelo
