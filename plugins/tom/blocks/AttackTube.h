#pragma once

#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/Oversampler2x.h"

#include <array>

namespace ambrelo
{
/** The Tom's synthetic stick attack: the drum's own 500 Hz - 5 kHz band driven hard through an
    oversampled, biased tube-like curve, its offset and extremes filtered off, added only during a
    short envelope that every detected hit opens (rising in 0.3 ms, falling with 8.1 ms), scaled
    by the hit's velocity and strength. */
struct AttackTube
{
    /** The curve's working point: biased, so the curve's asymmetry adds even harmonics. */
    static constexpr float bias = 0.22f;
    /** Below this envelope nothing is added and the shaper rests. */
    static constexpr float silentEnvelope = 1.0e-6f;
    static constexpr float defaultDecayMs = 8.1f;

    /** High-pass Q 0.5412, 1.3066 at the low band edge, low-pass Q 0.5412, 1.3066 at the high one. */
    std::array<IirPair, 4> bandFilters;
    IirPair outputHighPass; // Q 0.7071, after the shaper
    IirPair outputLowPass;  // min(0.45 fs, 7 kHz), Q 0.7071
    IirPair keyFilter;      // band-pass Q 0.7 at the tuning: the detector's key
    HitDetector detector;   // plain mode, capture 3 ms, lock-out 30 ms
    int curveOrder = 4;
    float curveScale = 4.0f;
    float curveAmount = 0.2f;
    float curveGain = 1.25f;
    std::array<Oversampler2x, 2> oversamplers;
    std::array<float, 2> dcIn {}, dcOut {};
    float dcCoefficient = 0.0f; // 20 Hz
    float curveOffset = 0.0f;   // shape (bias)
    float swell = 0.0f;
    float decay = 0.0f;
    float decayFactor = 0.0f;
    float riseCoefficient = 0.0f;
    float hitGain = 0.0f;
    /** clamp (attack / 100, 0, 1) * 1.4, written by the owner's parameter update. */
    float level = 0.0f;
    /** The band's drive as a gain, written by the owner's parameter update. */
    float drive = 40.0f;
    double sampleRate = 48000.0;

    /** Designs every filter (the output high-pass at outHighPassHz, within 300 Hz .. 0.4 fs, once
        here: it never moves), the detector and the envelope, then resets. The Tom passes
        (fs, 500, 5000, 110, 1500). Allocation-free. */
    void prepare (double sampleRate, double lowHz, double highHz, double keyHz, double outHighPassHz) noexcept;
    void reset() noexcept;

    /** The detector's key band follows the drum's tuning (30 Hz .. 0.4 fs); in place. */
    void setKey (float tuneHz) noexcept;
    /** The per-chunk values: attack in percent, drive in dB (at most 60; below 0 a gain of 1). */
    void setAmounts (float attackPercent, float driveDb) noexcept;
    /** The envelope's fall, a time constant in ms. */
    void setDecayMs (float ms) noexcept;

    /** One sample frame of up to two channels at index i; the attack is added in place. */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** Samples 0..n of up to two channels, in place: exactly what process gives sample by sample. */
    void processBlock (float* const* channels, int numChannels, int n) noexcept;

    /** processBlock works in pieces of at most this many samples, its scratch on the stack. */
    static constexpr int piece = 128;

    /** The curve: a soft, slightly asymmetric saturation with a fifth-power term. */
    float shape (float x) const noexcept;
    /** shape (u + bias) - curveOffset in place on v[0..count), four at a time: what the scalar
        form gives on each, bit for bit. */
    void curveRun (float* v, int count) const noexcept;

    void snapToZero() noexcept;

private:
    /** Detector and envelope for one sample of key level k: the attack's gain for it (nothing
        is added below silentEnvelope). */
    float advanceEnvelope (float k) noexcept;
    /** The envelope's step after the detector reported v with the capture peak at capturePeak. */
    float envelopeAfter (float v, float capturePeak) noexcept;
    /** The shaper on one sample b of channel c's drum band: its oversampled curve, DC blocker
        and output filters, the attack before its gain. */
    float shapeBand (int c, float b) noexcept;
    /** The oversampled curve (no DC blocker, no output filters) on the drum band's samples
        at[0..count) of ch channels, into out[c][0..count): what the oversamplers give on each in
        turn, output and state; with finish (two channels only), then finishShaped on it. */
    void oversample (const float* const* band, const int* at, int count, int ch, float* const* out, bool finish) noexcept;
    /** The DC blocker and the output filters in place on the oversampled curve's shaped[c][0..count). */
    void finishShaped (float* const* shaped, int ch, int count) noexcept;
};
} // namespace ambrelo
