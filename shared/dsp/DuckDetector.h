#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ambrelo
{
/** Turns a key signal (another drum's stream, read from the bus by the owner) into a ducking
    gain that follows that drum's hits: the ducking starts when the key's fast envelope reaches
    30 % of its slow envelope and is full from 75 %, and recovers with the release time. */
struct DuckDetector
{
    /** Fast envelope of the key magnitude (0.3 ms / 40 ms). */
    EnvFollower fast;
    /** Slow envelope of the fast one's value (5 ms / 2500 ms). */
    EnvFollower slow;
    /** Smoothing of the reduction in dB (0.5 ms attack, the owner's release). */
    EnvFollower gain;
    /** Greatest ducking in dB; 0 or less switches it off. */
    float amountDb = 0.0f;
    /** Present reduction in dB (positive). */
    float reductionDb = 0.0f;
    /** The same for the editor. */
    std::atomic<float> grMeterDb { 0.0f };

    /** Envelope times for the rate (release of the gain 150 ms), then reset. */
    void prepare (double sampleRate) noexcept;
    /** Envelope values, reduction and meter 0; times and amount stay. */
    void reset() noexcept;
    /** The owners' release setting: attack 0.5 ms, release max (releaseMs, 10) ms. */
    void setRelease (float releaseMs, double sampleRate) noexcept;

    /** One sample of key magnitude in, the gain factor for this sample out. The envelopes
        follow the key even while the amount is 0, so switching the ducking on starts settled. */
    float process (float keyMagnitude) noexcept
    {
        const float k = sanitize (std::abs (keyMagnitude));
        fast.process (k);
        slow.process (fast.value);
        if (! (amountDb > 0.0f))
        {
            reductionDb = 0.0f;
            grMeterDb.store (0.0f, std::memory_order_relaxed);
            return 1.0f;
        }

        const float s = onsetShare (fast.value, slow.value);
        gain.process (amountDb * s * s * (3.0f - 2.0f * s));

        reductionDb = gain.value;
        grMeterDb.store (reductionDb, std::memory_order_relaxed);
        return gainOf (reductionDb);
    }

    /** 10^(-dB/20) as one exponential; 100 dB and more is silence. Four at a time; gainOf is
        its lane 0. */
    static __m128 gainOf4 (__m128 db) noexcept
    {
        return _mm_and_ps (_mm_cmplt_ps (db, _mm_set1_ps (100.0f)), vmath::expFast4 (_mm_mul_ps (db, _mm_set1_ps (-0.11512925f))));
    }
    static float gainOf (float db) noexcept { return db < 100.0f ? vmath::expFast (db * -0.11512925f) : 0.0f; }

    /** Key magnitudes 0 .. n - 1 turned into their gain factors in place: exactly process on each
        in turn, with the envelopes held in locals for the run (the meter is written once). */
    void processRun (float* key, int n) noexcept
    {
        if (n <= 0)
            return;
        EnvFollower f = fast, s = slow, g = gain;
        float reduction = reductionDb;
        const bool active = amountDb > 0.0f;
        const float amount = amountDb;
        for (int i = 0; i < n; ++i)
        {
            f.process (sanitize (std::abs (key[i])));
            s.process (f.value);
            if (! active)
            {
                reduction = 0.0f;
                key[i] = 1.0f;
                continue;
            }
            const float t = onsetShare (f.value, s.value);
            g.process (amount * t * t * (3.0f - 2.0f * t));
            reduction = g.value;
            key[i] = reduction; // turned into its gain below
        }
        // The exponentials in a pass of their own, four at a time: nothing feeds back from them
        // into the envelopes, whose recursions they would otherwise interrupt.
        if (active)
            vmath::runLanes (key, key, n, [] (__m128 db) { return gainOf4 (db); });
        fast.value = f.value;
        slow.value = s.value;
        gain.value = g.value;
        reductionDb = reduction;
        grMeterDb.store (reduction, std::memory_order_relaxed);
    }

    /** clamp ((fast / slow - 0.3) / 0.45, 0, 1), the ratio taken as 1 at most and as 0 over a
        silent slow envelope. Under 0.29 of the slow envelope the ratio is surely under 0.3, so
        the division is skipped for the 0 it would give (most samples between the hits). */
    static float onsetShare (float fastValue, float slowValue) noexcept
    {
        if (! (slowValue > 1.0e-6f) || fastValue < 0.29f * slowValue)
            return 0.0f;
        const float ratio = std::min (1.0f, fastValue / slowValue);
        return std::clamp ((ratio - 0.3f) * (1.0f / 0.45f), 0.0f, 1.0f);
    }
};
} // namespace ambrelo
