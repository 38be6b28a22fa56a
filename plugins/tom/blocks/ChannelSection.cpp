/*
 * Runs the section in place on one or two channels: low-end block, first voicing and level match,
 * attack and sustain stages, then second voicing, DC blocker and second level match. prepare has
 * to come first, because update designs from the sample rate it stores; update turns the
 * percentage into filter designs and stage amounts, which process and processBlock then use. Those
 * two share the same filter, envelope and DC states: process takes one frame through the whole
 * order, while processBlock takes a short piece through one stage after another. For speed, the
 * second voicing and its DC blocker run there as a single overlapped loop.
 */
#include "blocks/ChannelSection.h"

#include "dsp/CpuFeatures.h"
#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ambrelo
{
namespace
{
float peakOf (const float* const* x, int n, int i) noexcept
{
    return TransientShaper::peakOf (x, n, i);
}
} // namespace

void ChannelSection::prepare (double sr) noexcept
{
    sampleRate = sr;
    channelLow.prepare (sr, 90.0f, 5.0f, 80.0f, 0.55f, 0.0f);
    channelTransient.prepare (sr, 0.64f, 0.42f);
    for (auto* m : { &channelMatchA, &channelMatchB })
    {
        m->prepare (sr, 900.0f, 250.0f);
        m->minRatio = 0.1f;
        m->maxRatio = 4.0f;
    }
    // At 48 kHz this is 1 - 31.416 / 48000, about 0.99935.
    voicingDcCoefficient = (float) (1.0 - juce::MathConstants<double>::twoPi * 5.0 / sr);
    lastChannelAmount = -1.0f;
    reset();
}

// Clears running states only; the designs and lastChannelAmount stay, so no new update is needed
// afterwards.
void ChannelSection::reset() noexcept
{
    channelLow.reset();
    for (auto& p : voicingA)
        p.reset();
    for (auto& p : voicingB)
        p.reset();
    channelTransient.reset();
    channelMatchA.reset();
    channelMatchB.reset();
    voicingDcIn = {};
    voicingDcOut = {};
}

void ChannelSection::update (float kanavaPercent) noexcept
{
    const float a = std::clamp (kanavaPercent / 100.0f, 0.0f, 1.0f);
    if (a == lastChannelAmount)
        return;
    const float nyq = (float) (0.45 * sampleRate);
    for (std::size_t k = 0; k < 4; ++k)
    {
        ChannelChain::setBand (voicingA[k], voicingRowsA[k], a, sampleRate, nyq);
        ChannelChain::setBand (voicingB[k], voicingRowsB[k], a, sampleRate, nyq);
    }
    // The console's transients: about +0.8 dB of attack, about -3 dB of sustain at full amount.
    const float attackAmount = (std::pow (10.0f, 0.09f) - 1.0f) / 0.0085f * a;
    // The quotient is about -80.5, inside the clamp. The amount is multiplied in after clamping,
    // so half the amount gives about -40.2.
    const float sustainAmount = std::clamp ((std::pow (10.0f, -0.3f) - 1.0f) / 0.0062f, -100.0f, 100.0f) * a;
    channelTransient.setAmounts (attackAmount, sustainAmount);
    channelLow.setAmount (a);
    lastChannelAmount = a;
}

void ChannelSection::process (float* const* channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    auto** x = const_cast<float**> (channels);

    const float p1 = peakOf (x, n, i);
    channelLow.process (x, n, i);
    for (int c = 0; c < n; ++c)
        for (auto& band : voicingA)
            x[c][i] = band.processSample (c, x[c][i]);
    // Both channels get the same gain, which keeps the balance between them.
    const float gA = channelMatchA.update (p1, peakOf (x, n, i));
    for (int c = 0; c < n; ++c)
        x[c][i] *= gA;

    channelTransient.attack.processSample (x, n, i);
    channelTransient.sustain.processSample (x, n, i);

    // Measured after the transient stages, so the second match compares only across the second
    // voicing and the DC blocker and does not level out the attack and sustain shaping.
    const float p3 = peakOf (x, n, i);
    for (int c = 0; c < n; ++c)
    {
        float v = x[c][i];
        for (auto& band : voicingB)
            v = band.processSample (c, v);
        const float o = voicingDcCoefficient * voicingDcOut[(std::size_t) c] + (v - voicingDcIn[(std::size_t) c]);
        voicingDcIn[(std::size_t) c] = v;
        // Only the state is sanitized here; o itself goes on to the peak measurement and is
        // sanitized after scaling.
        voicingDcOut[(std::size_t) c] = sanitize (o);
        x[c][i] = o;
    }
    const float gB = channelMatchB.update (p3, peakOf (x, n, i));
    for (int c = 0; c < n; ++c)
        x[c][i] = sanitize (x[c][i] * gB);
}

void ChannelSection::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    constexpr int piece = ChannelChain::piece;
    const int ch = std::min (numChannels, 2);
    float peak[piece], outPeak[piece];
    IirPair* bandsA[] = { &voicingA[0], &voicingA[1], &voicingA[2], &voicingA[3] };
    const bool wide = cpu::hasAvx();
    // A run of 300 samples becomes pieces of 128, 128 and 44, so the stack arrays are never
    // overrun.
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        // Needs at least one channel; with exactly one, both pointers refer to channel 0.
        float* x[2] = { channels[0] + start, channels[ch - 1] + start };

        ChannelChain::peakRun (x, ch, peak, m);
        // The first voicing runs in the loop of the low-end block's last filters.
        channelLow.processBlock (x, ch, m, bandsA);
        // Each level match reads the unscaled sample it scales: its gains first, then the
        // scaling in a loop of its own.
        ChannelChain::peakRun (x, ch, outPeak, m);
        // The gains overwrite the input peaks in peak, which is measured afresh before the second
        // match.
        channelMatchA.updateRun (peak, outPeak, peak, m);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < m; ++i)
                x[c][i] *= peak[i];

        TransientStage::processRunInSeries (channelTransient.attack, channelTransient.sustain, x, ch, m);

        ChannelChain::peakRun (x, ch, peak, m);
        if (ch == 2)
            wide ? voicingBPieceAvx<true> (x, m) : voicingBPiece<true> (x, m);
        else
            wide ? voicingBPieceAvx<false> (x, m) : voicingBPiece<false> (x, m);
        ChannelChain::peakRun (x, ch, outPeak, m);
        channelMatchB.updateRun (peak, outPeak, peak, m);
        for (int c = 0; c < ch; ++c)
            ChannelChain::scaleSanitizedRun (x[c], peak, m);
    }
}

