#pragma once

#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"
#include "dsp/SqueezeComp.h"

#include <array>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
/** The low end of the console channel: the band below the split is compressed and a saturated
    band around the saturation frequency (its harmonics only, without the linear part) is added.
    Everything scales with one amount, 0 to 1; at 0 the block does nothing. */
struct ChannelChain
{
    /** One row of a voicing EQ: frequency, Q, gain in dB at full amount, type. */
    struct Band
    {
        enum Type
        {
            peak = 0,
            lowShelf = 1,
            highShelf = 2
        };
        float hz;
        float q;
        float db;
        int type;
    };

    IirPair lowSplit;    // low-pass at the split, Q 0.7071
    IirPair satBand;     // band-pass at the saturation frequency, Q 1
    IirPair satHighPass; // 1.6 x the saturation frequency, Q 0.7071
    IirPair satLowPass;  // min(0.4 fs, 6 x the saturation frequency), Q 0.7071
    SqueezeComp lowComp; // fast 10 / 120 ms, slow 5 / 2000 ms, ratio 3
    float lowGain = 1.0f;
    float satMix = 0.55f;
    float satMixBase = 0.55f;
    float compBase = 5.0f;
    float amount = 1.0f;
    std::array<float, 2> dcIn {}, dcOut {};
    float dcCoefficient = 0.0f; // 10 Hz

    /** The Tom passes (fs, 90, 5, 80, 0.55, 0). Allocation-free. */
    void prepare (double fs, float splitHz, float compDb, float satHz, float satMixAtFull, float lowGainDb) noexcept;
    void reset() noexcept;
    /** The section amount a (0 .. 1): the compressor amount and the saturation mix follow. */
    void setAmount (float a) noexcept;

    /** One sample frame of up to two channels at index i, in place. */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** Samples 0..n of up to two channels, in place: exactly what process gives sample by sample. */
    void processBlock (float* const* channels, int numChannels, int n) noexcept;
    /** processBlock, then the four pairs `then` in series on its output (up to two channels), in
        the loop of the chain's last filters so that all their recursions overlap: output and
        states bit for bit those of processBlock followed by runPairs (then, ...). */
    void processBlock (float* const* channels, int numChannels, int n, IirPair* const (&then)[4]) noexcept;

    /** processBlock works in pieces of at most this many samples, its scratch on the stack. */
    static constexpr int piece = 128;

    /** sanitize() on x[0..n), four samples at a time in SSE lanes (the same result per sample). */
    static void sanitizeRun (float* x, int n) noexcept;
    /** x[j] = sanitize (x[j] * g[j]) on x[0..n), four samples at a time in SSE lanes. */
    static void scaleSanitizedRun (float* x, const float* g, int n) noexcept;
    /** to[j] = TransientShaper::peakOf (x, ch, j) on 0..n (up to two channels), four at a time. */
    static void peakRun (const float* const* x, int ch, float* to, int n) noexcept;

    /** Designs one voicing row at amount a into a pair (frequency 20 Hz .. nyq), in place. */
    static void setBand (IirPair& pair, const Band& row, float a, double fs, float nyq) noexcept;

    void snapToZero() noexcept;

