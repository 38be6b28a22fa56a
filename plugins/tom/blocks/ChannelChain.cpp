/*
 * Splits one or two channels into a low band and the rest, compresses the low band, derives
 * filtered tanh distortion from it and sums everything back in place, with one amount scaling the
 * whole effect. prepare comes first, since it designs the filters and puts the amount back to 1;
 * setAmount then scales the values prepare stored. process handles a single frame, while the block
 * forms send pieces through runPiece, which overlaps the same stages in vector registers and can
 * run four more filter pairs on the result. Both routes carry on from the same filter, compressor
 * and DC blocker states. The run helpers and setBand touch none of that state.
 */
#include "blocks/ChannelChain.h"

#include "dsp/CpuFeatures.h"
#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
void ChannelChain::prepare (double fs, float splitHz, float compDb, float satHz, float satMixAtFull, float lowGainDb) noexcept
{
    lowSplit.setLowPass (fs, splitHz, 0.7071f);
    satBand.setBandPass (fs, satHz, 1.0f);
    satHighPass.setHighPass (fs, 1.6f * satHz, 0.7071f);
    // The cap keeps the corner below half the sample rate: at 48 kHz it is 19200 Hz, which takes
    // over once satHz passes 3200 Hz.
    satLowPass.setLowPass (fs, std::min ((float) (0.4 * fs), 6.0f * satHz), 0.7071f);

    lowComp.prepare (fs, 10.0f, 120.0f, 5.0f, 2000.0f);
    lowComp.ratio = 3.0f;
    lowComp.amountDb = compDb;

    // Kept unscaled so that setAmount always starts from the full values and repeated calls do not
    // compound.
    compBase = compDb;
    satMixBase = satMixAtFull;
    satMix = satMixAtFull;
    amount = 1.0f;
    lowGain = juce::Decibels::decibelsToGain (lowGainDb, -100.0f);
    // Feedback of a one-pole DC blocker with its corner near 10 Hz: at 48 kHz, 1 - 62.83 / 48000 =
    // 0.99869.
    dcCoefficient = (float) (1.0 - juce::MathConstants<double>::twoPi * 10.0 / fs);
    reset();
}

// Clears only the signal history; the designs and the current amount stay as they are.
void ChannelChain::reset() noexcept
{
    for (auto* p : { &lowSplit, &satBand, &satHighPass, &satLowPass })
        p->reset();
    lowComp.reset();
    dcIn = {};
    dcOut = {};
}

// Scales from the stored bases: with compBase 6, an amount of 0.5 gives 3 dB however often it is
// set. The low band's gain is not stored here, as the processing works it out from amount.
void ChannelChain::setAmount (float a) noexcept
{
    amount = a;
    lowComp.amountDb = compBase * a;
    satMix = satMixBase * a;
}

void ChannelChain::process (float* const* channels, int numChannels, int i) noexcept
{
    // At zero the samples pass untouched and the filters stand still, so a later positive amount
    // resumes from the old states.
    if (amount <= 0.0f)
        return;
    const int n = std::min (numChannels, 2);
    float low[2] {}, rest[2] {};
    for (int c = 0; c < n; ++c)
    {
        low[c] = lowSplit.processSample (c, channels[c][i]);
        // Taken before the compressor changes low. Formed afterwards, the remainder would contain
        // the opposite of the gain change and cancel it in the sum.
        rest[c] = channels[c][i] - low[c];
    }
    float* lowChannels[2] = { &low[0], &low[1] };
    lowComp.processSample (lowChannels, n, 0);

    // Blends the gain linearly from 1 at amount 0 to lowGain at amount 1: a lowGain of 2 at amount
    // 0.5 gives 1.5.
    const float k = (lowGain - 1.0f) * amount + 1.0f;
    for (int c = 0; c < n; ++c)
    {
        const float d = 4.0f * satBand.processSample (c, low[c]);
        // At d = 1 this gives 0.7616 - 1 = -0.2384, while for small d it is close to -d * d * d /
        // 3, so quiet signals add almost nothing.
        float s = vmath::tanh (d) - d; // the saturation's products, without the linear part
        s = satLowPass.processSample (c, satHighPass.processSample (c, s));
        const float o = dcCoefficient * dcOut[(std::size_t) c] + (s - dcIn[(std::size_t) c]);
        dcIn[(std::size_t) c] = s;
        // The feedback memory is sanitized on its own, because a bad value kept here would return
        // in every later sample.
        dcOut[(std::size_t) c] = sanitize (o);
        channels[c][i] = sanitize (k * low[c] + rest[c] + o * satMix);
    }
}

void ChannelChain::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    if (amount <= 0.0f || numChannels < 1)
        return;
    processPieces<false> (channels, numChannels, n, nullptr);
}

