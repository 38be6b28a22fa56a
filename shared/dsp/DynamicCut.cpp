#include "dsp/DynamicCut.h"

namespace ambrelo
{
void DynamicCut::prepare (double sr, float centreHz, float q) noexcept
{
    sampleRate = sr;
    // Kept off the top of the band where the band-pass would crowd the Nyquist frequency.
    const double f = ! (centreHz >= 20.0f) ? 20.0 : std::min ((double) centreHz, 0.45 * sr);
    band.reset();
    band.setBandPass (sr, (float) f, q);
    fast.setTimes (2.0f, 60.0f, sr);
    slow.setTimes (5.0f, 2500.0f, sr);
    reset();
}

void DynamicCut::reset() noexcept
{
    band.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}
} // namespace ambrelo
