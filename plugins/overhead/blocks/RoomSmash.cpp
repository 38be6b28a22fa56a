#include "RoomSmash.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
    float toDb (float v) noexcept
    {
        return v > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
    }
} // namespace

void RoomSmash::prepare (double sampleRate) noexcept
{
    detector.setHighPass (sampleRate, 120.0f, 0.7071f);
    fast.setTimes (0.2f, 60.0f, sampleRate);
    slow.setTimes (5.0f, 2000.0f, sampleRate);
    hold.setTimes (0.0f, 400.0f, sampleRate);
    reset();
}

void RoomSmash::reset() noexcept
{
    detector.reset();
    fast.value = slow.value = hold.value = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

float RoomSmash::gain (const float* values, int channels) noexcept
{
    if (! (amountDb > 0.0f))
    {
        grMeterDb.store (0.0f, std::memory_order_relaxed);
        return 1.0f;
    }
    float u = 0.0f;
    for (int c = 0; c < std::clamp (channels, 1, 2); ++c)
        u = std::max (u, std::abs (detector.processSample (c, values[c])));
    if (! std::isfinite (u))
        u = 0.0f;

    fast.process (u);
    const float d = toDb (fast.value);
    slow.process (fast.value);
    const float s = toDb (slow.value);

    float v = 0.0f;
    if (s > -60.0f)
    {
        const float k = 1.0f - 1.0f / ratio;
        v = std::clamp ((d - (s - amountDb / k)) * k, 0.0f, amountDb);
    }
    hold.process (holdShare * v);
    const float gr = std::max (hold.value, v);
    grMeterDb.store (gr, std::memory_order_relaxed);
    const float db = amountDb - gr;
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace ambrelo
