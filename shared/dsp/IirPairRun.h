#pragma once

#include "dsp/IirPair.h"

#include <emmintrin.h> // SSE2, part of every x86_64 target

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace ambrelo
{
template <int K>
struct SkewedPairs;

/** K IirPairs in series, their coefficients and states held in locals (registers) for a run of
    samples and written back at its end. Every section computes exactly what
    IirPair::processSample computes, in the same order, a non-finite result clearing that
    section's channel and giving 0, so output and states are bit for bit those of the per-sample
    calls. The coefficients are read once: owners redesign only between runs.

    Two forms:
    - run() / runPairs(): a whole run of up to two channels, both channels side by side in the
      lanes of one SSE register (every lane does scalar float arithmetic, so a lane's result is
      the scalar one), in place or from in to out, with an optional tap of the first pair's
      output. A sample whose result is not finite is redone section by section from the states
      before it, which two alternating state sets keep at hand; of the ways tried this is the
      fastest (bench/dsp/IirPairRunBench.cpp). Two channels through two or more pairs run
      skewed instead, two sections to a register (runSkewed).
    - an IirPairRun object: processSample (all sections) or section (one) per sample and channel, for chains that do
      other work between the filters; store() writes the states back.
    - IirPairLanes / HeldPairLanes (below): one pair's two channels as lanes of one SSE register
      per sample, for chains that pass both channels between their filters in a register.

    With one channel, channel 1's filters are left alone. */
template <int K>
struct IirPairRun
{
    static_assert (K >= 1, "a run holds at least one pair");
    static constexpr int maxChannels = 2;
    using Lanes = float __attribute__ ((vector_size (16)));

    /** Holds pairs[0..K) for channels 0 .. numChannels - 1 (clamped to 1..2). */
    explicit IirPairRun (IirPair* const* p, int numChannels = maxChannels) noexcept
        : channels (numChannels > 1 ? 2 : 1)
    {
        for (int k = 0; k < K; ++k)
            pairs[(size_t) k] = p[k];
        for (int k = 0; k < K; ++k)
        {
            // A pair's two filters share one coefficient object.
            const float* v = pairs[(size_t) k]->filters[0].coefficients->coefficients.begin();
            b0[k] = v[0];
            b1[k] = v[1];
            b2[k] = v[2];
            a1[k] = v[3];
            a2[k] = v[4];
            for (int c = 0; c < channels; ++c)
            {
                s1[c][k] = pairs[(size_t) k]->filters[(size_t) c].s1;
                s2[c][k] = pairs[(size_t) k]->filters[(size_t) c].s2;
            }
        }
    }

    explicit IirPairRun (const std::array<IirPair*, (size_t) K>& p, int numChannels = maxChannels) noexcept
        : IirPairRun (p.data(), numChannels)
    {
    }

    IirPairRun (const IirPairRun&) = delete;
    IirPairRun& operator= (const IirPairRun&) = delete;

    /** Section k on one sample of channel c: IirPair::processSample. */
    [[gnu::always_inline]] float section (int c, int k, float x) noexcept
    {
        const float y = biquad (b0[k], b1[k], b2[k], a1[k], a2[k], s1[c][k], s2[c][k], x);
        if (std::isfinite (y)) [[likely]]
            return y;
        s1[c][k] = s2[c][k] = 0.0f;
        return 0.0f;
    }

    /** All K sections in series on one sample of channel c. */
    [[gnu::always_inline]] float processSample (int c, float x) noexcept
    {
        for (int k = 0; k < K; ++k)
            x = section (c, k, x);
        return x;
    }

    /** Writes the states of the held channels back into the pairs. */
    void store() noexcept
    {
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < K; ++k)
            {
                auto& f = pairs[(size_t) k]->filters[(size_t) c];
                f.s1 = s1[c][k];
                f.s2 = s2[c][k];
            }
    }

    /** n samples of channels 0 .. numChannels - 1 (1 or 2) through pairs[0..K) in series, from
        in to out (the same arrays for in place). With a tap, the output of pairs[TapPair] is
        written there too: a chain whose filters follow one another with a signal taken between
        them runs as one run, which costs about the time of its longest part alone. */
    template <int TapPair = 0>
    static void run (IirPair* const* pairs, const float* const* in, float* const* out, int numChannels, int n,
                     float* const* tap = nullptr) noexcept
    {
        static_assert (TapPair >= 0 && TapPair < K, "the tap is one of the run's pairs");
        if (n <= 0)
            return;
        // One loop per case, so that no sample pays for the choice.
        if (numChannels > 1)
        {
            if constexpr (K >= 2)
            {
                if (tap != nullptr)
                    runSkewed<TapPair> (pairs, in, out, n, tap);
                else
                    runSkewed<noTap> (pairs, in, out, n, nullptr);
            }
            else if (tap != nullptr)
                runLanes<TapPair, true> (pairs, in, out, n, tap);
            else
                runLanes<noTap, true> (pairs, in, out, n, nullptr);
        }
        else if (tap != nullptr)
            runLanes<TapPair, false> (pairs, in, out, n, tap);
        else
            runLanes<noTap, false> (pairs, in, out, n, nullptr);
    }

    /** The arithmetic of one transposed direct form II biquad, for floats and lanes alike, in
        IirSection's order. */
    template <typename T>
    [[gnu::always_inline]] static T biquad (T c0, T c1, T c2, T c3, T c4, T& z1, T& z2, T x) noexcept
    {
        const T y = (c0 * x) + z1;
        z1 = ((c1 * x) + z2) - (c3 * y);
        z2 = (c2 * x) - (c4 * y);
        return y;
    }

    std::array<IirPair*, (size_t) K> pairs {};
    int channels;
    float b0[K] {}, b1[K] {}, b2[K] {}, a1[K] {}, a2[K] {};
    float s1[maxChannels][K] {}, s2[maxChannels][K] {};

private:
    static constexpr int noTap = -1;

    /** One sample of both lanes through every section. A non-finite value stays non-finite
        through every later section (even times a zero coefficient), so a finite result in both
        lanes means no section needed its reset; otherwise the sample is done again from the
        states before it, each section clearing the lanes whose result is not finite. The states
        before are plain copies, so the states stay in registers on the usual path. */
    template <int tapPair>
    [[gnu::always_inline]] static Lanes step (const Lanes (&c0)[K], const Lanes (&c1)[K], const Lanes (&c2)[K], const Lanes (&c3)[K],
                                              const Lanes (&c4)[K], Lanes (&z1)[K], Lanes (&z2)[K], Lanes input,
                                              Lanes& first) noexcept
    {
        Lanes before1[K], before2[K];
        Lanes v = input;
        for (int k = 0; k < K; ++k)
        {
            before1[k] = z1[k];
            before2[k] = z2[k];
            v = biquad (c0[k], c1[k], c2[k], c3[k], c4[k], z1[k], z2[k], v);
            if (k == tapPair)
                first = v;
        }
        // v - v is 0 in a finite lane and NaN otherwise, so the sum of the two is a number only
        // while both are finite.
        const Lanes d = v - v;
        const float both = d[0] + d[1];
        if (both == both) [[likely]]
            return v;
        v = input;
        for (int k = 0; k < K; ++k)
        {
            z1[k] = before1[k];
            z2[k] = before2[k];
            v = biquad (c0[k], c1[k], c2[k], c3[k], c4[k], z1[k], z2[k], v);
            // All ones in a finite lane, all zeros otherwise: the reset of IirPair::processSample.
            const __m128 finite = _mm_cmpeq_ps ((__m128) (v - v), _mm_setzero_ps());
            v = (Lanes) _mm_and_ps ((__m128) v, finite);
            z1[k] = (Lanes) _mm_and_ps ((__m128) z1[k], finite);
            z2[k] = (Lanes) _mm_and_ps ((__m128) z2[k], finite);
            if (k == tapPair)
                first = v;
        }
        return v;
    }

    /** Two channels through K >= 2 pairs with two sections in each SSE register, skewed so that
        the K sections of a sample cost K / 2 register operations instead of K and the sections'
        recursions overlap (SkewedPairs, which lays the pipe out and steps it), with the output of
        section tapPair (none for noTap) to tap. */
    template <int tapPair>
    static void runSkewed (IirPair* const* pairs, const float* const* in, float* const* out, int n,
                           float* const* tap) noexcept
    {
        SkewedPairs<K>::template run<tapPair> (pairs, in, out, tap, n);
    }

    template <int tapPair, bool stereo>
    static void runLanes (IirPair* const* pairs, const float* const* in, float* const* out, int n,
                          float* const* tap) noexcept
    {
        Lanes c0[K], c1[K], c2[K], c3[K], c4[K];
        Lanes z1[K], z2[K];
        for (int k = 0; k < K; ++k)
        {
            auto& f = pairs[k]->filters;
            const float* a = f[0].coefficients->coefficients.begin();
            const float* b = stereo ? f[1].coefficients->coefficients.begin() : a;
            c0[k] = Lanes { a[0], b[0], 0.0f, 0.0f };
            c1[k] = Lanes { a[1], b[1], 0.0f, 0.0f };
            c2[k] = Lanes { a[2], b[2], 0.0f, 0.0f };
            c3[k] = Lanes { a[3], b[3], 0.0f, 0.0f };
            c4[k] = Lanes { a[4], b[4], 0.0f, 0.0f };
            // Channel 1 of a mono run carries silence from zero states: its lane stays finite.
            z1[k] = Lanes { f[0].s1, stereo ? f[1].s1 : 0.0f, 0.0f, 0.0f };
            z2[k] = Lanes { f[0].s2, stereo ? f[1].s2 : 0.0f, 0.0f, 0.0f };
        }
        const float* in0 = in[0];
        const float* in1 = stereo ? in[1] : in[0];
        float* out0 = out[0];
        float* out1 = stereo ? out[1] : nullptr;
        constexpr bool tapped = tapPair != noTap;
        float* tap0 = tapped ? tap[0] : nullptr;
        float* tap1 = tapped && stereo ? tap[1] : nullptr;
        Lanes first {};
        for (int i = 0; i < n; ++i)
        {
            const Lanes v = step<tapPair> (c0, c1, c2, c3, c4, z1, z2, Lanes { in0[i], stereo ? in1[i] : 0.0f, 0.0f, 0.0f }, first);
            out0[i] = v[0];
            if constexpr (stereo)
                out1[i] = v[1];
            if constexpr (tapped)
            {
                tap0[i] = first[0];
                if constexpr (stereo)
                    tap1[i] = first[1];
            }
        }
        for (int k = 0; k < K; ++k)
        {
            auto& f = pairs[k]->filters;
            f[0].s1 = z1[k][0];
            f[0].s2 = z2[k][0];
            if constexpr (stereo)
            {
                f[1].s1 = z1[k][1];
                f[1].s2 = z2[k][1];
            }
        }
    }
};

