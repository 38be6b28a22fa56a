#pragma once

#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "layers/LayerOnset.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace ambrelo
{
/** A short burst of band-passed noise (the beater's snap around 3.5 kHz) on every kick hit,
    mono, decaying with the click's "tight" time. */
struct SnapLayer
{
    /** Every instance plays the same noise: the generator is seeded once and never again. */
    static constexpr juce::int64 noiseSeed = 20260912;
    /** Below this envelope the snap is silent and draws no noise. */
    static constexpr float silentEnvelope = 1.0e-5f;

    HitDetector detector;
    IirPair key;       // detection key
    IirPair noiseBand; // only its first filter shapes the (mono) noise
    IirPair blastKey;
    juce::Random noise { noiseSeed };
    float envelope = 0.0f;
    float decay = 0.0f;
    float decayCoef = 0.0f;
    float attackCoef = 0.0f;
    float hitGain = 0.0f;
    float amount = 0.0f;
    double sampleRate = 44100.0;

    void prepare (double sr);
    /** Detector, filters and envelope; the noise sequence runs on. */
    void reset() noexcept;

    /** Per chunk: "snap" percentage, "clickTight" in ms and the blast switch. */
    void update (float snap, float tightMs, bool blast) noexcept;
    static float amountFor (float snap) noexcept;

    void detect (float* const* channels, int numChannels, int i) noexcept;
    /** From the chain's peak through this layer's key, the detector following blastLeader on the
        blast side (see HitDetector::processFollowing). */
    void detectPeaks (float keyPeak, const HitDetector& blastLeader) noexcept;
    /** detectPeaks holding a hit back (see SaturatedVoice::detectFromHeld); start (onset)
        when the layer reaches that sample. */
    bool detectPeaksHeld (float keyPeak, const HitDetector& blastLeader, LayerOnset& onset) noexcept
    {
        return onsetFor (detector.processFollowing (keyPeak, blastLeader), onset);
    }
    void start (const LayerOnset& onset) noexcept
    {
        hitGain = onset.hitGain;
        decay = 1.0f;
        envelope = 0.0f;
    }
    void process (float* const* channels, int numChannels, int i) noexcept;

    void snapToZero() noexcept;

private:
    void onVelocity (float v) noexcept;
    bool onsetFor (float v, LayerOnset& onset) const noexcept
    {
        if (! (v > 0.0f))
            return false;
        onset.hitGain = std::clamp (detector.capturePeak, 0.0f, 1.5f) * v;
        return true;
    }
};
} // namespace ambrelo
