#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"
#include "dsp/LastValue.h"
#include "dsp/LinkwitzRiley4.h"
#include "dsp/Sanitize.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ambrelo
{
/** Turns the upper band of a Linkwitz-Riley split down between hits, keyed by the ratio of a
    fast and a slow envelope of a band-pass tuned to the drum, so the drum's low end is never gated. */
struct BleedReducer
{
    static constexpr float crossoverHz = 1500.0f;
    static constexpr float maxCutDb = 20.0f;

    LinkwitzRiley4 crossover; // JUCE's Linkwitz-Riley arithmetic, inline
    IirPair key;
    EnvFollower fast; // 1 ms / 40 ms
    EnvFollower slow; // 5 ms / 2000 ms
    float amountDb = 0.0f;
    float gain = 1.0f;
    float upCoef = 0.0f;
    float downCoef = 0.0f;
    double sampleRate = 48000.0;
    std::atomic<float> grMeterDb { 0.0f };
    /** The target gain and the meter's dB of the last sample: both hold between hits. */
    LastValue lastTarget, lastMeter;

    /** Sizes the crossover for two channels and designs the key band-pass at keyHz (Kick 80, Tom
        110, Snare 160), capped at 0.4 times the rate; then resets. */
    void prepare (double sampleRate, int maxBlock, float keyHz);
    void reset() noexcept;
    /** The per-chunk update from the owner's "bleed" percentage: 0 to 100 % is 0 to 20 dB. */
    void setAmount (float bleedPercent) noexcept;

    /** Sample i of every channel, in place; leaves the signal untouched while the amount is 0. */
    void processSample (float** channels, int numChannels, int i) noexcept
    {
        processSampleUnmetered (channels, numChannels, i);
        publishMeter();
    }

    /** processSample without the meter, for an owner that publishes it once per chunk: the meter
        then reads as it would have after the chunk's last sample. */
    void processSampleUnmetered (float** channels, int numChannels, int i) noexcept;
    /** The meter from the current gain (nothing while the amount is 0, which leaves it alone). */
    void publishMeter() noexcept;

    /** The target gain and the smoothed gain from the two key envelopes' new values. */
    void followKey (float f, float s) noexcept
    {
        const float h = lastTarget (targetDb (f, s, amountDb), targetGain);
        gain = h + (gain - h) * (h > gain ? upCoef : downCoef);
    }

    /** The target cut in dB from the two key envelopes' values. */
    static float targetDb (float f, float s, float amountDb) noexcept
    {
        // Silence counts as "between hits": full cut.
        float r = s > 1.0e-6f ? f / s : 0.0f;
        r = std::clamp (r, 0.0f, 1.0f);
        const float open = std::clamp ((r - 0.15f) / 0.35f, 0.0f, 1.0f);
        return -(1.0f - open * open * (3.0f - 2.0f * open)) * amountDb;
    }

    /** The linear gain of a target in dB: none at -100 dB and below. */
    static float targetGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    /** processSampleUnmetered over the per-sample calls of a chunk with the key band-pass and the
        crossover of both channels held in the lanes of SSE registers: every lane computes what
        the scalar filters compute for its channel, so output and state are bit for bit the same.
        Made once per chunk (after the amount is set); store() hands the filter states back. */
    struct Lanes
    {
        BleedReducer& owner;
        IirPairLanes key;
        __m128 g {}, r2 {}, r2g {}, h {};
        __m128 s1 {}, s2 {}, s3 {}, s4 {};
        int channels;
        bool active;

        Lanes (BleedReducer& r, int numChannels) noexcept
            : owner (r), channels (std::clamp (numChannels, 0, 2)), active (r.amountDb > 0.0f && channels > 0)
        {
            if (! active)
                return;
            key.load (r.key, channels);
            g = _mm_set1_ps (r.crossover.g);
            r2 = _mm_set1_ps (r.crossover.r2);
            r2g = _mm_set1_ps (r.crossover.r2 + r.crossover.g);
            h = _mm_set1_ps (r.crossover.h);
            loadCrossover();
        }

        void loadCrossover() noexcept
        {
            const auto& x = owner.crossover;
            const bool two = channels == 2;
            s1 = _mm_setr_ps (x.s1[0], two ? x.s1[1] : 0.0f, 0.0f, 0.0f);
            s2 = _mm_setr_ps (x.s2[0], two ? x.s2[1] : 0.0f, 0.0f, 0.0f);
            s3 = _mm_setr_ps (x.s3[0], two ? x.s3[1] : 0.0f, 0.0f, 0.0f);
            s4 = _mm_setr_ps (x.s4[0], two ? x.s4[1] : 0.0f, 0.0f, 0.0f);
        }

        void storeCrossover() const noexcept
        {
            alignas (16) float v[4][4];
            _mm_store_ps (v[0], s1);
            _mm_store_ps (v[1], s2);
            _mm_store_ps (v[2], s3);
            _mm_store_ps (v[3], s4);
            auto& x = owner.crossover;
            for (int c = 0; c < channels; ++c)
            {
                x.s1[(size_t) c] = v[0][c];
                x.s2[(size_t) c] = v[1][c];
                x.s3[(size_t) c] = v[2][c];
                x.s4[(size_t) c] = v[3][c];
            }
        }

        void store() noexcept
        {
            if (! active)
                return;
            key.store (owner.key);
            storeCrossover();
        }

        [[gnu::always_inline]] void processSample (float* const* x, int i) noexcept
        {
            if (! active)
                return;
            if (channels == 2)
                processSample<true> (x, i);
            else
                processSample<false> (x, i);
        }

        template <bool two>
        [[gnu::always_inline]] void processSample (float* const* x, int i) noexcept
        {
            const float kp = keyPeak<two> (x, i);
            owner.followKey (owner.fast.process (kp), owner.slow.process (kp));
            split<two> (x, i, owner.gain);
        }

        /** The key band-pass on sample i of both lanes: the larger magnitude of its outputs. */
        template <bool two>
        [[gnu::always_inline]] float keyPeak (const float* const* x, int i) noexcept
        {
            const __m128 in = _mm_setr_ps (x[0][i], two ? x[1][i] : 0.0f, 0.0f, 0.0f);
            const __m128 k = key.process (in);
            const float kl = std::abs (_mm_cvtss_f32 (k));
            return two ? std::max (kl, std::abs (_mm_cvtss_f32 (_mm_shuffle_ps (k, k, 1)))) : kl;
        }

        /** The crossover and the band gain on sample i of both lanes. */
        template <bool two>
        [[gnu::always_inline]] void split (float* const* x, int i, float bandGain) noexcept
        {
            const __m128 a = sanitizeLanes (_mm_setr_ps (x[0][i], two ? x[1][i] : 0.0f, 0.0f, 0.0f));
            const __m128 t1 = s1, t2 = s2, t3 = s3, t4 = s4;
            const __m128 y = step (a, bandGain);
            const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps());
            constexpr int want = two ? 3 : 1;
            if ((_mm_movemask_ps (finite) & want) != want) [[unlikely]]
            {
                // A state gone bad: redo the sample channel by channel from the states before it,
                // as the scalar split does (its reset clears every channel), with this sample's gain.
                s1 = t1;
                s2 = t2;
                s3 = t3;
                s4 = t4;
                storeCrossover();
                const float kept = owner.gain;
                owner.gain = bandGain;
                owner.splitSample (x, channels, i);
                owner.gain = kept;
                loadCrossover();
                return;
            }
            x[0][i] = _mm_cvtss_f32 (y);
            if constexpr (two)
                x[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
        }

        /** The crossover's arithmetic on a sanitised sample of both lanes and the band gain. */
        [[gnu::always_inline]] __m128 step (__m128 a, float bandGain) noexcept
        {
            const __m128 yH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (a, _mm_mul_ps (r2g, s1)), s2), h);
            const __m128 yB = _mm_add_ps (_mm_mul_ps (g, yH), s1);
            s1 = _mm_add_ps (_mm_mul_ps (g, yH), yB);
            const __m128 yL = _mm_add_ps (_mm_mul_ps (g, yB), s2);
            s2 = _mm_add_ps (_mm_mul_ps (g, yB), yL);
            const __m128 yH2 = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (yL, _mm_mul_ps (r2g, s3)), s4), h);
            const __m128 yB2 = _mm_add_ps (_mm_mul_ps (g, yH2), s3);
            s3 = _mm_add_ps (_mm_mul_ps (g, yH2), yB2);
            const __m128 yL2 = _mm_add_ps (_mm_mul_ps (g, yB2), s4);
            s4 = _mm_add_ps (_mm_mul_ps (g, yB2), yL2);
            const __m128 high = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (yL, _mm_mul_ps (r2, yB)), yH), yL2);
            return _mm_add_ps (yL2, _mm_mul_ps (high, _mm_set1_ps (bandGain)));
        }

        /** sanitize on every lane: +0 for NaN, infinities, denormals and zeros. */
        [[gnu::always_inline]] static __m128 sanitizeLanes (__m128 x) noexcept
        {
            const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
            const __m128 ok = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                          _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
            return _mm_and_ps (x, ok);
        }
    };

    /** processSample on samples 0..n of up to two channels in turn, in place, through Lanes
        (one loop per channel count): output and state bit for bit the per-sample ones, the meter
        published once, as the last sample leaves it. */
    void processRun (float* const* channels, int numChannels, int n) noexcept;

