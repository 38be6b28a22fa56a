#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/LinkwitzRiley4.h"

#include <atomic>
#include <cstdint>

namespace ambrelo
{
/** The Drum Bus compressor ("Squash"): stereo-linked and per sample, with a threshold that follows
    a slow envelope of the signal, so Swell sets how far the loudest hits are pushed under the
    running level rather than under a fixed threshold. The band below 80 Hz takes only a share
    (Sub) of the reduction and never drives the detector. Knee and timing follow the mode
    (0 Soft, 1 Hard, 2 Brit); the owner writes amountDb, ratio, subAmount, kneeDb and mode. */
struct SquashCompressor
{
    LinkwitzRiley4 split; // 80 Hz
    EnvFollower fast; // the detector, timed by setTimes and the mode
    EnvFollower slow; // the running level, 5 ms / 2000 ms
    float amountDb = 0.0f;
    float ratio = 4.0f;
    float subAmount = 0.1f;
    float kneeDb = 6.0f;
    float attackMs = 6.0f;
    float releaseMs = 150.0f;
    std::int32_t mode = 0;
    double sampleRate = 48000.0;
    /** The present reduction in dB (0 or positive), for the editor. */
    std::atomic<float> grMeterDb { 0.0f };

    /** Designs the crossover, times both envelopes and resets. */
    void prepare (double sampleRate, int maxBlock);
    /** Crossover state, both envelope values and the meter back to 0. */
    void reset() noexcept;
    /** Stores the times and gives the detector the mode's share of them (at least 0.1 ms attack
        and 5 ms release). */
    void setTimes (float newAttackMs, float newReleaseMs) noexcept;
    /** Knee and timing factors of mode m (below 0 counts as Soft, above 2 as Brit); the stored
        times are applied again with the new factors. */
    void setMode (int m) noexcept;

    /** The mode's attack and release factors. */
    float attackFactor() const noexcept { return mode == 2 ? 0.5f : 1.0f; }
    float releaseFactor() const noexcept { return mode == 2 ? 0.6f : 1.0f; }

    /** The reduction (dB) for a fast and a slow level in dB, with the present amount, ratio and
        knee: 0 to amountDb + 6. */
    float gainReductionDb (float fastDb, float slowDb) const noexcept;

    /** Sample i of up to two channels, in place. */
    void process (float** channels, int numChannels, int i) noexcept;
};
} // namespace ambrelo
