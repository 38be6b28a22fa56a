#pragma once

#include "dsp/VectorMath.h"

namespace ambrelo
{
/** gains[i] = 10^(db[i] / 20) for i in [0, n), four at a time; 0 at -100 dB and below (db and
    gains distinct). */
inline void dbGainRun (const float* db, float* gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gains[i] = db[i] * 0.05f;
    vmath::exp10Run (gains, gains, n);
    for (int i = 0; i < n; ++i)
        gains[i] = db[i] > -100.0f ? gains[i] : 0.0f;
}
} // namespace ambrelo
