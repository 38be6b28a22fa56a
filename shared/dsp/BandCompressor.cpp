/*
 * Clears the compressor's running state, with prepare also setting both envelopes' times.
 */
#include "dsp/BandCompressor.h"

namespace ambrelo
{
void BandCompressor::prepare (double sampleRate) noexcept
{
    band.reset();
    slowPeak.setTimes (5.0f, 2000.0f, sampleRate);
    peak.setTimes (3.0f, 120.0f, sampleRate);
    reset();
}

void BandCompressor::reset() noexcept
{
    band.reset();
    peak.value = 0.0f;
    slowPeak.value = 0.0f;
    // Relaxed is enough: the meter publishes no other data.
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}
} // namespace ambrelo