/** pairs in series over n samples of one or two channels, from in to out (may be the same
    arrays), with an optional tap of the first pair's output. */
template <std::size_t K>
void runPairs (IirPair* const (&pairs)[K], const float* const* in, float* const* out, int numChannels, int n,
               float* const* tap = nullptr) noexcept
{
    IirPairRun<(int) K>::run (pairs, in, out, numChannels, n, tap);
}

/** The same with the output of pairs[TapPair] written to tap. */
template <int TapPair, std::size_t K>
void runPairsTapped (IirPair* const (&pairs)[K], const float* const* in, float* const* out, int numChannels, int n,
                     float* const* tap) noexcept
{
    IirPairRun<(int) K>::template run<TapPair> (pairs, in, out, numChannels, n, tap);
}

/** The same in place. */
template <std::size_t K>
void runPairs (IirPair* const (&pairs)[K], float* const* x, int numChannels, int n) noexcept
{
    IirPairRun<(int) K>::run (pairs, x, x, numChannels, n);
}

/** Two channels as lanes 0 and 1 of one SSE register (lanes 2 and 3 stay 0). */
inline __m128 stereoPair (float left, float right) noexcept
{
    return _mm_setr_ps (left, right, 0.0f, 0.0f);
}

/** Sample i of channels 0 .. numChannels - 1 as lanes (a missing channel 1 reads as 0). */
inline __m128 stereoLoad (const float* const* channels, int numChannels, int i) noexcept
{
    return stereoPair (channels[0][i], numChannels >= 2 ? channels[1][i] : 0.0f);
}

