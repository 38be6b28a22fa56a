#include "dsp/Exciter.h"

#include "dsp/CpuFeatures.h"
#include "dsp/IirCascade2.h"
#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/SkewedPairs.h"

#include <xmmintrin.h> // SSE, part of every x86_64 target

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
using Lanes = IirPairRun<1>::Lanes;

/** Two sections in series on two channels in one register, the second a step behind: lanes 0 and
    1 run the first section on channels 0 and 1, lanes 2 and 3 the second on what the first gave
    one step before. Each lane does IirPairRun's biquad on the values the sections in series would
    see, in the same order, so the same bits; the two recursions no longer wait for each other. */
struct SkewedSections
{
    Lanes c0, c1, c2, c3, c4, z1, z2, last {};

    SkewedSections (const SectionLanes<4>& s, int first) noexcept
        : c0 (join (s.c0[first], s.c0[first + 1])), c1 (join (s.c1[first], s.c1[first + 1])),
          c2 (join (s.c2[first], s.c2[first + 1])), c3 (join (s.c3[first], s.c3[first + 1])),
          c4 (join (s.c4[first], s.c4[first + 1])), z1 (join (s.z1[first], s.z1[first + 1])),
          z2 (join (s.z2[first], s.z2[first + 1]))
    {
    }

    /** Lanes 0, 1 of a and lanes 0, 1 of b. */
    static Lanes join (Lanes a, Lanes b) noexcept { return (Lanes) _mm_movelh_ps ((__m128) a, (__m128) b); }

    /** The first section on x (lanes 0, 1), the second on the first's previous output; returns
        the second's output in lanes 2, 3. */
    [[gnu::always_inline]] Lanes step (Lanes x) noexcept
    {
        last = IirPairRun<1>::biquad (c0, c1, c2, c3, c4, z1, z2, join (x, last));
        return last;
    }

    /** The first step of a run: the second section has nothing yet and keeps its state. */
    [[gnu::always_inline]] void prime (Lanes x) noexcept
    {
        const Lanes h1 = z1, h2 = z2;
        step (x);
        z1 = (Lanes) _mm_shuffle_ps ((__m128) z1, (__m128) h1, _MM_SHUFFLE (3, 2, 1, 0));
        z2 = (Lanes) _mm_shuffle_ps ((__m128) z2, (__m128) h2, _MM_SHUFFLE (3, 2, 1, 0));
    }

    /** The last step of a run: only the second section moves; returns its output in lanes 2, 3. */
    [[gnu::always_inline]] Lanes flush() noexcept
    {
        const Lanes h1 = z1, h2 = z2;
        const Lanes y = step (Lanes {});
        z1 = (Lanes) _mm_shuffle_ps ((__m128) h1, (__m128) z1, _MM_SHUFFLE (3, 2, 1, 0));
        z2 = (Lanes) _mm_shuffle_ps ((__m128) h2, (__m128) z2, _MM_SHUFFLE (3, 2, 1, 0));
        return y;
    }

    /** The states back into the sections first and first + 1 of s. */
    void store (SectionLanes<4>& s, int first) const noexcept
    {
        s.z1[first] = Lanes { z1[0], z1[1], 0.0f, 0.0f };
        s.z2[first] = Lanes { z2[0], z2[1], 0.0f, 0.0f };
        s.z1[first + 1] = Lanes { z1[2], z1[3], 0.0f, 0.0f };
        s.z2[first + 1] = Lanes { z2[2], z2[3], 0.0f, 0.0f };
    }
};
} // namespace

float Exciter::amountFor (float percent) noexcept
{
    if (! (percent > 0.0f)) // NaN too
        return 0.0f;
    return maxAmount * std::min (percent / 100.0f, 1.0f);
}