    /** A bit per lane (as _mm_movemask_ps counts them) set where the value is normal and finite,
        the values sanitize() keeps. */
    [[gnu::always_inline]] static int normalMask (__m128 v) noexcept
    {
        const __m128i a = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7fffffff));
        const __m128i keep = _mm_cmpgt_epi32 (_mm_add_epi32 (a, _mm_set1_epi32 (0x00800000)), _mm_set1_epi32 (0x00ffffff));
        return _mm_movemask_ps (_mm_castsi128_ps (keep));
    }

    /** sanitize() in every lane. */
    [[gnu::always_inline]] static __m128 sanitizeLanes (__m128 v) noexcept
    {
        // A normal finite value's magnitude bits lie in 0x00800000 .. 0x7f7fffff; adding
        // 0x00800000 takes them to 0x01000000 .. 0x7fffffff, while zeros and denormals stay
        // under 0x01000000 and infinities and NaN wrap to negative: one signed compare keeps
        // exactly the normal finite values (everything else becomes +0).
        const __m128i a = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7fffffff));
        const __m128i keep = _mm_cmpgt_epi32 (_mm_add_epi32 (a, _mm_set1_epi32 (0x00800000)), _mm_set1_epi32 (0x00ffffff));
        return _mm_and_ps (v, _mm_castsi128_ps (keep));
    }

    /** Two pairs in series of up to two channels in one SSE register, for the chain's skewed
        loops, where one step feeds each section what its predecessor gave on the step before:
        lanes 0, 1 hold the first pair's channels, lanes 2, 3 the second's. Every lane does the
        arithmetic of IirPair::processSample, so a lane's result is the scalar one. Without a
        channel 1 its lanes run on zeros from zero states and are never written back. */
    struct SkewedLanes
    {
        __m128 c0, c1, c2, c3, c4, z1, z2, held1, held2;
        __m128 y = _mm_setzero_ps(); // the outputs of the last step

        /** Holds first and second for a run (with one channel, channel 1's lanes start from zero
            states); nothing else may touch the pairs until store() hands the states back. */
        [[gnu::always_inline]] void load (const IirPair& first, const IirPair& second, bool stereo) noexcept
        {
            alignas (16) float v[7][4] {};
            const IirPair* pairs[2] = { &first, &second };
            for (int h = 0; h < 2; ++h)
                for (int c = 0; c < 2; ++c)
                {
                    // A mono run's channel 1 takes channel 0's coefficients and zero states.
                    const auto& f = pairs[h]->filters[(std::size_t) (stereo ? c : 0)];
                    const float* a = f.coefficients->coefficients.begin();
                    for (int j = 0; j < 5; ++j)
                        v[j][2 * h + c] = a[j];
                    v[5][2 * h + c] = stereo || c == 0 ? f.s1 : 0.0f;
                    v[6][2 * h + c] = stereo || c == 0 ? f.s2 : 0.0f;
                }
            c0 = _mm_load_ps (v[0]);
            c1 = _mm_load_ps (v[1]);
            c2 = _mm_load_ps (v[2]);
            c3 = _mm_load_ps (v[3]);
            c4 = _mm_load_ps (v[4]);
            z1 = held1 = _mm_load_ps (v[5]);
            z2 = held2 = _mm_load_ps (v[6]);
            y = _mm_setzero_ps();
        }

        [[gnu::always_inline]] void store (IirPair& first, IirPair& second, bool stereo) const noexcept
        {
            alignas (16) float s[2][4];
            _mm_store_ps (s[0], z1);
            _mm_store_ps (s[1], z2);
            IirPair* pairs[2] = { &first, &second };
            for (int h = 0; h < 2; ++h)
                for (int c = 0; c < (stereo ? 2 : 1); ++c)
                {
                    auto& f = pairs[h]->filters[(std::size_t) c];
                    f.s1 = s[0][2 * h + c];
                    f.s2 = s[1][2 * h + c];
                }
        }

        /** One step on the inputs v (lanes 0, 1 the first pair's, 2, 3 the second's). */
        [[gnu::always_inline]] void step (__m128 v) noexcept { y = IirPairRun<1>::biquad (c0, c1, c2, c3, c4, z1, z2, v); }
        /** The first pair's input in, the second's the first's output of the step before. */
        [[gnu::always_inline]] __m128 inputs (__m128 in) const noexcept { return _mm_movelh_ps (in, y); }
        /** The first pair's input the second pair's output of before's last step. */
        [[gnu::always_inline]] __m128 inputsAfter (const SkewedLanes& before) const noexcept
        {
            return _mm_shuffle_ps (before.y, y, _MM_SHUFFLE (1, 0, 3, 2));
        }
        /** The second pair's outputs in lanes 0, 1. */
        [[gnu::always_inline]] __m128 last() const noexcept { return _mm_movehl_ps (y, y); }
        /** The reset of IirPair::processSample in every lane whose result is not finite. */
        [[gnu::always_inline]] void clearUnfinite() noexcept
        {
            const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps());
            y = _mm_and_ps (y, finite);
            z1 = _mm_and_ps (z1, finite);
            z2 = _mm_and_ps (z2, finite);
        }
        /** Before a step where the pipe fills or drains. */
        [[gnu::always_inline]] void hold() noexcept
        {
            held1 = z1;
            held2 = z2;
        }
        /** After it: a pair without a sample on this step (firstWorks, secondWorks false) keeps
            its states and gives 0; a working one is reset where its result is not finite. */
        [[gnu::always_inline]] void settle (bool firstWorks, bool secondWorks) noexcept
        {
            const int a = firstWorks ? -1 : 0, b = secondWorks ? -1 : 0;
            const __m128 active = _mm_castsi128_ps (_mm_setr_epi32 (a, a, b, b));
            const __m128 keep = _mm_and_ps (active, _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps()));
            y = _mm_and_ps (y, keep);
            z1 = _mm_or_ps (_mm_and_ps (z1, keep), _mm_andnot_ps (active, held1));
            z2 = _mm_or_ps (_mm_and_ps (z2, keep), _mm_andnot_ps (active, held2));
        }
    };

    /** A DC blocker o = coefficient out + (v - in) of up to two channels in lanes 0, 1, its state
        out sanitized, as the chain and the Channel write it sample by sample. */
    struct DcLanes
    {
        __m128 coefficient, in, out, heldIn, heldOut;
        int used; // the lanes (bits) that carry a channel

        /** Without a channel 1 its lane starts from zero states (and runs on zeros). */
        DcLanes (float k, const std::array<float, 2>& dcIn, const std::array<float, 2>& dcOut, bool stereo) noexcept
            : coefficient (_mm_set1_ps (k)), in (_mm_setr_ps (dcIn[0], stereo ? dcIn[1] : 0.0f, 0.0f, 0.0f)),
              out (_mm_setr_ps (dcOut[0], stereo ? dcOut[1] : 0.0f, 0.0f, 0.0f)), heldIn (in), heldOut (out),
              used (stereo ? 3 : 1)
        {
        }

        [[gnu::always_inline]] __m128 step (__m128 v) noexcept
        {
            const __m128 o = _mm_add_ps (_mm_mul_ps (coefficient, out), _mm_sub_ps (v, in));
            in = v;
            // The state is o itself wherever the channels' values are normal and finite, so the
            // sanitizing sits beside the recursion, as a branch, instead of on it (the other
            // lanes are never stored and take the sanitizing whenever a channel needs it).
            out = o;
            if ((normalMask (o) & used) != used) [[unlikely]]
                out = sanitizeLanes (o);
            return o;
        }
        [[gnu::always_inline]] void hold() noexcept
        {
            heldIn = in;
            heldOut = out;
        }
        /** After a step without a sample: the states of before it. */
        [[gnu::always_inline]] void restore() noexcept
        {
            in = heldIn;
            out = heldOut;
        }
        [[gnu::always_inline]] void store (std::array<float, 2>& dcIn, std::array<float, 2>& dcOut, bool stereo) const noexcept
        {
            alignas (16) float s[2][4];
            _mm_store_ps (s[0], in);
            _mm_store_ps (s[1], out);
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                dcIn[(std::size_t) c] = s[0][c];
                dcOut[(std::size_t) c] = s[1][c];
            }
        }
    };

    /** Lanes 0, 1 from two interleaved floats at p. */
    [[gnu::always_inline]] static __m128 loadTwo (const float* p) noexcept
    {
        return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
    }
    /** Lanes 0 and, stereo, 1 of v to x[0][i] and x[1][i]. */
    [[gnu::always_inline]] static void storeTwo (float* const* x, bool stereo, int i, __m128 v) noexcept
    {
        _mm_store_ss (x[0] + i, v);
        if (stereo)
            _mm_store_ss (x[1] + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

private:
    /** processBlock's pieces, with the four pairs `then` after each (follow) or without. */
    template <bool follow>
    void processPieces (float* const* channels, int numChannels, int n, IirPair* const* then) noexcept;
    /** One piece of m <= piece samples; the AVX form is the same code in VEX encoding, the
        same arithmetic (no fused operations), for processors that have it. (An EVEX encoding
        with 32 registers, so that no coefficient of the skewed loops waits on the stack, was
        timed and gained nothing.) */
    template <bool stereo, bool follow>
    void processPiece (float* const* x, int m, IirPair* const* then) noexcept;
    template <bool stereo, bool follow>
    __attribute__ ((target ("avx"))) void processPieceAvx (float* const* x, int m, IirPair* const* then) noexcept;
    template <bool stereo, bool follow>
    void runPiece (float* const* x, int m, IirPair* const* then) noexcept;
};
} // namespace ambrelo