inline float lane0 (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }

/** max (|lane 0|, |lane 1|): the peak of the two channels. */
inline float peakOfLanes (__m128 v) noexcept
{
    return std::max (std::abs (lane0 (v)), std::abs (lane1 (v)));
}

/** An IirPair's coefficients and states as lanes 0 and 1 of SSE registers, taken by load() and
    handed back by store(); nothing else may touch the pair in between. Each lane computes exactly
    what IirPair::processSample computes for its channel (the same multiplies and adds in the same
    order; SSE has no fused operations), including the reset to silence of a channel whose result
    is not finite. With one channel, lane 1 has zero coefficients and states, so it yields exact
    zeros and is never written back. */
struct IirPairLanes
{
    __m128 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
    int channels = 0;

    void load (const IirPair& p, int numChannels) noexcept
    {
        channels = numChannels >= 2 ? 2 : 1;
        alignas (16) float k[7][4] {};
        for (int c = 0; c < channels; ++c)
        {
            const auto& f = p.filters[(std::size_t) c];
            const float* coef = f.coefficients->coefficients.begin();
            for (int j = 0; j < 5; ++j)
                k[j][c] = coef[j];
            k[5][c] = f.s1;
            k[6][c] = f.s2;
        }
        b0 = _mm_load_ps (k[0]);
        b1 = _mm_load_ps (k[1]);
        b2 = _mm_load_ps (k[2]);
        a1 = _mm_load_ps (k[3]);
        a2 = _mm_load_ps (k[4]);
        s1 = _mm_load_ps (k[5]);
        s2 = _mm_load_ps (k[6]);
    }

