#include "dsp/TransientShaper.h"

#include <emmintrin.h> // SSE2, part of every x86_64 target

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrelo
{
namespace
{
/** A TransientStage's two state sets with both channels in the lanes of SSE2 registers. Every
    lane computes what TransientStage::processSample computes for its channel, operation for
    operation in double precision, so results and states are bit for bit the scalar ones. */
struct StageLanes
{
    __m128d fast[2], slow[2]; // [0]: the set the next sample uses, [1]: the other
    __m128d fastCoef, slowCoef, fastNorm, slowNorm;
    bool firstIsA = false;

    void load (const TransientStage& s) noexcept
    {
        firstIsA = s.useSetA;
        const double* f0 = firstIsA ? s.fastA : s.fastB;
        const double* s0 = firstIsA ? s.slowA : s.slowB;
        const double* f1 = firstIsA ? s.fastB : s.fastA;
        const double* s1 = firstIsA ? s.slowB : s.slowA;
        fast[0] = _mm_loadu_pd (f0);
        slow[0] = _mm_loadu_pd (s0);
        fast[1] = _mm_loadu_pd (f1);
        slow[1] = _mm_loadu_pd (s1);
        fastCoef = _mm_set1_pd (s.fastCoef);
        slowCoef = _mm_set1_pd (s.slowCoef);
        // smooth's divisor, the same value it computes on every call.
        fastNorm = _mm_set1_pd (1.0 + s.fastCoef);
        slowNorm = _mm_set1_pd (1.0 + s.slowCoef);
    }

    /** Writes the states back after count samples; a mono run leaves channel 1 alone. */
    void store (TransientStage& s, int numChannels, int count) const noexcept
    {
        double* f0 = firstIsA ? s.fastA : s.fastB;
        double* s0 = firstIsA ? s.slowA : s.slowB;
        double* f1 = firstIsA ? s.fastB : s.fastA;
        double* s1 = firstIsA ? s.slowB : s.slowA;
        const auto put = [numChannels] (double* to, __m128d v)
        {
            alignas (16) double lanes[2];
            _mm_store_pd (lanes, v);
            to[0] = lanes[0];
            if (numChannels >= 2)
                to[1] = lanes[1];
        };
        put (f0, fast[0]);
        put (s0, slow[0]);
        put (f1, fast[1]);
        put (s1, slow[1]);
        if (count & 1)
            s.useSetA = ! s.useSetA;
    }

    [[gnu::always_inline]] static __m128d smooth (__m128d x, __m128d s, __m128d c, __m128d norm) noexcept
    {
        s = _mm_div_pd (_mm_add_pd (x, _mm_mul_pd (c, s)), norm);
        return _mm_and_pd (s, _mm_cmpgt_pd (s, _mm_set1_pd (1.0e-30)));
    }

    /** One sample of both lanes (x already sanitised) through the state set f, s: the stage's
        float results. */
    [[gnu::always_inline]] static __m128 run (__m128 x, __m128d& f, __m128d& s, __m128d fc, __m128d sc, __m128d fn,
                                              __m128d sn) noexcept
    {
        const __m128d xd = _mm_cvtps_pd (x);
        const __m128d rect = _mm_andnot_pd (_mm_set1_pd (-0.0), xd);
        f = smooth (rect, f, fc, fn);
        s = smooth (rect, s, sc, sn);
        const __m128d live = _mm_cmpgt_pd (s, _mm_setzero_pd());
        const __m128d g = _mm_or_pd (_mm_and_pd (live, _mm_div_pd (f, s)), _mm_andnot_pd (live, _mm_set1_pd (1.0)));
        return _mm_cvtpd_ps (_mm_mul_pd (xd, g));
    }
};

/** sanitize on every lane. */
[[gnu::always_inline]] inline __m128 sanitizeLanes (__m128 x) noexcept
{
    const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 ok = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                  _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
    return _mm_and_ps (x, ok);
}
} // namespace

void TransientShaper::process (float** channels, int numChannels, int start, int n) noexcept
{
    const int end = start + n;
    if (attack.linked || sustain.linked || numChannels < 1)
    {
        for (int i = start; i < end; ++i)
            processSample (channels, numChannels, i);
        return;
    }
    const bool stereo = numChannels >= 2;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;
    StageLanes a, s;
    a.load (attack);
    s.load (sustain);
    // The level match in locals (the channels' stores cannot then alias them): matchLevel's
    // arithmetic, step for step.
    EnvFollower in = inLevel, out = outLevel;
    float g = gain;
    const float coef = gainCoef;
    const auto peak = [stereo] (float l, float r)
    {
        return stereo ? std::max (std::max (0.0f, std::abs (l)), std::abs (r)) : std::max (0.0f, std::abs (l));
    };
    // Each stage runs over a piece of the chunk in turn: their recurrences are short, and with
    // no stage waiting on the one before it within a sample the divisions overlap. Pieces are
    // of even length but the last, so each set keeps its turn.
    constexpr int pieceLength = 64;
    float inPeak[pieceLength];
    for (int from = start; from < end; from += pieceLength)
    {
        const int to = std::min (end, from + pieceLength);
        for (int i = from; i < to; ++i)
            inPeak[i - from] = peak (left[i], stereo ? right[i] : 0.0f);
        for (StageLanes* st : { &a, &s })
        {
            const auto one = [&] (int i, __m128d& f, __m128d& sl)
            {
                const __m128 x = _mm_setr_ps (left[i], stereo ? right[i] : 0.0f, 0.0f, 0.0f);
                const __m128 y = StageLanes::run (sanitizeLanes (x), f, sl, st->fastCoef, st->slowCoef, st->fastNorm, st->slowNorm);
                left[i] = _mm_cvtss_f32 (y);
                if (stereo)
                    right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            };
            int i = from;
            for (; i + 1 < to; i += 2)
            {
                one (i, st->fast[0], st->slow[0]);
                one (i + 1, st->fast[1], st->slow[1]);
            }
            if (i < to)
                one (i, st->fast[0], st->slow[0]);
        }
        for (int i = from; i < to; ++i)
        {
            const float yl = left[i], yr = stereo ? right[i] : 0.0f;
            in.process (inPeak[i - from]);
            out.process (peak (yl, yr));
            const float ratio = out.value > 1.0e-6f ? std::clamp (in.value / out.value, 0.25f, 4.0f) : 1.0f;
            g = ratio + (g - ratio) * coef;
            left[i] = sanitize (yl * g);
            if (stereo)
                right[i] = sanitize (yr * g);
        }
    }
    inLevel = in;
    outLevel = out;
    gain = g;
    a.store (attack, numChannels, n);
    s.store (sustain, numChannels, n);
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
