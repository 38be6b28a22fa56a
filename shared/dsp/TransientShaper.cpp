#include "dsp/TransientShaper.h"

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
void scaleSanitized (float* x, const float* g, int n) noexcept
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

template <bool stereo>
void runUnlinked (TransientShaper& shaper, float* const* channels, int start, int n) noexcept
{
    const int end = start + n;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;
    // The level match in locals (the channels' stores cannot then alias them): matchLevel's
    // arithmetic, step for step.
    EnvFollower in = shaper.inLevel, out = shaper.outLevel;
    float g = shaper.gain;
    const float coef = shaper.gainCoef;
    const auto peaks = [left, right] (float* to, int from, int len)
    {
        for (int j = 0; j < len; ++j)
            to[j] = stereo ? std::max (std::max (0.0f, std::abs (left[from + j])), std::abs (right[from + j]))
                           : std::max (0.0f, std::abs (left[from + j]));
    };
    // A piece of the chunk at a time: the input peaks, each stage over the piece in turn (their
    // recurrences are short, and with no stage waiting on the one before it the steps overlap),
    // the output peaks, then the level match's gains (its recurrences alone in their loop) and
    // the scaling in loops of their own.
    constexpr int pieceLength = 64;
    float inPeak[pieceLength], outPeak[pieceLength], gains[pieceLength];
    for (int from = start; from < end; from += pieceLength)
    {
        const int len = std::min (end - from, pieceLength);
        peaks (inPeak, from, len);
        float* const piece[2] = { left + from, stereo ? right + from : nullptr };
        shaper.attack.processRun (piece, stereo ? 2 : 1, len);
        shaper.sustain.processRun (piece, stereo ? 2 : 1, len);
        peaks (outPeak, from, len);
        for (int j = 0; j < len; ++j)
        {
            in.process (inPeak[j]);
            out.process (outPeak[j]);
            const float ratio = out.value > 1.0e-6f ? std::clamp (in.value / out.value, 0.25f, 4.0f) : 1.0f;
            g = ratio + (g - ratio) * coef;
            gains[j] = g;
        }
        scaleSanitized (left + from, gains, len);
        if constexpr (stereo)
            scaleSanitized (right + from, gains, len);
    }
    shaper.inLevel = in;
    shaper.outLevel = out;
    shaper.gain = g;
}
} // namespace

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
