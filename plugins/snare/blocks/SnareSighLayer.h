#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** The Snare's breath layer: 25 ms after each hit the drum's own processed signal, band-limited
    to 700..4500 Hz, swells up and dies away, held back while the hit's low band still rings.
    Keyed by the dry (aligned, cleaned) signal. */
struct SnareSighLayer
{
    IirPair highPass;
    IirPair lowPass;
    IirPair keyFilter; // the key is mono: only filter 0 runs
    HitDetector detector;
    EnvFollower keyEnvelope;
    float level = 0.0f;
    float decay = 0.0f;
    float riseCoefficient = 0.0f;
    float decayFactor = 0.0f;
    float velocity = 0.0f;
    float amount = 0.0f;
    int holdCounter = 0;
    int holdSamples = 0;
    double sampleRate = 44100.0;

    void prepare (double fs, double highHz, double lowHz) noexcept;
    /** Clears filters, detector and envelopes; amount and coefficients stay. */
    void reset() noexcept;

    /** amount from the "orgasm" control in percent: 4 * clamp(x / 100, 0, 1)^1.3. */
    void setAmount (float percent) noexcept;

    /** The breath gain for this sample from the dry key (channel 0 of the dry copy). */
    float gainForKey (float key) noexcept
    {
        const float kb = std::abs (keyFilter.processSample (0, sanitize (key)));
        const float ek = keyEnvelope.process (kb);

        const float v = detector.process (kb, -1.0f);
        if (v > 0.0f)
        {
            holdCounter = holdSamples;
            velocity = v;
        }
        if (holdCounter > 0 && --holdCounter == 0)
        {
            // The previous tail runs on until the new one starts.
            decay = 1.0f;
            level = 0.0f;
        }
        const float d = decay;
        decay *= decayFactor;
        if (decay < 1.0e-30f)
            decay = 0.0f;
        level += (d - level) * riseCoefficient;
        if (level < 1.0e-30f)
            level = 0.0f;

        if (! (amount > 0.0f) || level < 0.00001f)
            return 0.0f;
        const float s = detector.level;
        const float r = s > 0.000001f ? std::clamp (ek / s, 0.0f, 1.0f) : 0.0f;
        const float m = std::clamp ((r - 0.12f) / 0.4f, 0.0f, 1.0f);
        // Held back while the low band still rings near its slow level.
        return (1.0f - m * m * (3.0f - 2.0f * m)) * level * velocity * amount;
    }

    /** The breath of one processed channel sample; the band filters run on every sample, also
        while the gain is 0, so a tail never starts on stale filter state. */
    float breath (int channel, float x, float gain) noexcept
    {
        return lowPass.processSample (channel, highPass.processSample (channel, x)) * gain;
    }

    void snapToZero() noexcept
    {
        highPass.snapToZero();
        lowPass.snapToZero();
        keyFilter.snapToZero();
    }
};
} // namespace ambrelo