void Exciter::prepare (double sr, double lowHz, double highHz) noexcept
{
    for (auto& f : bandFilters)
        f.reset();
    for (auto& f : postFilters)
        f.reset();
    for (auto& o : oversamplers)
        o.prepare (sr);

    constexpr float q0 = IirCascade2::butterworthQ0, q1 = IirCascade2::butterworthQ1;
    const auto low = (float) std::min (0.35 * sr, lowHz);
    const auto high = (float) std::min (0.4 * sr, highHz);
    bandFilters[0].setHighPass (sr, low, q0);
    bandFilters[1].setHighPass (sr, low, q1);
    bandFilters[2].setLowPass (sr, high, q0);
    bandFilters[3].setLowPass (sr, high, q1);

    const auto postHigh = (float) std::min (0.4 * sr, 0.85 * highHz);
    const auto postLow = (float) std::min (0.45 * sr, 14000.0);
    postFilters[0].setHighPass (sr, postHigh, q0);
    postFilters[1].setHighPass (sr, postHigh, q1);
    postFilters[2].setLowPass (sr, postLow, 0.7071f);

    envelope.setTimes (0.0f, 300.0f, sr);
    // Computed as the shaper computes tanh on a zero step, so silence cancels exactly.
    tanhHalf = std::tanh (bias);
    slopeHalf = 1.0f - tanhHalf * tanhHalf;
    reset();
}

void Exciter::reset() noexcept
{
    for (auto& f : bandFilters)
        f.reset();
    for (auto& f : postFilters)
        f.reset();
    envelope.value = 0.0f;
    for (auto& s : shaper)
    {
        s.lastX = bias;
        s.lastF = AdaaTanh::antiderivative (bias);
    }
    lastInput.fill (bias);
    for (auto& o : oversamplers)
        o.reset();
}

void Exciter::process (float* const* channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    if (! (amount > 0.0f))
    {
        if (active)
        {
            reset();
            active = false;
        }
        // Every finite sample passes bit for bit; only a NaN or infinity is stopped here.
        for (int c = 0; c < n; ++c)
            if (! std::isfinite (channels[c][i])) [[unlikely]]
                channels[c][i] = 0.0f;
        return;
    }
    active = true;

    if (restsOn (channels, n, i))
    {
        restFrame (channels, n, i);
        return;
    }

    float band[2] {};
    float peak = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        float x = channels[c][i];
        for (auto& f : bandFilters)
            x = f.processSample (c, x);
        band[c] = x;
        peak = std::max (peak, std::abs (x));
    }

    const float e = std::max (envelope.process (peak), envelopeFloor);
    const float gain = drive / e;
    const float restore = e / drive;

    for (int c = 0; c < n; ++c)
    {
        float y = oversamplers[(size_t) c].process (band[c], [&] (float u) { return shape (c, u, gain, restore); });
        for (auto& f : postFilters)
            y = f.processSample (c, y);
        channels[c][i] = sanitize (channels[c][i] + y * amount);
    }
}

void Exciter::restFrame (float* const* channels, int n, int i) noexcept
{
    // Digital silence with every state at rest: each stage would give exactly zero and keep
    // its state, so only the envelope moves, and each shaper takes its zero step.
    envelope.process (0.0f);
    for (int c = 0; c < n; ++c)
    {
        shaper[(size_t) c].lastFPending = true;
        channels[c][i] = 0.0f;
    }
}

void Exciter::processRun (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, 2);
    if (numSamples <= 0)
        return;
    if (! (amount > 0.0f) || n <= 0)
    {
        // Off (or without a channel) the frame by frame path costs next to nothing.
        for (int i = 0; i < numSamples; ++i)
            process (channels, n, i);
        return;
    }
    active = true;
    // Silence on an exciter at rest costs next to nothing. Once a frame has moved a state, the full
    // path on a later silent frame at rest gives what the rest path gives (zeros through every
    // stage, the shaper's zero step on the bias point, the same envelope), so it need not look again.
    int i = 0;
    while (i < numSamples && restsOn (channels, n, i))
        restFrame (channels, n, i++);
    for (; i < numSamples; i += pieceLength)
        processPiece (channels, n, i, std::min (pieceLength, numSamples - i), nullptr);
}

