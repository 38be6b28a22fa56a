#include "dsp/TransientShaper.h"

#include "dsp/CpuFeatures.h"
#include "dsp/LoudnessMatch.h"

#include <xmmintrin.h> // SSE, part of every x86_64 target

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrelo
{
namespace
{
/** x[j] = sanitize (x[j] * g[j]) for j in [0, n), four at a time with SSE (each lane exactly
    what sanitize gives: +0 for NaN, infinities, denormals and zeros). */
[[gnu::always_inline]] inline void scaleSanitized (float* x, const float* g, int n) noexcept
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 low = _mm_set1_ps (std::numeric_limits<float>::min());
    const __m128 high = _mm_set1_ps (std::numeric_limits<float>::max());
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const __m128 y = _mm_mul_ps (_mm_loadu_ps (x + j), _mm_loadu_ps (g + j));
        const __m128 a = _mm_andnot_ps (sign, y);
        _mm_storeu_ps (x + j, _mm_and_ps (y, _mm_and_ps (_mm_cmpge_ps (a, low), _mm_cmple_ps (a, high))));
    }
    for (; j < n; ++j)
        x[j] = sanitize (x[j] * g[j]);
}

/** The largest |x| of each sample over the channels, as TransientShaper::peakOf takes it. */
template <bool stereo>
[[gnu::always_inline]] inline void peaks (const float* left, const float* right, float* to, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        to[j] = stereo ? std::max (std::max (0.0f, std::abs (left[j])), std::abs (right[j])) : std::max (0.0f, std::abs (left[j]));
}

constexpr int pieceLength = 64;

/** matchLevel on 1 .. pieceLength samples in turn: the output peaks, then the gains (the level
    match's recurrences alone in their loop, its state in locals that the channels' stores cannot
    alias, the envelopes in SSE lanes), then the scaling, each in a loop of its own. */
template <bool stereo, bool fastAttack>
[[gnu::always_inline]] inline void matchPiece (TransientShaper& shaper, float* left, float* right, const float* inPeak, int n) noexcept
{
    float outPeak[pieceLength], gains[pieceLength];
    peaks<stereo> (left, right, outPeak, n);
    EnvFollower in = shaper.inLevel, out = shaper.outLevel;
    float g = shaper.gain;
    const float coef = shaper.gainCoef;
    // Four samples a step: both envelopes in one register, four divisions at once (divps rounds
    // as divss does; max (lo, min (hi, r)) picks what std::clamp picks, NaN included), then the
    // smoothing, whose recurrence overlaps the next step's envelopes.
    const EnvelopeLanes lanes (in, out);
    const auto step = [&lanes] (__m128 value, __m128 x) __attribute__ ((always_inline))
    {
        return fastAttack ? lanes.stepFastAttack (value, x) : lanes.step (value, x);
    };
    // The same without the bounds test, which the four results then take at once.
    const auto quick = [&lanes] (__m128 value, __m128 x) __attribute__ ((always_inline))
    {
        return fastAttack ? lanes.stepFastAttack<false> (value, x) : lanes.step<false> (value, x);
    };
    __m128 v = _mm_setr_ps (in.value, out.value, 0.0f, 0.0f);
    const __m128 lo = _mm_set1_ps (0.25f), hi = _mm_set1_ps (4.0f);
    const __m128 heardFrom = _mm_set1_ps (1.0e-6f), one = _mm_set1_ps (1.0f);
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const __m128 a = _mm_loadu_ps (inPeak + j), b = _mm_loadu_ps (outPeak + j);
        const __m128 x01 = _mm_unpacklo_ps (a, b); // in0 out0 in1 out1
        const __m128 x23 = _mm_unpackhi_ps (a, b);
        const __m128 before = v;
        __m128 v0 = quick (v, x01);
        __m128 v1 = quick (v0, _mm_movehl_ps (x01, x01));
        __m128 v2 = quick (v1, x23);
        v = quick (v2, _mm_movehl_ps (x23, x23));
        if (! lanes.withinBounds (v0, v1, v2, v)) [[unlikely]]
        {
            v0 = step (before, x01);
            v1 = step (v0, _mm_movehl_ps (x01, x01));
            v2 = step (v1, x23);
            v = step (v2, _mm_movehl_ps (x23, x23));
        }
        const __m128 u01 = _mm_unpacklo_ps (v0, v1); // in0 in1 out0 out1
        const __m128 u23 = _mm_unpacklo_ps (v2, v);
        const __m128 i4 = _mm_movelh_ps (u01, u23);
        const __m128 o4 = _mm_movehl_ps (u23, u01);
        const __m128 r = _mm_max_ps (lo, _mm_min_ps (hi, _mm_div_ps (i4, o4)));
        const __m128 heard = _mm_cmpgt_ps (o4, heardFrom);
        alignas (16) float ratio[4];
        _mm_store_ps (ratio, _mm_or_ps (_mm_and_ps (heard, r), _mm_andnot_ps (heard, one)));
        for (int k = 0; k < 4; ++k)
        {
            g = ratio[k] + (g - ratio[k]) * coef;
            gains[j + k] = g;
        }
    }
    in.value = _mm_cvtss_f32 (v);
    out.value = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    for (; j < n; ++j)
    {
        in.process (inPeak[j]);
        out.process (outPeak[j]);
        const float ratio = out.value > 1.0e-6f ? std::clamp (in.value / out.value, 0.25f, 4.0f) : 1.0f;
        g = ratio + (g - ratio) * coef;
        gains[j] = g;
    }
    shaper.inLevel = in;
    shaper.outLevel = out;
    shaper.gain = g;
    scaleSanitized (left, gains, n);
    if constexpr (stereo)
        scaleSanitized (right, gains, n);
}

