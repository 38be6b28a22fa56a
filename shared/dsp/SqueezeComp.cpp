#include "dsp/SqueezeComp.h"

namespace ambrelo
{
void SqueezeComp::prepare (double sampleRate, float fastAttackMs, float fastReleaseMs, float slowAttackMs,
                           float slowReleaseMs) noexcept
{
    fast.setTimes (fastAttackMs, fastReleaseMs, sampleRate);
    slow.setTimes (slowAttackMs, slowReleaseMs, sampleRate);
    reset();
}

void SqueezeComp::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    grMeterDb.store (0.0f);
}
} // namespace ambrelo
