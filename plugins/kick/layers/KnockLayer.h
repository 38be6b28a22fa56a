#pragma once

#include "dsp/IirPair.h"
#include "layers/SaturatedVoice.h"

#include <array>

namespace ambrelo
{
/** Saturated low-mid "knock" (the shell's wooden thud around 500 Hz) on every kick hit: the
    click layer's machine with its own band, a fixed drive and a fixed 18 ms decay. */
struct KnockLayer
{
    IirPair lowCut;
    IirPair body; // +12 dB at 500 Hz
    IirPair topLowPass;
    IirPair key;
    IirPair blastKey;
    SaturatedVoice voice;
    /** lowCut, body and topLowPass in lanes while the chain runs (see HeldPairLanes). */
    std::array<HeldPairLanes, 3> bandLanes;
    float amount = 0.0f;
    double sampleRate = 48000.0;

    static constexpr float drive = 16.0f; // +24 dB into the shaper
    static constexpr float shaperBias = 0.25f;

    void prepare (double sr, double keyHz);
    void reset() noexcept;

    /** Per chunk: the "knock" percentage and the blast switch. */
    void update (float knock, bool blast) noexcept;
    static float amountFor (float knock) noexcept;

    void detect (float* const* channels, int numChannels, int i) noexcept;
    /** From the chain's peak through this layer's key and the level it shares between its layers
        (see ClickLayer), the detector following blastLeader on the blast side (see
        HitDetector::processFollowing). */
    void detectPeaks (float keyPeak, float level, const HitDetector& blastLeader) noexcept
    {
        voice.detectFollowing (keyPeak, level, blastLeader);
    }
    /** detectPeaks holding a hit back (see SaturatedVoice::detectFromHeld). */
    bool detectPeaksHeld (float keyPeak, float level, const HitDetector& blastLeader, LayerOnset& onset) noexcept
    {
        return voice.detectFollowingHeld (keyPeak, level, blastLeader, onset);
    }
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** process on samples [from, to), with the band's lanes and the envelope in locals while the
        hit adds nothing (the sounding samples take process); output and state as process leaves them. */
    void processRange (float* const* channels, int numChannels, int from, int to) noexcept;

    void snapToZero() noexcept;
};
} // namespace ambrelo