void Exciter::processRun (float* const* channels, int numChannels, int numSamples, IirPair* const (&head)[2]) noexcept
{
    const int n = std::min (numChannels, 2);
    if (numSamples <= 0 || n <= 0)
        return;
    if (n < 2 || ! (amount > 0.0f) || statesRest (n))
    {
        // Mono, off, or at rest (where the rest path looks at the head's output first): the
        // head, then the run.
        runPairs (head, channels, n, numSamples);
        processRun (channels, numChannels, numSamples);
        return;
    }
    // With a state away from rest processRun goes straight to its pieces.
    active = true;
    for (int i = 0; i < numSamples; i += pieceLength)
        processPiece (channels, n, i, std::min (pieceLength, numSamples - i), head);
}

void Exciter::processPiece (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept
{
    if (cpu::hasAvx512())
        processPieceAvx512 (channels, n, start, length, head);
    else
        runPiece (channels, n, start, length, head);
}

__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void
    Exciter::processPieceAvx512 (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept
{
    runPiece (channels, n, start, length, head);
}

[[gnu::always_inline]] inline void Exciter::runPiece (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept
{
    const bool stereo = n > 1;
    float* const x[2] = { channels[0] + start, channels[n - 1] + start };

    // The band filters over the piece: each hears only its input, so stage by stage gives the
    // samples that frame by frame gives. A head (two channels only) runs with them as one skewed
    // run of six pairs, its output going back into x as the run passes it: one run of six
    // sections costs little more than one of four.
    alignas (16) float band[2][pieceLength];
    alignas (16) float wet[2][pieceLength];
    {
        const float* const in[2] = { x[0], x[1] };
        float* const out[2] = { band[0], band[1] };
        if (head != nullptr)
        {
            IirPair* const pairs[] = { head[0], head[1], &bandFilters[0], &bandFilters[1], &bandFilters[2], &bandFilters[3] };
            IirPairRun<6>::run<1> (pairs, in, out, 2, length, x);
        }
        else
        {
            IirPair* const pairs[] = { &bandFilters[0], &bandFilters[1], &bandFilters[2], &bandFilters[3] };
            IirPairRun<4>::run (pairs, in, out, n, length);
        }
    }

    // The envelope, the oversampler's filters in lanes (channel c in lane c; in the first passes
    // the up- and the down-sampling pair each in one register, their second section a step
    // behind) and the shapers, frame by frame: the envelope sets the shapers' gain, and a
    // non-finite result resets that channel's oversampler before its next frame. Each lane does
    // the scalar arithmetic of Oversampler2x::process; a missing channel 1 runs on zeros and is
    // never written back.
    const auto sectionOf = [this] (int c, int k) -> IirSection&
    {
        auto& o = oversamplers[(size_t) c];
        return k < 2 ? o.up[(size_t) k] : o.down[(size_t) k - 2];
    };
    SectionLanes<4> lanes (sectionOf, stereo);
    auto& z1 = lanes.z1;
    auto& z2 = lanes.z2;
    const auto section = [&lanes] (int k, Lanes v) { return lanes.run (k, v); };

    // First in passes over blocks of the piece: the envelope, the up-sampling filters, the
    // shapers (library calls, which would otherwise force every lane register to memory on each
    // frame) and the down-sampling filters. Only a non-finite result couples a frame to the ones before it (the oversampler
    // starts clean); if one shows, the piece is done again frame by frame from the states at its
    // start.
    const float envelopeAtStart = envelope.value;
    // Only the shapers' step state goes back on a redo: their memo of tanh values holds what
    // std::tanh gives for each entry's exact bits whatever the state, so the redo reads the same
    // values from it, and copying it (most of a shaper's size) on every piece would cost more.
    struct ShaperStart
    {
        float lastX;
        double lastF;
        bool lastFPending;
    };
    const ShaperStart shapersAtStart[2] = { { shaper[0].lastX, shaper[0].lastF, shaper[0].lastFPending },
                                            { shaper[1].lastX, shaper[1].lastF, shaper[1].lastFPending } };
    const std::array<float, 2> lastInputAtStart = lastInput;
    Lanes held1[4], held2[4];
    for (int k = 0; k < 4; ++k)
    {
        held1[k] = z1[k];
        held2[k] = z2[k];
    }
    bool redo = false;
    SkewedSections upPair (lanes, 0), downPair (lanes, 2);
    using PostPipe = SkewedPairs<3>;
    IirPair* const postPairs[] = { &postFilters[0], &postFilters[1], &postFilters[2] };
    PostPipe post (postPairs);
    {
        alignas (16) float gains[pieceLength], restores[pieceLength];
        alignas (16) float up[2][2][pieceLength]; // [sub-sample][channel]
        const auto upFrame = [&] (int i)
        {
            const float b0 = band[0][i], b1 = stereo ? band[1][i] : 0.0f;
            float peak = std::max (0.0f, std::abs (b0));
            if (stereo)
                peak = std::max (peak, std::abs (b1));
            const float e = std::max (envelope.process (peak), envelopeFloor);
            gains[i] = e; // the shapers' gain and restore come from it four at a time
            // The second section is a step behind: this frame's first step gives the previous
            // frame's second sub-sample.
            const Lanes x0 { 2.0f * b0, 2.0f * b1, 0.0f, 0.0f };
            if (i == 0)
                upPair.prime (x0);
            else
            {
                const Lanes u1 = upPair.step (x0);
                up[1][0][i - 1] = u1[2];
                up[1][1][i - 1] = u1[3];
            }
            const Lanes u0 = upPair.step (Lanes {});
            up[0][0][i] = u0[2];
            up[0][1][i] = u0[3];
        };
        const auto upFlush = [&]
        {
            const Lanes u1 = upPair.flush();
            up[1][0][length - 1] = u1[2];
            up[1][1][length - 1] = u1[3];
        };
        // shape on each sub-sample in turn, with the shaper's run form: the biased inputs first,
        // then the shaper, then the tangent taken off.
        // Four frames (eight sub-samples) at a time in SSE registers, each lane the scalar
        // arithmetic of its sub-sample; the rest of a block one frame at a time.
        const __m128 biasLanes = _mm_set1_ps (bias), half = _mm_set1_ps (0.5f);
        const __m128 tanhLanes = _mm_set1_ps (tanhHalf), slopeLanes = _mm_set1_ps (slopeHalf);
        const __m128 driveLanes = _mm_set1_ps (drive);
        const auto shapeFrames = [&] (int from, int to) __attribute__ ((always_inline))
        {
            {
                int i = from;
                for (; i + 4 <= to; i += 4)
                {
                    const __m128 e = _mm_loadu_ps (gains + i);
                    _mm_storeu_ps (gains + i, _mm_div_ps (driveLanes, e));
                    _mm_storeu_ps (restores + i, _mm_div_ps (e, driveLanes));
                }
                for (; i < to; ++i)
                {
                    const float e = gains[i];
                    gains[i] = drive / e;
                    restores[i] = e / drive;
                }
            }
            for (int c = 0; c < n; ++c)
            {
                // One slot before the sub-samples holds the one before them (the last input).
                alignas (16) float biasedData[4 + 2 * block], shaped[2 * block];
                float* const biased = biasedData + 4;
                biased[-1] = lastInput[(size_t) c];
                int i = from;
                for (; i + 4 <= to; i += 4)
                {
                    const int k = 2 * (i - from);
                    const __m128 g = _mm_loadu_ps (gains + i);
                    const __m128 m0 = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (&up[0][c][i]), g), biasLanes);
                    const __m128 m1 = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (&up[1][c][i]), g), biasLanes);
                    _mm_storeu_ps (biased + k, _mm_unpacklo_ps (m0, m1));
                    _mm_storeu_ps (biased + k + 4, _mm_unpackhi_ps (m0, m1));
                }
                for (; i < to; ++i)
                {
                    biased[2 * (i - from)] = up[0][c][i] * gains[i] + bias;
                    biased[2 * (i - from) + 1] = up[1][c][i] * gains[i] + bias;
                }
                shaper[(size_t) c].processRun (biased, shaped, 2 * (to - from));
                i = from;
                for (; i + 4 <= to; i += 4)
                {
                    const int k = 2 * (i - from);
                    const __m128 b0 = _mm_loadu_ps (biased + k), b1 = _mm_loadu_ps (biased + k + 4);
                    const __m128 mid0 = _mm_mul_ps (half, _mm_add_ps (b0, _mm_loadu_ps (biased + k - 1)));
                    const __m128 mid1 = _mm_mul_ps (half, _mm_add_ps (b1, _mm_loadu_ps (biased + k + 3)));
                    const __m128 r = _mm_loadu_ps (restores + i);
                    const __m128 y0 = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_loadu_ps (shaped + k), tanhLanes),
                                                              _mm_mul_ps (_mm_sub_ps (mid0, biasLanes), slopeLanes)),
                                                  _mm_unpacklo_ps (r, r));
                    const __m128 y1 = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_loadu_ps (shaped + k + 4), tanhLanes),
                                                              _mm_mul_ps (_mm_sub_ps (mid1, biasLanes), slopeLanes)),
                                                  _mm_unpackhi_ps (r, r));
                    _mm_storeu_ps (&up[0][c][i], _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (2, 0, 2, 0)));
                    _mm_storeu_ps (&up[1][c][i], _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (3, 1, 3, 1)));
                }
                float before = biased[2 * (i - from) - 1];
                for (; i < to; ++i)
                {
                    const float b0 = biased[2 * (i - from)], b1 = biased[2 * (i - from) + 1];
                    const float mid0 = 0.5f * (b0 + before), mid1 = 0.5f * (b1 + b0);
                    before = b1;
                    up[0][c][i] = (shaped[2 * (i - from)] - tanhHalf - (mid0 - bias) * slopeHalf) * restores[i];
                    up[1][c][i] = (shaped[2 * (i - from) + 1] - tanhHalf - (mid1 - bias) * slopeHalf) * restores[i];
                }
                lastInput[(size_t) c] = before;
            }
        };
        Lanes finite {};
        // With two channels the post filters step in the same loop as a skewed pipe, two frames
        // behind the oversampler's output, their output going to wet: their recursion overlaps
        // the oversampler's. If the piece is done again they have not moved (the pipe's states
        // go back only at the end) and run over what that gives.
        const auto keep = [&] (int i, Lanes y) __attribute__ ((always_inline))
        {
            // y - y is 0 in a finite lane and NaN otherwise, and a NaN stays in the sum.
            finite += y - y;
            if (stereo)
            {
                post.step (i, length, _mm_movehl_ps ((__m128) y, (__m128) y));
                if (i >= PostPipe::lag)
                    PostPipe::write (post.output(), wet[0], wet[1], i - PostPipe::lag);
            }
            else
            {
                wet[0][i] = y[2];
                wet[1][i] = y[3];
            }
        };
        const auto downFrame = [&] (int i) __attribute__ ((always_inline))
        {
            // A step behind as well: this frame's first step gives the previous frame's output.
            const Lanes s0 { up[0][0][i], up[0][1][i], 0.0f, 0.0f };
            if (i == 0)
                downPair.prime (s0);
            else
                keep (i - 1, downPair.step (s0));
            downPair.step (Lanes { up[1][0][i], up[1][1][i], 0.0f, 0.0f });
        };
        // Frame f's up-sampling is complete once frame f + 1's has run (or the flush); the
        // envelope and up-sampling filter of the next block overlap the down-sampling filter of
        // this one.
        const auto upItem = [&] (int f)
        {
            if (f < length)
                upFrame (f);
            else
                upFlush();
        };
        for (int i = 0; i < std::min (block, length); ++i)
            upFrame (i);
        upItem (std::min (block, length));
        for (int from = 0; from < length; from += block)
        {
            const int to = std::min (length, from + block), nextTo = std::min (length, to + block);
            shapeFrames (from, to);
            int j = 0;
            for (; to + j < nextTo; ++j)
            {
                upItem (to + 1 + j);
                downFrame (from + j);
            }
            for (; from + j < to; ++j)
                downFrame (from + j);
        }
        keep (length - 1, downPair.flush());
        redo = ! (finite[0] + finite[1] == 0.0f);
        if (stereo && ! redo)
        {
            for (int t = length; t < length + PostPipe::lag; ++t)
            {
                post.step (t, length, _mm_setzero_ps());
                if (t >= PostPipe::lag)
                    PostPipe::write (post.output(), wet[0], wet[1], t - PostPipe::lag);
            }
            post.store();
        }
    }
    if (redo) [[unlikely]]
    {
        envelope.value = envelopeAtStart;
        for (int c = 0; c < 2; ++c)
        {
            shaper[(size_t) c].lastX = shapersAtStart[c].lastX;
            shaper[(size_t) c].lastF = shapersAtStart[c].lastF;
            shaper[(size_t) c].lastFPending = shapersAtStart[c].lastFPending;
        }
        lastInput = lastInputAtStart;
        for (int k = 0; k < 4; ++k)
        {
            z1[k] = held1[k];
            z2[k] = held2[k];
        }
        for (int i = 0; i < length; ++i)
        {
            const float b0 = band[0][i], b1 = stereo ? band[1][i] : 0.0f;
            float peak = std::max (0.0f, std::abs (b0));
            if (stereo)
                peak = std::max (peak, std::abs (b1));
            const float e = std::max (envelope.process (peak), envelopeFloor);
            const float gain = drive / e;
            const float restore = e / drive;

            const Lanes u0 = section (1, section (0, Lanes { 2.0f * b0, 2.0f * b1, 0.0f, 0.0f }));
            const Lanes u1 = section (1, section (0, Lanes {}));
            Lanes s0 {}, s1 {};
            for (int c = 0; c < n; ++c)
            {
                s0[c] = shape (c, u0[c], gain, restore);
                s1[c] = shape (c, u1[c], gain, restore);
            }
            section (3, section (2, s0));
            Lanes y = section (3, section (2, s1));
            // y - y is 0 in a finite lane and NaN otherwise.
            const Lanes d = y - y;
            if (! (d[0] + d[1] == 0.0f)) [[unlikely]]
            {
                for (int c = 0; c < n; ++c)
                    if (! std::isfinite (y[c]))
                    {
                        // Oversampler2x::process starts clean.
                        for (int k = 0; k < 4; ++k)
                            z1[k][c] = z2[k][c] = 0.0f;
                        y[c] = 0.0f;
                    }
            }
            wet[0][i] = y[0];
            wet[1][i] = y[1];
        }
    }
    else
    {
        upPair.store (lanes, 0);
        downPair.store (lanes, 2);
    }
    lanes.store (sectionOf);

    if (! stereo || redo)
    {
        float* const io[2] = { wet[0], wet[1] };
        IirPairRun<3>::run (postPairs, io, io, n, length);
    }
    for (int c = 0; c < n; ++c)
    {
        float* const xc = x[c];
        const float* const w = wet[c];
        for (int i = 0; i < length; ++i)
            xc[i] = sanitize (xc[i] + w[i] * amount);
    }
}

bool Exciter::restsOn (float* const* channels, int n, int i) const noexcept
{
    for (int c = 0; c < n; ++c)
        if (channels[c][i] != 0.0f)
            return false;
    return statesRest (n);
}

bool Exciter::statesRest (int n) const noexcept
{
    for (int c = 0; c < n; ++c)
    {
        for (auto& f : bandFilters)
            if (! f.atRest (c))
                return false;
        for (auto& f : postFilters)
            if (! f.atRest (c))
                return false;
        if (! oversamplers[(size_t) c].atRest() || shaper[(size_t) c].lastX != bias || lastInput[(size_t) c] != bias)
            return false;
    }
    return true;
}

void Exciter::snapToZero() noexcept
{
    for (auto& f : bandFilters)
        f.snapToZero();
    for (auto& f : postFilters)
        f.snapToZero();
}
} // namespace ambrelo