/** matchPiece with the envelopes' step chosen for their coefficients: prepare makes both
    quicker to rise than to fall. */
template <bool stereo>
[[gnu::always_inline]] inline void matchPieceFor (TransientShaper& shaper, float* left, float* right, const float* inPeak, int n) noexcept
{
    if (EnvelopeLanes (shaper.inLevel, shaper.outLevel).fastAttack())
        matchPiece<stereo, true> (shaper, left, right, inPeak, n);
    else
        matchPiece<stereo, false> (shaper, left, right, inPeak, n);
}

/** matchPieceFor in SSE2 and in the AVX encoding of the same operations (three-operand forms,
    fewer register copies; the same bits), the second where the processor has it. */
template <bool stereo>
void matchPieceSse (TransientShaper& shaper, float* left, float* right, const float* inPeak, int n) noexcept
{
    matchPieceFor<stereo> (shaper, left, right, inPeak, n);
}

template <bool stereo>
__attribute__ ((target ("avx"))) void matchPieceAvx (TransientShaper& shaper, float* left, float* right, const float* inPeak, int n) noexcept
{
    matchPieceFor<stereo> (shaper, left, right, inPeak, n);
}

template <bool stereo>
void matchPieceOf (TransientShaper& shaper, float* left, float* right, const float* inPeak, int n) noexcept
{
    cpu::hasAvx() ? matchPieceAvx<stereo> (shaper, left, right, inPeak, n) : matchPieceSse<stereo> (shaper, left, right, inPeak, n);
}

template <bool stereo>
void runUnlinked (TransientShaper& shaper, float* const* channels, int start, int n) noexcept
{
    // A piece of the chunk at a time: the input peaks, each stage over the piece in turn (their
    // recurrences are short, and with no stage waiting on the one before it the steps overlap),
    // then the level match.
    float inPeak[pieceLength];
    for (int from = start; from < start + n; from += pieceLength)
    {
        const int len = std::min (start + n - from, pieceLength);
        float* const piece[2] = { channels[0] + from, stereo ? channels[1] + from : nullptr };
        peaks<stereo> (piece[0], piece[1], inPeak, len);
        shaper.attack.processRun (piece, stereo ? 2 : 1, len);
        shaper.sustain.processRun (piece, stereo ? 2 : 1, len);
        matchPieceOf<stereo> (shaper, piece[0], piece[1], inPeak, len);
    }
}

template <bool stereo>
void matchRun (TransientShaper& shaper, float* const* channels, const float* inPeak, int n) noexcept
{
    for (int from = 0; from < n; from += pieceLength)
        matchPieceOf<stereo> (shaper, channels[0] + from, stereo ? channels[1] + from : nullptr, inPeak + from,
                              std::min (n - from, pieceLength));
}
} // namespace

void TransientShaper::matchLevelRun (float* const* channels, int numChannels, const float* inPeak, int n) noexcept
{
    if (n <= 0 || numChannels < 1)
        return;
    if (numChannels >= 2)
        matchRun<true> (*this, channels, inPeak, n);
    else
        matchRun<false> (*this, channels, inPeak, n);
}

void TransientShaper::process (float** channels, int numChannels, int start, int n) noexcept
{
    if (n <= 0)
        return;
    if (attack.linked || sustain.linked || numChannels < 1)
    {
        for (int i = start; i < start + n; ++i)
            processSample (channels, numChannels, i);
        return;
    }
    if (numChannels >= 2)
        runUnlinked<true> (*this, channels, start, n);
    else
        runUnlinked<false> (*this, channels, start, n);
}

void TransientShaper::prepare (double sampleRate, float attackBase, float sustainBase) noexcept
{
    const double t = sampleRate / 44100.0;
    attack.fastCoef = attack.slowCoef = t / std::pow ((double) attackBase, 7.0);
    sustain.fastCoef = sustain.slowCoef = t / std::pow ((double) sustainBase, 7.0);
    inLevel.setTimes (5.0f, 1500.0f, sampleRate);
    outLevel.setTimes (5.0f, 1500.0f, sampleRate);
    gainCoef = (float) std::exp (-1.0 / (0.2 * sampleRate));
    reset();
}

void TransientShaper::reset() noexcept
{
    attack.reset();
    sustain.reset();
    inLevel.value = 0.0f;
    outLevel.value = 0.0f;
    gain = 1.0f;
}

double TransientShaper::slowCoefficient (double fastCoef, float u) noexcept
{
    // Positive amounts slow the slow smoother (up to 1000 times), so the fast/slow ratio leaps on
    // onsets; negative ones speed it up, so the ratio dips on onsets and lifts the decay.
    return u > 0.0f ? fastCoef / (1.001 - u) : fastCoef * (u + 1.001);
}

void TransientShaper::setAmounts (float attackAmount, float sustainAmount) noexcept
{
    const float u = std::clamp (attackAmount * 0.0085f, -1.0f, 1.0f);
    attack.slowCoef = slowCoefficient (attack.fastCoef, u);
    const float v = std::clamp (-sustainAmount * sustainScale, -1.0f, 1.0f);
    sustain.slowCoef = slowCoefficient (sustain.fastCoef, v);
}
} // namespace ambrelo
