#pragma once

#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"

#include <cstddef>
#include <vector>

namespace ambrelo
{
/** Reinforces the kick's low body with a recorded one-shot: every hit plays the body sample,
    pitched to "tune" and scaled by "thump" and by the hit. */
struct BodyLayer
{
    /** The rate the body sample was recorded at, and the "tune" at which it plays at its own pitch. */
    static constexpr double sampleRateOfSample = 48000.0;
    static constexpr float ownPitchHz = 90.4f;

    std::vector<float> sample; // first channel of the decoded sample, at 48 kHz
    HitDetector detector;
    IirPair key;
    HeldPairLanes keyLanes; // key in lanes while the chain runs (see HeldPairLanes)
    double sampleRate = 48000.0;
    double playPos = -1.0; // -1 while silent
    double step = 1.0;
    double baseStep = 1.0;
    float level = 0.0f; // 0 switches the layer off
    float hitGain = 0.0f;
    /** Playback starts 3 ms (at 48 kHz) into the sample: the detector reports that late. */
    int startOffset = 144;
    bool disabled = false;

    /** data/size: the sample's file bytes (any format JUCE's basic formats read). Decoded only
        while no sample is loaded; null data keeps what is there. Allocates: not for the audio thread. */
    void prepare (double sr, const void* data, std::size_t size);
    void reset() noexcept;

    /** On a change of "tune" (Hz) or "thump" (dB). */
    void update (float tune, float thump) noexcept;

    /** Per sample; skipped entirely while disabled. */
    void process (float* const* channels, int numChannels, int i) noexcept;

    void snapToZero() noexcept
    {
        keyLanes.release (key);
        key.snapToZero();
    }

private:
    /** The body sample value this sample adds to every channel. */
    float next (float* const* channels, int numChannels, int i) noexcept;
};
} // namespace ambrelo
