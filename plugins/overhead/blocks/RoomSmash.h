#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"

#include <atomic>
#include <emmintrin.h>

namespace ambrelo
{
/** The Room role's smash compressor: a hard compressor against the room's own slow level whose
    make-up equals its greatest reduction, so the room between hits comes up by amountDb and each
    hit is pulled down at once. Part of each reduction is held and released over 400 ms, which
    makes the room breathe up after every hit. The detector hears the signal above 120 Hz, so the
    kick's lows do not drive it. Stereo-linked. */
struct RoomSmash
{
    IirPair detector;
    EnvFollower fast; // 0.2 ms / 60 ms of the detector peak
    EnvFollower slow; // 5 ms / 2000 ms of fast's value
    EnvFollower hold; // instant rise, 400 ms release of the held share
    float amountDb = 0.0f;
    float ratio = 20.0f;
    float holdShare = 0.4f;
    std::atomic<float> grMeterDb { 0.0f };

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToZero() noexcept { detector.snapToZero(); }

    /** The smash gain of one sample frame (values of 1 or 2 channels). */
    float gain (const float* values, int channels) noexcept;

    /** The gains of frames 0 .. numSamples - 1 into gains: exactly gain on each frame in turn
        (the meter is written once, for the last frame), with the detector's two channels side
        by side in the lanes of one register and the envelopes held in locals for the run. */
    void gainRun (const float* const* channels, int numChannels, int numSamples, float* gains) noexcept;

private:
    /** The gain for a detector peak u, advancing the three envelopes; gr receives the reduction. */
    float gainFor (float u, EnvFollower& f, EnvFollower& s, EnvFollower& h, float& gr) noexcept;
    /** The knee's cache for the present amount and ratio. */
    void updateKnee() noexcept;
    /** 10^(dB/20), 0 at -100 dB and below, four at a time. */
    static __m128 gainOf4 (__m128 db) noexcept;

    float lastAmountDb = -1.0f;
    float lastRatio = 0.0f;
    float slope = 0.0f;
    float kneeRatio = 1.0f;
};
} // namespace ambrelo