// The pairs in then belong to the caller's chain and must run whatever the amount is, so at zero
// they are applied directly to the input instead of being skipped with the rest.
void ChannelChain::processBlock (float* const* channels, int numChannels, int n, IirPair* const (&then)[4]) noexcept
{
    if (numChannels < 1)
        return;
    if (amount <= 0.0f)
    {
        runPairs (then, channels, std::min (numChannels, 2), n);
        return;
    }
    processPieces<true> (channels, numChannels, n, then);
}

// Cuts the block into pieces that fit runPiece's stack buffers and picks the mono or stereo, AVX
// or plain version for each. States are written back after every piece, so the cuts do not
// interrupt the filters.
template <bool follow>
void ChannelChain::processPieces (float* const* channels, int numChannels, int n, IirPair* const* then) noexcept
{
    const bool stereo = numChannels >= 2;
    const bool wide = cpu::hasAvx();
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        // In mono the second pointer repeats the first, so that pointer arithmetic on it stays
        // valid; its samples are not processed as a second channel.
        float* x[2] = { channels[0] + start, channels[stereo ? 1 : 0] + start };
        if (stereo)
            wide ? processPieceAvx<true, follow> (x, m, then) : processPiece<true, follow> (x, m, then);
        else
            wide ? processPieceAvx<false, follow> (x, m, then) : processPiece<false, follow> (x, m, then);
    }
}

template <bool stereo, bool follow>
void ChannelChain::processPiece (float* const* x, int m, IirPair* const* then) noexcept
{
    runPiece<stereo, follow> (x, m, then);
}

// May be called only after cpu::hasAvx() has said yes. The body is forced inline so that it is
// compiled for this target; the target names AVX alone, not fused multiply-add, which would round
// differently.
template <bool stereo, bool follow>
__attribute__ ((target ("avx"))) void ChannelChain::processPieceAvx (float* const* x, int m, IirPair* const* then) noexcept
{
    runPiece<stereo, follow> (x, m, then);
}

