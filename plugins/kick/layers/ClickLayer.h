#pragma once

#include "dsp/IirPair.h"
#include "layers/SaturatedVoice.h"

namespace ambrelo
{
/** Synthesised beater click: on each kick hit the kick's own upper band, normalised in level,
    goes through an oversampled, biased tanh and a tone filter and is added under a short
    decaying envelope. The "Click" module drives it. */
struct ClickLayer
{
    IirPair fromHighPass; // where the click material starts
    IirPair presence;     // +9 dB above 700 Hz
    IirPair toneHighPass;
    IirPair tonePeak;
    IirPair topLowPass;
    IirPair key;      // detection key around the kick's fundamental
    IirPair blastKey; // beater attack, for blast re-triggering
    SaturatedVoice voice;
    /** fromHighPass and presence, and the three tone filters, in lanes while the chain runs (see HeldPairLanes). */
    HeldPairLanes fromLanes, presenceLanes;
    HeldPairLanes toneHighPassLanes, tonePeakLanes, topLowPassLanes;
    float amount = 0.0f;
    float drive = 100.0f;
    double sampleRate = 48000.0;
    double fromHz = 200.0;
    double toneHz = 2500.0;

    static constexpr float shaperBias = 0.3f;

    /** keyHz: centre of the detection band (the Kick uses 90 Hz). */
    void prepare (double sr, double keyHz);
    void reset() noexcept;

    void setTone (double hz) noexcept;
    void setFrom (double hz) noexcept;
    void setTight (float ms) noexcept;

    /** Per chunk. Tone and source band are redesigned (in place) only when they change;
        blast lets the detector re-trigger inside its lock-out on fresh beater peaks. */
    void update (float click, float tightMs, float driveDb, double clickFreq, double clickFrom, bool blast) noexcept;

    /** The click level for a "click" value: linear up to 40 %, exponential above (1.1 at 100 %). */
    static float amountFor (float click) noexcept;
    static float driveFor (float driveDb) noexcept;

    /** Per sample, ahead of the layer's place in the chain; always runs. */
    void detect (float* const* channels, int numChannels, int i) noexcept;
    /** The same from peaks the chain computed: keyPeak through this layer's key, and the blast-key
        peak and level envelope's value it computed once for all its layers (see
        SaturatedVoice::detectFrom). */
    void detectPeaks (float keyPeak, float blastPeak, float level) noexcept { voice.detectFrom (keyPeak, blastPeak, level); }
    /** detectPeaks holding a hit back (see SaturatedVoice::detectFromHeld). */
    bool detectPeaksHeld (float keyPeak, float blastPeak, float level, LayerOnset& onset) noexcept
    {
        return voice.detectFromHeld (keyPeak, blastPeak, level, onset);
    }
    /** Per sample, while the click module is on: adds the click to the channels in place. */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** process on samples [from, to), with the source band's lanes and the envelope in locals while
        the hit adds nothing (the sounding samples take process); output and state as process leaves them. */
    void processRange (float* const* channels, int numChannels, int from, int to) noexcept;

    /** Flushes tiny filter states; once per chunk. */
    void snapToZero() noexcept;
};
} // namespace ambrelo
