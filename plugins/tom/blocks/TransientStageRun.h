#pragma once

#include "dsp/TransientStage.h"

namespace ambrelo
{
/** A TransientStage over a run of samples: exactly what processSample leaves on each in turn
    (output and both state sets, bit for bit), with an unlinked stage's two channels in the two
    lanes of SSE2 registers (each lane the scalar double arithmetic of its channel) and its two
    state sets, which take alternate samples, worked on side by side. The Tom runs four stages
    this way: its shaper's attack and low-band sustain and the Channel's two. */
struct TransientStageRun
{
    /** Samples 0..n of up to two channels, in place. */
    static void run (TransientStage& stage, float* const* channels, int numChannels, int n) noexcept;
};
} // namespace ambrelo