private:
    /** The run in pieces, skewed: one loop takes the key band-pass and the envelopes a piece
        ahead of the gain smoothing and the crossover (their recurrences overlap side by side,
        and the long way from the key to the gain no longer sits inside one sample's step); the
        targets of each piece come between, four at a time. The checks for a value gone bad
        (a key output or a band sum no finite number, an envelope off its range) are gathered
        over a piece, and a piece that fails one is done again from its start by the checked
        per-sample steps, so the output and the state are those steps' own. */
    template <bool two>
    void runPieces (Lanes& lanes, float* const* channels, int n) noexcept;
    /** runPieces in SSE2 and in the AVX encoding of the same operations (three-operand forms,
        fewer register copies): the same output and state bit for bit. */
    template <bool two>
    void runLanes (Lanes& lanes, float* const* channels, int n) noexcept;
    template <bool two>
    __attribute__ ((target ("avx"))) void runLanesAvx (Lanes& lanes, float* const* channels, int n) noexcept;
    /** The gains that followKey's cache gives for a piece's envelope values (fast and slow in
        turn in fs), into h. */
    void targetGains (const float* fs, float* h, int len) noexcept;

    /** The crossover and the band gain on sample i of every channel (the gain already updated). */
    void splitSample (float* const* channels, int numChannels, int i) noexcept;
};
} // namespace ambrelo
