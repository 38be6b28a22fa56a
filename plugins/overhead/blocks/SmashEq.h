#pragma once

#include "dsp/IirPair.h"

namespace ambrelo
{
/** The Room role's voicing of the "America" knob: a broad cut of the low mud at 250 Hz and a
    presence lift at 3 kHz, no air. Designed in place, so the audio thread may move it. */
struct SmashEq
{
    IirPair low;
    IirPair high;
    float lastAmerica = -1.0f;
    double sampleRate = 48000.0;

    /** Flat, then designed for an amount of 0 (the parameter update sets the real one). */
    void prepare (double sr) noexcept;
    void reset() noexcept;
    void snapToZero() noexcept;

    /** Redesigns both filters when a differs from the amount they were designed for. */
    void setAmerica (float a) noexcept;

    float process (int channel, float x) noexcept
    {
        return high.processSample (channel, low.processSample (channel, x));
    }
};
} // namespace ambrelo
