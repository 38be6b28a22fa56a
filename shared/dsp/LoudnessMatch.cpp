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

float LoudnessMatch::update (float inPeak, float outPeak) noexcept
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
} // namespace ambrelo
