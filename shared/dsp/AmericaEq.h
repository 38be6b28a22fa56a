#pragma once

#include "dsp/IirPair.h"

#include <array>

namespace ambrelo
{
/** The "America" voicing EQ: one amount (dB) moves three filters whose frequencies, shapes and
    proportions depend on the drum's voicing (1 Kick, 2 Tom, 3 Overhead / Snare Bottom /
    Hihat + Cymbal, 4 Drum Bus). The owner runs the bands under its own switches. */
struct AmericaEq
{
    std::array<IirPair, 3> band;
    int mode = 1;
    /** The amount the bands were designed for; -1 after preparation, so the first update designs. */
    float lastAmount = -1.0f;
    double sampleRate = 48000.0;

    void prepare (double sampleRate, int voicingMode) noexcept;
    void reset() noexcept;
    /** Redesigns the three bands in place for amount a dB; an unchanged amount does nothing. */
    void setAmount (float a) noexcept;

    float processSample (int channel, float x) noexcept
    {
        return band[2].processSample (channel, band[1].processSample (channel, band[0].processSample (channel, x)));
    }

    void snapToZero() noexcept;
};
} // namespace ambrelo