    [[gnu::always_inline]] __m128 process (__m128 x) noexcept
    {
        const __m128 y = IirPairRun<1>::biquad (b0, b1, b2, a1, a2, s1, s2, x);
        // y - y is 0 exactly when y is finite.
        const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps());
        if ((_mm_movemask_ps (finite) & 3) != 3) [[unlikely]]
        {
            s1 = _mm_and_ps (s1, finite);
            s2 = _mm_and_ps (s2, finite);
            return _mm_and_ps (y, finite);
        }
        return y;
    }

    void store (IirPair& p) const noexcept
    {
        alignas (16) float s[2][4];
        _mm_store_ps (s[0], s1);
        _mm_store_ps (s[1], s2);
        for (int c = 0; c < channels; ++c)
        {
            p.filters[(std::size_t) c].s1 = s[0][c];
            p.filters[(std::size_t) c].s2 = s[1][c];
        }
    }
};

/** An IirPair in lanes across the per-sample calls of a block: loaded on first use, handed back
    by release(), which the block calls before anything else reads, redesigns or resets the pair.
    drop() forgets the lanes of a pair that has just been reset. */
struct HeldPairLanes
{
    IirPairLanes lanes {};
    bool held = false;

    [[gnu::always_inline]] __m128 process (const IirPair& p, int numChannels, __m128 x) noexcept
    {
        if (! held)
        {
            lanes.load (p, numChannels);
            held = true;
        }
        return lanes.process (x);
    }

    void release (IirPair& p) noexcept
    {
        if (held)
            lanes.store (p);
        held = false;
    }

    void drop() noexcept { held = false; }
};
/** K sections of up to two channels side by side (channel c in lane c of SSE registers), with
    their coefficients and states held for a run that passes both channels between its sections
    in one register; store() writes the states back. Without a channel 1 its lane runs on zeros
    and is never written back. sectionOf (c, k) gives section k of channel c. */
template <int K>
struct SectionLanes
{
    using Lanes = IirPairRun<1>::Lanes;
    Lanes c0[K], c1[K], c2[K], c3[K], c4[K], z1[K], z2[K];
    bool stereo;

    template <typename SectionOf>
    SectionLanes (SectionOf&& sectionOf, bool twoChannels) noexcept
        : stereo (twoChannels)
    {
        for (int k = 0; k < K; ++k)
        {
            const IirSection& a = sectionOf (0, k);
            const IirSection& b = sectionOf (stereo ? 1 : 0, k);
            const float* ca = a.coefficients->coefficients.begin();
            const float* cb = b.coefficients->coefficients.begin();
            c0[k] = Lanes { ca[0], cb[0], 0.0f, 0.0f };
            c1[k] = Lanes { ca[1], cb[1], 0.0f, 0.0f };
            c2[k] = Lanes { ca[2], cb[2], 0.0f, 0.0f };
            c3[k] = Lanes { ca[3], cb[3], 0.0f, 0.0f };
            c4[k] = Lanes { ca[4], cb[4], 0.0f, 0.0f };
            z1[k] = Lanes { a.s1, stereo ? b.s1 : 0.0f, 0.0f, 0.0f };
            z2[k] = Lanes { a.s2, stereo ? b.s2 : 0.0f, 0.0f, 0.0f };
        }
    }

    /** Section k on both lanes. */
    [[gnu::always_inline]] Lanes run (int k, Lanes v) noexcept
    {
        return IirPairRun<1>::biquad (c0[k], c1[k], c2[k], c3[k], c4[k], z1[k], z2[k], v);
    }

    template <typename SectionOf>
    void store (SectionOf&& sectionOf) const noexcept
    {
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                IirSection& f = sectionOf (c, k);
                f.s1 = z1[k][c];
                f.s2 = z2[k][c];
            }
    }
};
} // namespace ambrelo

// The skewed pipe, which takes IirPairRun<1>::biquad from above.
#include "dsp/SkewedPairs.h"
