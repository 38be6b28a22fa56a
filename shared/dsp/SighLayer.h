#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace ambrelo
{
/** A breath after every drum hit: a hit detector on the drum's 160 Hz band starts an envelope
    that swells in and fades out, scaled by the hit's velocity and held back while the drum's low
    band still rings near its slow level. The breath itself is either band-passed noise gliding
    from a higher to a lower band with a faint sine (the Tom's, process) or the drum's own signal
    band-limited (the Snare's, gainForKey and breath). What else differs between the two is a Voice. */
struct SighLayer
{
    enum class Source
    {
        noise,     // process: band-passed noise and a sine, mono
        ownSignal, // gainForKey, breath: the owner's signal through a high-pass and a low-pass, stereo
    };

    /** What differs between the Tom's and the Snare's breath. */
    struct Voice
    {
        Source source;
        float captureMs;     // the detector's capture time (lock-out is 60 ms for both)
        float keyReleaseMs;  // release of the key envelope (attack 1 ms)
        double riseSeconds;  // time constant of the swell towards the decay
        double decaySeconds; // time constant of the decay
        double holdSeconds;  // from the reported hit to the start of its tail (0: at once)
        float duckStart;     // key-to-level ratio at and below which the breath is full
        float duckWidth;     // the ratio range over which it fades out above duckStart
        float inputGain;     // > 0: the breath also follows the input level, times this
        float amountScale;   // amount = amountScale * clamp(percent / 100, 0, 1) ^ amountPower
        float amountPower;
    };

    static constexpr Voice tomVoice { Source::noise, 6.0f, 70.0f, 0.045, 0.32, 0.0, 0.08f, 0.42f, 2.8f, 1.0f, 1.4f };
    static constexpr Voice snareVoice { Source::ownSignal, 4.0f, 60.0f, 0.035, 0.28, 0.025, 0.12f, 0.4f, 0.0f, 4.0f, 1.3f };

    /** Every instance plays the same noise: seeded at construction, never again. */
    static constexpr juce::int64 noiseSeed = 20260927;
    /** Below this envelope the tail is silent and the breath path rests. */
    static constexpr float silentSwell = 1.0e-5f;

    IirPair keyFilter;     // band-pass 160 Hz, Q 0.6; filter 0 only (the key is mono)
    IirPair startBand;     // noise: band-pass at the first band, Q 1.4, right after a hit
    IirPair endBand;       // noise: band-pass at the second band, Q 1.4, from 0.4 s after it
    IirPair outputLowPass; // noise: low-pass at min(0.45 fs, 5500), Q 0.7071
    IirPair highPass;      // own signal: high-pass at min(0.35 fs, first), Q 0.7071
    IirPair lowPass;       // own signal: low-pass at min(0.4 fs, second), Q 0.7071
    HitDetector detector;
    EnvFollower keyEnvelope;   // 1 ms / the voice's release, on |key band|
    EnvFollower inputEnvelope; // 3 ms / 2500 ms, on |key| (only with an input gain)
    juce::Random noise { noiseSeed };
    float swell = 0.0f;  // the layer's envelope: decay smoothed by riseCoefficient
    float decay = 0.0f;  // 1 when a tail starts, then exponential
    float decayFactor = 0.0f;
    float riseCoefficient = 0.0f;
    float velocity = 0.0f;
    /** Written by the owner's parameter update (amountFor); 0 or less is silent. */
    float amount = 0.0f;
    float sinceHit = 0.0f; // seconds since the tail started
    float sampleTime = 0.0f;
    double phase = 0.0;
    /** The sine's increment per sample, radians; setTune writes it. */
    double phaseStep = 0.0;
    double sampleRate = 44100.0;
    int holdCounter = 0; // samples until the pending tail starts
    int holdSamples = 0;
    Voice voice = tomVoice;

    /** Designs the filters and envelopes for the voice, then resets. For the noise voice
        firstHz and secondHz are the bands the noise glides from and to (the Tom: 1800, 900);
        for the own signal they are its high-pass and low-pass corners (the Snare: 700, 4500).
        Allocation-free. */
    void prepare (double sampleRate, double firstHz, double secondHz, const Voice& voice = tomVoice) noexcept;
    /** Clears filters, detector and envelopes; amount, phaseStep, the coefficients and the
        noise sequence stay. */
    void reset() noexcept;

    /** The prepared voice's amount law for a percent value. */
    float amountFor (float percent) const noexcept;
    /** The sine at 2.5 times the drum's tuning, kept within 100 Hz .. 0.2 fs. */
    void setTune (double tuneHz) noexcept;

    /** Noise voice, one sample: x is the drum's (mono) signal and the key; returns the breath
        to add (0 while silent). */
    float process (float x) noexcept;

    /** Own-signal voice, one sample of the key (the drum's dry signal): the breath gain for
        this sample, 0 while silent. Then breath() once per channel. */
    float gainForKey (float key) noexcept { return std::max (advance (key), 0.0f); }
    /** gainForKey for n keys in one call: gains[i] = gainForKey (key[i]). */
    void gainsForKeys (const float* key, float* gains, int n) noexcept;
    /** Own-signal voice: the breath of channel c's (0 or 1) processed sample x, band-limited, times the
        gain of gainForKey. Call it on every sample, also while the gain is 0, so a tail never
        starts on stale filter state. */
    float breath (int c, float x, float gain) noexcept
    {
        return sanitize (lowPass.processSample (c, highPass.processSample (c, x)) * gain);
    }

    /** breath() for n samples of channels 0..numChannels (one or two):
        out[c][i] = breath (c, x[c][i], gain[i]), the two filters run over the block with both
        channels in lockstep (IirPairRun). */
    void breathBlock (const float* const* x, int numChannels, const float* gain, float* const* out, int n) noexcept;

    /** Flushes tiny filter states; once per chunk. */
    void snapToZero() noexcept;

    /** The duck for a key-envelope-to-slow-level ratio: 1 at and below duckStart, 0 from
        duckStart + duckWidth on, a smoothstep between. */
    float duckFor (float ratio) const noexcept;

    /** What both voices share, one sample: key band, detector, hold and envelope. Returns the
        breath gain (the duck included), or -1 while the tail is silent (amount off or the swell
        below silentSwell), when the noise voice leaves its breath path resting. */
    float advance (float key) noexcept;

private:
    /** advance() with the key's band (the key filter's output for it) already taken; inlined
        into advance() and gainsForKeys(). */
    float advanceOnBand (float key, float band) noexcept;
    /** What of the layer the tail after the detector moves. */
    struct Tail
    {
        float swell, decay, sinceHit, velocity;
        double phase;
        int holdCounter;
    };
    /** The rest of advance() once the detector has given v and the key envelope, the
        detector's slow level and the input envelope have moved on to the levels given, on the
        tail state t: the layer itself, or a Tail in a local while a run goes on. */
    template <typename State>
    float tailFor (State& t, float v, float keyLevel, float slowLevel, float inputLevel) const noexcept;
    /** tailFor's moves of the tail state, without the gain. */
    template <typename State>
    void tailStep (State& t, float v) const noexcept;
    /** gains[i] = max (the gain tailFor gives, 0) for m samples from each one's swell (below 0:
        silent) and velocity after tailStep and the three levels. */
    void tailGains (const float* swellAt, const float* velocityAt, const float* keyLevel, const float* slowLevel,
                    const float* inputLevel, float* gains, int m) const noexcept;
};
} // namespace ambrelo