// Computes a whole piece in stages: split and remainder, compressor, band-pass, tanh, then the
// skewed loop that filters, sums and writes x. Until that last loop x is only read, because the
// remainder still needs the input.
template <bool stereo, bool follow>
[[gnu::always_inline]] inline void ChannelChain::runPiece (float* const* x, int m, IirPair* const* then) noexcept
{
    constexpr int ch = stereo ? 2 : 1;
    const float k = (lowGain - 1.0f) * amount + 1.0f;
    // The stages after the compressor take both channels interleaved (channel 1 zeros in mono),
    // so that one load fills a sample's lanes.
    alignas (16) float lowData[2][piece], bandData[2][piece];
    alignas (16) float base[2 * piece], drive[2 * piece], sat[2 * piece];
    float* low[2] = { lowData[0], lowData[1] };
    float* band[2] = { bandData[0], bandData[1] };
    IirPair* split[] = { &lowSplit };
    IirPair* bandPass[] = { &satBand };
    const auto restOf = [&] (int from, int to) __attribute__ ((always_inline))
    {
        for (int i = from; i < to; ++i)
        {
            base[2 * i] = x[0][i] - low[0][i];
            base[2 * i + 1] = stereo ? x[1][i] - low[1][i] : 0.0f;
        }
    };
    // The compressor takes the piece in two halves, so that the split of the second half runs
    // beside the band-pass of the first, their recursions side by side in one register (lanes
    // 0, 1 the split, 2, 3 the band-pass); each filter still sees its samples in order.
    const int h = m / 2;
    if (h > 0)
    {
        runPairs (split, x, low, ch, h);
        // The remainder must be taken before the compressor works on low in place, as in process.
        restOf (0, h);
        lowComp.process (low, ch, 0, h);
        SkewedLanes both;
        both.load (lowSplit, satBand, stereo);
        const auto pairAt = [] (float* const* v, int i) __attribute__ ((always_inline))
        {
            const __m128 left = _mm_load_ss (v[0] + i);
            return stereo ? _mm_unpacklo_ps (left, _mm_load_ss (v[1] + i)) : left;
        };
        for (int j = 0; j < h; ++j)
        {
            // Lanes 0 and 1 take the second half's input for the split, lanes 2 and 3 the first
            // half's compressed low band for the band-pass.
            both.step (_mm_movelh_ps (pairAt (x, h + j), pairAt (low, j)));
            // y - y is 0 for a finite lane and NaN for an infinite or NaN one, so a single
            // unordered compare finds bad lanes. The repair has to come before y is read below.
            const __m128 d = _mm_sub_ps (both.y, both.y);
            if (_mm_movemask_ps (_mm_cmpunord_ps (d, d)) != 0) [[unlikely]]
                both.clearUnfinite();
            const __m128 y = both.y;
            _mm_store_ss (low[0] + h + j, y);
            _mm_store_ss (band[0] + j, _mm_movehl_ps (y, y));
            if constexpr (stereo)
            {
                _mm_store_ss (low[1] + h + j, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
                _mm_store_ss (band[1] + j, _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
            }
        }
        both.store (lowSplit, satBand, stereo);
    }
    // An odd length leaves one sample for the split. With m = 5, h is 2: the split does 0 and 1,
    // then 2 and 3 beside the band-pass on 0 and 1, and sample 4 here; the compressor and
    // band-pass then finish 2 to 4. With m = 1 this is the only split.
    if (2 * h < m)
    {
        float* xEnd[2] = { x[0] + 2 * h, x[1] + 2 * h };
        float* lowEnd[2] = { low[0] + 2 * h, low[1] + 2 * h };
        runPairs (split, xEnd, lowEnd, ch, m - 2 * h);
    }
    restOf (h, m);
    lowComp.process (low, ch, h, m - h);
    float* lowLate[2] = { low[0] + h, low[1] + h };
    float* bandLate[2] = { band[0] + h, band[1] + h };
    runPairs (bandPass, lowLate, bandLate, ch, m - h);
    // The saturation's products, without the linear part; the tanh four (or eight) at a time.
    if constexpr (stereo)
    {
        for (int i = 0; i < m; ++i)
        {
            // From here on base holds the scaled low band plus the remainder, added in the same
            // order as in process so that the rounding agrees.
            base[2 * i] = k * low[0][i] + base[2 * i];
            base[2 * i + 1] = k * low[1][i] + base[2 * i + 1];
            drive[2 * i] = 4.0f * band[0][i];
            drive[2 * i + 1] = 4.0f * band[1][i];
        }
        vmath::tanhRun (drive, sat, 2 * m);
        for (int j = 0; j < 2 * m; ++j)
            sat[j] -= drive[j];
    }
    else
    {
        // One channel's tanh only, then spread into the even places.
        for (int i = 0; i < m; ++i)
        {
            base[2 * i] = k * low[0][i] + base[2 * i];
            drive[i] = 4.0f * band[0][i];
        }
        // Mono needs only m places of drive, at most piece, so the upper half is free to take the
        // tanh results.
        vmath::tanhRun (drive, drive + piece, m);
        for (int i = 0; i < m; ++i)
        {
            sat[2 * i] = drive[piece + i] - drive[i];
            sat[2 * i + 1] = 0.0f;
        }
    }

    // The products' two filters, the DC blocker, the sum and the pairs that follow, skewed in one
    // loop so that their recursions overlap: at step t the high-pass works on sample t, the
    // low-pass on t - 1, the blocker and the sum on t - 2 and the following pairs on t - 2 to
    // t - 5, each on what its predecessor gave on the step before. Only the sum feeds a section
    // within a step, and it is finite.
    SkewedLanes products, thenA, thenB;
    products.load (satHighPass, satLowPass, stereo);
    if constexpr (follow)
    {
        thenA.load (*then[0], *then[1], stereo);
        thenB.load (*then[2], *then[3], stereo);
    }
    DcLanes dc (dcCoefficient, dcIn, dcOut, stereo);
    const __m128 mix = _mm_set1_ps (satMix);
    // Every stage's delay adds steps: m samples take m + depth steps, so 128 samples with
    // following pairs take 133.
    constexpr int depth = follow ? 5 : 2; // the last stage works on sample t - depth
    const auto works = [m] (int t, int delay) { return t - delay >= 0 && t - delay < m; };
    const auto stepAt = [&] (int t, auto edge) __attribute__ ((always_inline))
    {
        constexpr bool atEdge = decltype (edge)::value;
        // Past the end there is no input left: at t = m = 128 the load would already start beyond
        // sat, so zeros are fed while the later stages drain.
        const __m128 in = (! atEdge || t < m) ? loadTwo (sat + 2 * t) : _mm_setzero_ps();
        const bool summing = ! atEdge || works (t, 2);
        // On edge steps some stages have no sample; at t = 0 only the high-pass has one. Their
        // states are held before the step and put back after it, so the filler does not enter the
        // history.
        if constexpr (atEdge)
            dc.hold();
        // Must precede products.step: last() still gives the low-pass result of the step before,
        // which belongs to sample t - 2.
        const __m128 o = dc.step (products.last());
        if (! summing)
            dc.restore();
        const __m128 b = summing ? loadTwo (base + 2 * (t - 2)) : _mm_setzero_ps();
        const __m128 sum = sanitizeLanes (_mm_add_ps (b, _mm_mul_ps (o, mix)));
        if constexpr (! follow)
            if (summing)
                storeTwo (x, stereo, t - 2, sum);

        if constexpr (atEdge)
        {
            products.hold();
            if constexpr (follow)
            {
                thenA.hold();
                thenB.hold();
            }
        }
        // All inputs are gathered before any of these sections steps, since stepping replaces the
        // outputs that the next section still has to read.
        const __m128 v0 = products.inputs (in);
        if constexpr (follow)
        {
            const __m128 v1 = thenA.inputs (sum);
            const __m128 v2 = thenB.inputsAfter (thenA);
            thenA.step (v1);
            thenB.step (v2);
        }
        products.step (v0);
        if constexpr (atEdge)
        {
            products.settle (works (t, 0), works (t, 1));
            if constexpr (follow)
            {
                thenA.settle (works (t, 2), works (t, 3));
                thenB.settle (works (t, 4), works (t, 5));
            }
        }
        else
        {
            // A lane that is not finite leaves the sum of the registers not finite (an overflow
            // of the sum only sends a step the long way), and v - v is NaN exactly there.
            __m128 d = products.y;
            if constexpr (follow)
                d = _mm_add_ps (_mm_add_ps (d, thenA.y), thenB.y);
            d = _mm_sub_ps (d, d);
            if (_mm_movemask_ps (_mm_cmpunord_ps (d, d)) != 0) [[unlikely]]
            {
                products.clearUnfinite();
                if constexpr (follow)
                {
                    thenA.clearUnfinite();
                    thenB.clearUnfinite();
                }
            }
        }
        if constexpr (follow)
            if (! atEdge || works (t, 5))
                storeTwo (x, stereo, t - 5, thenB.last());
    };
    // A piece shorter than depth has no middle part: with m = 3 and depth 5, steps 0 to 2 and 3 to
    // 7 all run as edge steps. In the middle loop every stage has a valid sample, so the checks
    // drop out.
    const int fill = std::min (depth, m);
    int t = 0;
    for (; t < fill; ++t)
        stepAt (t, std::true_type {});
    for (; t < m; ++t)
        stepAt (t, std::false_type {});
    for (; t < m + depth; ++t)
        stepAt (t, std::true_type {});

    products.store (satHighPass, satLowPass, stereo);
    if constexpr (follow)
    {
        thenA.store (*then[0], *then[1], stereo);
        thenB.store (*then[2], *then[3], stereo);
    }
    dc.store (dcIn, dcOut, stereo);
}

void ChannelChain::sanitizeRun (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (x + i, sanitizeLanes (_mm_loadu_ps (x + i)));
    for (; i < n; ++i)
        x[i] = sanitize (x[i]);
}

// The product is sanitized, not the factors, so a bad gain or an overflow is caught too. The last
// n % 4 samples go through the scalar form.
void ChannelChain::scaleSanitizedRun (float* x, const float* g, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (x + i, sanitizeLanes (_mm_mul_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (g + i))));
    for (; i < n; ++i)
        x[i] = sanitize (x[i] * g[i]);
}

// Writes for each sample the larger magnitude of the first two channels: -0.5 and 0.25 give 0.5. A
// NaN loses the comparison, so it counts as 0 on the left and leaves the left value standing on
// the right.
void ChannelChain::peakRun (const float* const* x, int ch, float* to, int n) noexcept
{
    // maxps (v, p) is v > p ? v : p, which is what std::max (p, v) picks, NaN included.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 zero = _mm_setzero_ps();
    const float* right = x[ch > 1 ? 1 : 0];
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x[0] + i), magnitude), zero);
        if (ch > 1)
            p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + i), magnitude), p);
        _mm_storeu_ps (to + i, p);
    }
    for (; i < n; ++i)
    {
        float p = std::max (0.0f, std::abs (x[0][i]));
        if (ch > 1)
            p = std::max (p, std::abs (right[i]));
        to[i] = p;
    }
}

// The amount scales the band in decibels, so 6 dB at a = 0.5 becomes 3 dB; the frequency does not
// move with it. Shelves use a fixed Q, and row.q matters only for peaks, which is also what any
// other type becomes.
void ChannelChain::setBand (IirPair& pair, const Band& row, float a, double fs, float nyq) noexcept
{
    const float gain = juce::Decibels::decibelsToGain (a * row.db, -100.0f);
    // The 20 Hz floor is tested first, so nyq limits only rows at or above it.
    const float f = row.hz < 20.0f ? 20.0f : std::min (row.hz, nyq);
    switch (row.type)
    {
        case Band::lowShelf: pair.setLowShelf (fs, f, 0.7071f, gain); break;
        case Band::highShelf: pair.setHighShelf (fs, f, 0.7071f, gain); break;
        default: pair.setPeak (fs, f, row.q, gain); break;
    }
}

// Covers the four filter pairs only; the compressor and the DC blocker's memories are left as they
// are.
void ChannelChain::snapToZero() noexcept
{
    for (auto* p : { &lowSplit, &satBand, &satHighPass, &satLowPass })
        p->snapToZero();
}
} // namespace ambrelo
