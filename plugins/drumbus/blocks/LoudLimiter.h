#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Limiter.h"
#include "dsp/LinkwitzRiley4.h"

#include <array>
#include <atomic>

namespace ambrelo
{
/** The Drum Bus "Loud" stage: three bands (below 150 Hz, 150 to 3000 Hz, above 3000 Hz), each
    limited to a ceiling a fixed number of dB under its own recent peak and raised by the same
    number of dB, summed and DC-blocked. It runs on a 2 ms look-ahead and cross-fades with its own
    delayed input, so switching it never jumps in time; it always runs, so its delays and states
    are continuous when the engage ramp moves. The owner writes ceilingFactor and makeup. */
struct LoudLimiter
{
    /** The bands' release times, low to high. */
    static constexpr float releaseMs[3] = { 120.0f, 40.0f, 20.0f };

    struct BandLevel
    {
        float attackCoef = 0.0f;
        float releaseCoef = 0.0f;
        float value = 0.0f;
    };

    LinkwitzRiley4 lowSplit;  // 150 Hz
    LinkwitzRiley4 highSplit; // 3000 Hz, on the part above 150 Hz
    std::array<Limiter, 3> bands;
    std::array<BandLevel, 3> bandLevel;
    float ceilingFactor = 1.0f;
    float makeup = 1.0f;
    float dcIn[2] {};
    float dcOut[2] {};
    float dcCoef = 0.0f;
    /** The deepest band reduction of the last sample (0 or negative dB). */
    std::atomic<float> grMeterDb { 0.0f };
    std::array<DelayLine, 2> inputDelay;

    /** Sizes everything for the rate (the only call that allocates) and resets. */
    void prepare (double sampleRate, int maxBlock, int numChannels);
    void reset() noexcept;

    /** The look-ahead in samples: the stage's delay. */
    int lookahead() const noexcept { return bands[0].lookahead(); }

    /** Sample i of up to two channels, in place; engage 0..1 cross-fades from the delayed input
        to the limited bands. */
    void process (float** channels, int numChannels, int i, float engage) noexcept;
};
} // namespace ambrelo
