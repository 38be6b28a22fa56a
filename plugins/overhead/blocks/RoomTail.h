#pragma once

#include "dsp/IirPair.h"
#include "dsp/RoomFdn.h"

#include <cstdint>

namespace ambrelo
{
/** The Room role's algorithmic room: a short, dense feedback-delay room on a low-passed copy of
    the signal, added at a fixed level. After a second of silence with its tail decayed it is
    cleared and stops computing; the first sound wakes it. The silence is judged on every channel
    together, so a quiet left side never cuts the right side's tail. */
struct RoomTail
{
    RoomFdn fdn;
    IirPair inputLowPass; // filter c serves channel c
    float inEnv = 0.0f;   // peak envelope of the input, over the channels
    float tailEnv = 0.0f; // peak envelope of the room's output, over the channels
    float envCoef = 0.0f;
    std::int32_t silentSamples = 0;
    std::int32_t silenceLimit = 48000;
    bool sleeping = false;

    /** Sizes and designs the room for the rate (allocates), then resets. */
    void prepare (double sampleRate);
    /** Room, filter, envelopes and the silence count cleared; awake. */
    void reset() noexcept;
    void snapToZero() noexcept;

    /** One sample frame: x holds the channels' input, tail receives the tail sample to add to
        each (0 while sleeping). channels is 1 or 2. */
    void process (const float* x, float* tail, int channels) noexcept;
    /** process on frames 0 .. n - 1 of x in turn, tail[c][i] receiving frame i's tail: the same
        tails and state bit for bit. While awake, the stretch that cannot reach the silence limit
        runs its filter and room over the whole stretch, both channels in lockstep; asleep and at
        the limit it goes frame by frame. tail must not be x. */
    void processRun (const float* const* x, float* const* tail, int channels, int n) noexcept;
};
} // namespace ambrelo
