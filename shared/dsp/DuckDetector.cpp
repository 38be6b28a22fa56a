#include "dsp/DuckDetector.h"

namespace ambrelo
{
void DuckDetector::prepare (double sampleRate) noexcept
{
    fast.setTimes (0.3f, 40.0f, sampleRate);
    slow.setTimes (5.0f, 2500.0f, sampleRate);
    gain.setTimes (0.5f, 150.0f, sampleRate);
    reset();
}

void DuckDetector::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    gain.value = 0.0f;
    reductionDb = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void DuckDetector::setRelease (float releaseMs, double sampleRate) noexcept
{
    // A release below 10 ms would click on every hit; a value that is no number takes the floor.
    gain.setTimes (0.5f, releaseMs > 10.0f ? releaseMs : 10.0f, sampleRate);
}
} // namespace ambrelo
