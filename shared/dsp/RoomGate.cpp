/*
 * Turns times into per-sample coefficients and a hold count; setGateMs must follow prepare, which
 * sets the rate and switches the gate off.
 */
#include "dsp/RoomGate.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace ambrelo
{
void RoomGate::prepare (double sr) noexcept
{
    sampleRate = sr;
    fast.setTimes (0.5f, 25.0f, sr);
    slow.setTimes (5.0f, 2000.0f, sr);
    // After 1 ms about 37 % of the gap to the target remains.
    openCoef = (float) std::exp (-1.0 / (0.001 * sr));
    closeCoef = (float) std::exp (-1.0 / (0.07 * sr));
    enabled = false;
    gateSamples = 0;
    reset();
}

void RoomGate::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    gateGain = 0.0f;
    counter = 0;
}

void RoomGate::setGateMs (float ms) noexcept
{
    enabled = ms > 1.0f;
    // 200 ms at 48 kHz gives 9600 samples.
    gateSamples = juce::roundToInt (ms * 0.001 * sampleRate);
}
} // namespace ambrelo