template <bool stereo>
void ChannelSection::voicingBPiece (float* const* x, int m) noexcept
{
    runVoicingB<stereo> (x, m);
}

template <bool stereo>
void ChannelSection::voicingBPieceAvx (float* const* x, int m) noexcept
{
    runVoicingB<stereo> (x, m);
}

// Forced inline so that the body is compiled with each caller's instruction set; as a separate
// function it would not take on the AVX caller's encoding.
template <bool stereo>
[[gnu::always_inline]] inline void ChannelSection::runVoicingB (float* const* x, int m) noexcept
{
    // The second voicing and the DC blocker skewed in one loop, so that their recursions overlap:
    // at step t voicingB[k] works on sample t - k and the blocker on t - 4, each on what its
    // predecessor gave on the step before.
    using Lanes = ChannelChain::SkewedLanes;
    Lanes first, second;
    first.load (voicingB[0], voicingB[1], stereo);
    second.load (voicingB[2], voicingB[3], stereo);
    ChannelChain::DcLanes dc (voicingDcCoefficient, voicingDcIn, voicingDcOut, stereo);
    constexpr int depth = 4;
    const auto works = [m] (int t, int delay) { return t - delay >= 0 && t - delay < m; };
    const auto load = [x] (int t)
    {
        const __m128 left = _mm_load_ss (x[0] + t);
        return stereo ? _mm_unpacklo_ps (left, _mm_load_ss (x[1] + t)) : left;
    };
    // Sample 0 passes the four filters at t = 0, 1, 2 and 3 and is written back at t = 4. Reading
    // therefore stays four samples ahead of writing, which makes working in place possible.
    const auto stepAt = [&] (int t, auto edge) __attribute__ ((always_inline))
    {
        constexpr bool atEdge = decltype (edge)::value;
        const __m128 in = (! atEdge || t < m) ? load (t) : _mm_setzero_ps();
        const bool blocking = ! atEdge || works (t, depth);
        if constexpr (atEdge)
            dc.hold();
        // The blocker steps before the filters do, while second still holds the last filter's
        // output from the previous step.
        const __m128 o = dc.step (second.last());
        if (blocking)
            ChannelChain::storeTwo (x, stereo, t - depth, o);
        else
            dc.restore();

        if constexpr (atEdge)
        {
            first.hold();
            second.hold();
        }
        const __m128 v1 = first.inputs (in);
        // Both input sets are gathered before either step; stepping first any earlier would hand
        // second an output one sample too new.
        const __m128 v2 = second.inputsAfter (first);
        first.step (v1);
        second.step (v2);
        if constexpr (atEdge)
        {
            // Filters without a sample on this step get their held states back, so the padding
            // zeros leave no trace in the next piece.
            first.settle (works (t, 0), works (t, 1));
            second.settle (works (t, 2), works (t, 3));
        }
        else
        {
            // A lane that is not finite leaves the sum of the registers not finite (an overflow
            // of the sum only sends a step the long way), and v - v is NaN exactly there.
            __m128 d = _mm_add_ps (first.y, second.y);
            d = _mm_sub_ps (d, d);
            if (_mm_movemask_ps (_mm_cmpunord_ps (d, d)) != 0) [[unlikely]]
            {
                // Each call tests its own lanes, so finite lanes keep their states, and nothing
                // changes if only the sum overflowed.
                first.clearUnfinite();
                second.clearUnfinite();
            }
        }
    };
    // A piece shorter than four samples never fills the pipe: with m = 2 the middle loop is
    // skipped and all six steps take the edge form.
    const int fill = std::min (depth, m);
    int t = 0;
    for (; t < fill; ++t)
        stepAt (t, std::true_type {});
    // Here t is at least 4 and below m, so all five stages have a sample and the edge checks drop
    // out at compile time.
    for (; t < m; ++t)
        stepAt (t, std::false_type {});
    // Four more steps bring the last samples through; a piece of 128 takes 132 steps.
    for (; t < m + depth; ++t)
        stepAt (t, std::true_type {});

    // The lanes held the only current states during the loop; the next piece or a call to process
    // continues from what is stored here.
    first.store (voicingB[0], voicingB[1], stereo);
    second.store (voicingB[2], voicingB[3], stereo);
    dc.store (voicingDcIn, voicingDcOut, stereo);
}

void ChannelSection::snapToZero() noexcept
{
    channelLow.snapToZero();
    for (auto& p : voicingA)
        p.snapToZero();
    for (auto& p : voicingB)
        p.snapToZero();
}
} // namespace ambrelo
