#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ambrelo
{
/** The gentle group compressor behind "Glue". Its detector hears a spectrally weighted, squared
    copy of the input (mode 1: lows down, highs up, so cymbals and snare drive it more than the low
    end) and compares each channel's level with one slow level of the same detector: the threshold
    floats amountDb / (1 - 1/ratio) below that slow level. A steady signal settles at about amountDb
    of reduction, louder passages are compressed at the ratio on top, never beyond amountDb + 6 dB;
    below a slow level of -60 dB it does nothing. Soft knee, stereo link.

    Owners: Overhead (ratio 4, times from its "glueAtk"/"glueRel"), Snare Bottom and Hihat + Cymbal
    (ratio 6, 1 / 300 ms); all with knee 3 dB, link 1, mode 1, feed-forward. */
struct GlueCompressor
{
    IirPair weightA;            // first side-chain weighting filter; filter c serves channel c
    IirPair weightB;            // second side-chain weighting filter
    EnvFollower level[2];       // per-channel detector, times from setTimes
    EnvFollower slowLevel;      // 5 ms / 2000 ms: sets the threshold; shared by both channels
    float ratio = 4.0f;
    float kneeDb = 3.0f;        // 0 or less: hard knee
    /** The "glue" amount in dB, written by the owner before each chunk; 0 or less switches it off. */
    float amountDb = 0.0f;
    float link = 1.0f;          // stereo link, 0 to 1
    float attackMs = 3.0f;      // as last given to setTimes
    float releaseMs = 300.0f;   // as last given to setTimes
    float prevOut[2] {};        // each channel's last output sample
    std::int32_t sidechainMode = 1;
    std::int32_t feedback = 0;  // nonzero: the detector hears the previous output instead of the input
    double sampleRate = 48000.0;
    /** Gain reduction of the last sample frame in dB (the larger channel, 0 or positive); 0 while
        switched off. An owner whose switch skips process holds the meter at its last value: to
        show 0 there, write amountDb 0 and keep calling process, which then costs next to nothing. */
    std::atomic<float> grMeterDb { 0.0f };

    /** Designs the weighting of the current mode at sr, sets the slow level to 5 / 2000 ms and the
        detector to the stored times, and clears the state. Allocates nothing. */
    void prepare (double sr) noexcept;
    /** Weighting filters, detector and slow levels, previous outputs and meter back to 0; the
        coefficients and settings stay. */
    void reset() noexcept;
    /** Side-chain weighting: 1 low shelf -9 dB at 300 Hz and high shelf +9 dB at 2500 Hz, 2 high-pass
        800 Hz and high shelf +3 dB at 4000 Hz, anything else flat. Clears feedback. In place, so
        safe on the audio thread. */
    void setMode (int mode) noexcept;
    /** Stores both times as given; the detector uses at least 0.03 ms attack and 5 ms release. */
    void setTimes (float newAttackMs, float newReleaseMs) noexcept;

    /** The gain computer: the reduction in dB for a level overDb above the threshold, with
        v = 1 - 1/ratio, a soft knee of kneeDb and at most maxDb. */
    static float reductionDb (float overDb, float v, float kneeDb, float maxDb) noexcept
    {
        const float k = kneeDb;
        float r;
        if (k <= 0.0f || overDb > 0.5f * k)
            r = std::max (overDb, 0.0f) * v;
        else if (overDb > -0.5f * k)
            r = (overDb + 0.5f * k) * (overDb + 0.5f * k) * v / (2.0f * k);
        else
            r = 0.0f;
        return std::clamp (r, 0.0f, maxDb);
    }

    /** Sample i of up to two channels, in place. Off, finite input passes bit for bit and nothing
        else changes. */
    void process (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        if (! (amountDb > 0.0f))
        {
            // Switched off the meter reads no reduction, rather than the last one before switching off.
            grMeterDb.store (0.0f, std::memory_order_relaxed);
            for (int c = 0; c < n; ++c)
                channels[c][i] = sanitize (channels[c][i]);
            return;
        }

        processFrame (channels, n, i, weightA, weightB, level, slowLevel);
    }

    /** Samples 0 .. numSamples - 1, in place: exactly process on each in turn, with the weighting
        filters and the levels held in locals for the run; the meter is written once, after the
        last. */
    void processRun (float** channels, int numChannels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;
        const int n = std::min (numChannels, 2);
        if (! (amountDb > 0.0f))
        {
            grMeterDb.store (0.0f, std::memory_order_relaxed);
            for (int i = 0; i < numSamples; ++i)
                for (int c = 0; c < n; ++c)
                    channels[c][i] = sanitize (channels[c][i]);
            return;
        }
        if (feedback == 0 && n > 0)
        {
            runFeedForward (channels, n, numSamples);
            return;
        }
        IirPairRun<1> a ({ &weightA }, n), b ({ &weightB }, n);
        EnvFollower lv[2] = { level[0], level[1] };
        EnvFollower slow = slowLevel;
        for (int i = 0; i < numSamples; ++i)
            processFrame (channels, n, i, a, b, lv, slow);
        a.store();
        b.store();
        level[0].value = lv[0].value;
        level[1].value = lv[1].value;
        slowLevel.value = slow.value;
    }

private:
    /** One switched-on sample frame over the given filters and levels (the members, or copies
        held for a run). Always inlined: an out-of-line call would force the held copies back
        into memory. */
    template <typename FilterA, typename FilterB>
    [[gnu::always_inline]] inline void processFrame (float** channels, int n, int i, FilterA& filterA, FilterB& filterB, EnvFollower* levels,
                       EnvFollower& slow) noexcept
    {
        float d[2] {};
        float a = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float x = feedback != 0 ? prevOut[c] : channels[c][i];
            const float y = filterB.processSample (c, filterA.processSample (c, x));
            d[c] = y * y;
            a = std::max (a, d[c]);
        }

        const float v = 1.0f - 1.0f / ratio;
        const float maxDb = amountDb + 6.0f;
        float gr[2] {};
        for (int c = 0; c < n; ++c)
        {
            const float e = (1.0f - link) * d[c] + link * a;
            const float l = levels[c].process (e);
            const float s = slow.process (e); // advances once per channel
            // A slow power of 1e-6 is -60 dB: below it the block does nothing.
            if (s > 1.0e-6f && v > 0.0f)
                gr[c] = reductionFor (l, s, v, maxDb);
        }

        if (n == 2 && link > 0.0f)
        {
            const float m = std::max (gr[0], gr[1]) * link;
            gr[0] = (1.0f - link) * gr[0] + m;
            gr[1] = (1.0f - link) * gr[1] + m;
        }
        grMeterDb.store (std::max (gr[0], gr[1]), std::memory_order_relaxed);

        float g[2] = { gainOf (gr[0]), 1.0f };
        if (n == 2)
            g[1] = gr[1] == gr[0] ? g[0] : gainOf (gr[1]); // linked channels share one gain
        for (int c = 0; c < n; ++c)
        {
            const float y = sanitize (channels[c][i] * g[c]);
            channels[c][i] = y;
            prevOut[c] = y;
        }
    }

    /** The level ratios (power) beyond which the reduction is plainly none or all of maxDb, for
        the amount, ratio and knee they were made for. */
    struct Bounds
    {
        float amountDb = -1.0f, ratio = 0.0f, kneeDb = 0.0f;
        float noneRatio = 0.0f;                                   // at or under: none
        float fullRatio = std::numeric_limits<float>::infinity(); // at or over: all of maxDb
    };
    Bounds bounds;

    /** The reduction for a level l against a slow level s (s above -60 dB): the level minus the
        slow level in dB, the level floored at -100 dB (a power of 1e-10), through the gain
        computer. Far from the edges of the knee and of the limit (a margin of 0.01 dB, a
        thousand times the rounding of the dB values) the ratio l / s alone decides that it is
        none or all of maxDb, exactly as the dB arithmetic would; only in between is the
        logarithm taken. */
    float reductionFor (float l, float s, float v, float maxDb) noexcept
    {
        if (! (l >= 1.0e-10f))
            return reductionDb (-100.0f - 10.0f * vmath::log10 (s) + amountDb / v, v, kneeDb, maxDb);
        if (! (amountDb == bounds.amountDb && ratio == bounds.ratio && kneeDb == bounds.kneeDb))
            designBounds (v, maxDb);
        const float q = l / s;
        if (q <= bounds.noneRatio)
            return 0.0f;
        if (q >= bounds.fullRatio)
            return maxDb;
        return reductionDb (10.0f * vmath::log10 (q) + amountDb / v, v, kneeDb, maxDb);
    }

    /** What reductionFor takes the logarithm of: the slow level under the level's floor, the
        two levels' ratio above it. */
    static float logArgument (float l, float s) noexcept { return l >= 1.0e-10f ? l / s : s; }

    void designBounds (float v, float maxDb) noexcept;

    /** processRun of a feed-forward detector (switched on, 1 or 2 channels): the weighting runs
        over pieces of the run stage by stage, both channels in SSE lanes (it hears only the input),
        and the per-frame work reads the parameters' constants from locals. */
    void runFeedForward (float** channels, int n, int numSamples) noexcept;

    /** 10^(-gr / 20); exactly 1 without reduction, 0 from 100 dB on. Four at a time; gainOf is
        its lane 0. */
    static __m128 gainOf4 (__m128 gr) noexcept
    {
        const __m128 reduced = _mm_cmpgt_ps (gr, _mm_setzero_ps());
        const __m128 g = _mm_and_ps (_mm_cmplt_ps (gr, _mm_set1_ps (100.0f)), vmath::expFast4 (_mm_mul_ps (gr, _mm_set1_ps (-0.115129255f))));
        return _mm_or_ps (_mm_and_ps (reduced, g), _mm_andnot_ps (reduced, _mm_set1_ps (1.0f)));
    }
    static float gainOf (float gr) noexcept
    {
        if (! (gr > 0.0f))
            return 1.0f;
        return gr < 100.0f ? vmath::expFast (gr * -0.115129255f) : 0.0f;
    }

    void designWeighting() noexcept;
};
} // namespace ambrelo
