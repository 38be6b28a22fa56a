#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/LastValue.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ambrelo
{
/** Compressor whose threshold rides amountDb / (1 - 1/ratio) below a slow envelope of its own
    fast envelope: each hit is squeezed against the recent level. Its make-up equals its largest
    reduction, so quiet passages come up by amountDb and peaks stay where they were. Stereo-linked. */
struct SqueezeComp
{
    EnvFollower fast;
    EnvFollower slow;
    float amountDb = 0.0f;
    float ratio = 4.0f;
    std::atomic<float> grMeterDb { 0.0f };

    /** Envelope times of one instance (the slow one is 5 ms / 2000 ms for all), values cleared. */
    void prepare (double sampleRate, float fastAttackMs, float fastReleaseMs,
                  float slowAttackMs = 5.0f, float slowReleaseMs = 2000.0f) noexcept;
    void reset() noexcept;

    void processSample (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float peak = 0.0f;
        float x[2] {};
        for (int c = 0; c < n; ++c)
        {
            x[c] = channels[c][i] = sanitize (channels[c][i]);
            peak = std::max (peak, std::abs (x[c]));
        }
        if (amountDb <= 0.0f)
            return;

        fast.process (peak);
        slow.process (fast.value);  // the threshold follows the envelope, not the raw signal

        float gr = 0.0f;
        if (ratio > 1.0f)
            gr = reductionDb (fast.value, slow.value);
        grMeterDb.store (gr, std::memory_order_relaxed);
        const float gain = lastGain (amountDb - gr, [] (float db) { return dbToGain (db); });
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (x[c] * gain);  // make-up on a near-overflow input must not reach infinity
    }

    /** Samples [start, start + n): what n calls of processSample leave (output and state), with
        the envelopes in locals; the meter is published once, from the last sample. */
    void process (float** channels, int numChannels, int start, int n) noexcept;

    /** first.process on channels, then second.process on a copy of its output in copy (the
        same samples [start, start + n) of numChannels channels): output, copy and both states as
        those calls leave them. The second's envelopes run a piece behind the first's, in the
        same loop, so the two recursions overlap instead of following one another. */
    static void processInSeries (SqueezeComp& first, SqueezeComp& second, float** channels, float** copy, int numChannels, int start,
                                 int n) noexcept;

private:
    /** A level in dB from v and its base-10 logarithm lg, floored at -100 dB. */
    static float toDb (float v, float lg) noexcept { return v > 0.0f ? std::max (-100.0f, 20.0f * lg) : -100.0f; }
    static float toDb (float v) noexcept { return toDb (v, vmath::log10 (v)); }
    /** What juce::Decibels::decibelsToGain gives, the power taken through VectorMath. */
    static float dbToGain (float db) noexcept { return db > -100.0f ? vmath::exp10 (db * 0.05f) : 0.0f; }

    /** The reduction from the two envelopes' values f and s in dB. Far from the knee (a margin of 0.01 dB, a
        thousand times the rounding of the dB values) the envelopes' ratio alone decides that it
        is none or all of amountDb, exactly as the dB arithmetic would; only near it are the
        logarithms taken. */
    float reductionDb (float f, float s) noexcept
    {
        if (! (ratio >= 1.1f)) // a knee so soft that amountDb / k grows too large for the margin
            return exactReductionDb (f, s);
        if (! (amountDb == knee.amountDb && ratio == knee.ratio))
            knee.design (amountDb, ratio);
        if (! (s > 1.001e-3f))                       // slow near or under -60 dB
            return s < 0.999e-3f ? 0.0f : exactReductionDb (f, s);
        if (f > s * knee.fullRatio)                  // above the knee: the whole amount
            return amountDb;
        if (f > 1.001e-5f && f < s * knee.noneRatio) // under it (and fast above the -100 dB floor)
            return 0.0f;
        return exactReductionDb (f, s);
    }

    /** f and s: the fast and slow envelopes' values. */
    float exactReductionDb (float f, float s) const noexcept
    {
        const float fastDb = toDb (f);
        const float slowDb = toDb (s);
        if (! (slowDb > -60.0f))
            return 0.0f;
        const float k = 1.0f - 1.0f / ratio;
        return std::clamp ((fastDb - (slowDb - amountDb / k)) * k, 0.0f, amountDb);
    }

    struct Knee
    {
        float amountDb = -1.0f, ratio = 0.0f;
        float noneRatio = 0.0f, fullRatio = 0.0f;

        void design (float newAmountDb, float newRatio) noexcept
        {
            amountDb = newAmountDb;
            ratio = newRatio;
            const float k = 1.0f - 1.0f / ratio;
            // No reduction while fastDb - slowDb < -amountDb / k, all of it once fastDb - slowDb > 0.
            noneRatio = std::pow (10.0f, (-amountDb / k - 0.01f) / 20.0f);
            fullRatio = std::pow (10.0f, 0.01f / 20.0f);
        }
    };
    Knee knee;
    LastValue lastGain;

    struct Reduction;
    struct Run;
    /** processInSeries's piece, at most process's. A shorter one leaves less of the second
        instance's envelopes to run alone after the first's, but costs more per piece: 32 ran
        no faster than 64. */
    static constexpr int pieceLengthInSeries = 64;
    /** The fast and slow envelopes over a piece of len >= 1 peaks in fv: fv takes fast's values,
        sv slow's (slow run on fast's), as len pairs of process calls leave them. */
    static void envelopes (EnvFollower& f, EnvFollower& s, float* fv, float* sv, int len) noexcept;
    /** envelopes of two instances' pieces at once for as long as both last: the two fast
        envelopes in the lanes of one register, the two slow ones in another. */
    static void envelopes (EnvFollower& f1, EnvFollower& s1, float* fv1, float* sv1, int len1, EnvFollower& f2, EnvFollower& s2,
                           float* fv2, float* sv2, int len2) noexcept;
    /** The shortcuts of a piece: the reductions they decide into grv; the others' indices into
        which and their envelope values into fastLeft and slowLeft, in order; returns their count. */
    [[gnu::always_inline]] static inline int shortcuts (const Reduction& reduction, const float* fv, const float* sv, float* grv, int len,
                                                        int* which, float* fastLeft, float* slowLeft) noexcept;

    /** reductionDb with the parameters and the knee read once for a run (the knee designed for
        them): the same decisions and the same arithmetic on every value. */
    struct Reduction
    {
        float amountDb, ratio, k, offsetDb, noneRatio, fullRatio;
        bool kneeHolds;

        explicit Reduction (const SqueezeComp& c) noexcept
            : amountDb (c.amountDb), ratio (c.ratio), k (1.0f - 1.0f / c.ratio), offsetDb (c.amountDb / k),
              noneRatio (c.knee.noneRatio), fullRatio (c.knee.fullRatio), kneeHolds (c.ratio >= 1.1f)
        {
        }

        float operator() (float f, float s) const noexcept
        {
            if (kneeHolds)
            {
                if (! (s > 1.001e-3f))
                    return s < 0.999e-3f ? 0.0f : exact (f, s);
                if (f > s * fullRatio)
                    return amountDb;
                if (f > 1.001e-5f && f < s * noneRatio)
                    return 0.0f;
            }
            return exact (f, s);
        }

        /** operator()'s shortcuts alone: true with the reduction in r where one decides it. */
        bool shortcut (float f, float s, float& r) const noexcept
        {
            if (! kneeHolds)
                return false;
            if (! (s > 1.001e-3f))
            {
                r = 0.0f;
                return s < 0.999e-3f;
            }
            if (f > s * fullRatio)
            {
                r = amountDb;
                return true;
            }
            r = 0.0f;
            return f > 1.001e-5f && f < s * noneRatio;
        }

        float exact (float f, float s) const noexcept { return exactFromLogs (f, s, vmath::log10 (f), vmath::log10 (s)); }

        /** exact with the logarithms of f and s given. */
        float exactFromLogs (float f, float s, float lgf, float lgs) const noexcept
        {
            const float fastDb = toDb (f, lgf);
            const float slowDb = toDb (s, lgs);
            if (! (slowDb > -60.0f))
                return 0.0f;
            return std::clamp ((fastDb - (slowDb - offsetDb)) * k, 0.0f, amountDb);
        }
    };
};
} // namespace ambrelo
