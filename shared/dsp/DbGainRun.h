#pragma once

#include "dsp/VectorMath.h"

namespace ambrelo
{
/** gains[i] = 10^(db[i] / 20) for i in [0, n), the power of the float db[i] * 0.05f; 0 at -100 dB
    and below (db and gains distinct). */
inline void dbGainRun (const float* db, float* gains, int n) noexcept
{
    vmath::exp10ScaledRun (db, 0.05f, -100.0f, gains, n);
}
} // namespace ambrelo
