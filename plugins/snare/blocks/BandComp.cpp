#include "blocks/BandComp.h"

namespace ambrelo
{
void BandComp::prepare (double sampleRate) noexcept
{
    band.reset();
    slow.setTimes (5.0f, 2000.0f, sampleRate);
    bandRate = 0.0; // the next setBand designs at the new rate
    reset();
}

void BandComp::reset() noexcept
{
    band.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
}

void BandComp::setBand (double sampleRate, float frequency, float q) noexcept
{
    if (sampleRate == bandRate && frequency == bandFrequency && q == bandQ)
        return;
    bandRate = sampleRate;
    bandFrequency = frequency;
    bandQ = q;
    band.setBandPass (sampleRate, frequency, q);
}

void BandComp::setTimes (float attackMs, float releaseMs, double sampleRate) noexcept
{
    fast.setTimes (attackMs, releaseMs, sampleRate);
}
} // namespace ambrelo
