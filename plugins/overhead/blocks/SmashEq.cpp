/*
 * One amount sets a cut and a lift together, and both filters are redesigned only when that amount
 * changes.
 */
#include "SmashEq.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
    float gainOf (float db) noexcept
    {
        return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }
} // namespace

void SmashEq::prepare (double sr) noexcept
{
    sampleRate = sr;
    low.setIdentity();
    high.setIdentity();
    // -1 forces the design below even if the last amount was 0, because the filters depend on the
    // rate as well.
    lastAmerica = -1.0f;
    setAmerica (0.0f);
    reset();
}

void SmashEq::reset() noexcept
{
    low.reset();
    high.reset();
}

void SmashEq::snapToZero() noexcept
{
    low.snapToZero();
    high.snapToZero();
}

void SmashEq::setAmerica (float a) noexcept
{
    if (a == lastAmerica)
        return;
    // An amount of 10 gives -4 dB here, a factor of about 0.63, and +2.5 dB, about 1.33, on the
    // next line.
    low.setPeak (sampleRate, 250.0f, 1.0f, gainOf (-0.4f * a));
    high.setPeak (sampleRate, (float) std::min (0.4 * sampleRate, 3000.0), 1.2f, gainOf (0.25f * a));
    lastAmerica = a;
}
} // namespace ambrelo
