#pragma once

#include "dsp/EnvFollower.h"

namespace ambrelo
{
/** Cuts a room's tail a set time after the last dry hit: open (1 ms) while the dry send shows hits,
    held for the gate time after the last one, then faded out over 70 ms. */
struct RoomGate
{
    EnvFollower fast;
    EnvFollower slow;
    float gateGain = 0.0f;
    float openCoef = 0.0f;
    float closeCoef = 0.0f;
    int counter = 0;
    int gateSamples = 0;
    bool enabled = false;
    double sampleRate = 48000.0;

    /** Times for sr; off, hold 0, all state cleared. */
    void prepare (double sr) noexcept;
    void reset() noexcept;
    /** Per chunk: the gate time in ms ("revGate"); 1 ms or less switches the gate off. */
    void setGateMs (float ms) noexcept;

    /** key: the peak over channels of the room's dry send. Returns the gain for the wet signal. */
    float process (float key) noexcept
    {
        if (! enabled)
            return 1.0f;
        fast.process (key);
        slow.process (key);
        float open = 0.0f;
        if (slow.value > 1.0e-6f && fast.value > 0.28f * slow.value)
        {
            counter = gateSamples;
            open = 1.0f;
        }
        else if (counter >= 1)
        {
            open = counter >= 2 ? 1.0f : 0.0f;
            --counter;
        }
        gateGain = open + (gateGain - open) * (open > gateGain ? openCoef : closeCoef);
        return gateGain;
    }
};
} // namespace ambrelo
