#include "dsp/SqueezeComp.h"

#include <emmintrin.h>

namespace ambrelo
{
namespace
{
/** x[i] = sanitize (x[i] * g[i]) for i in [0, n), four at a time: the same comparisons per lane. */
void scaleAndSanitize (float* x, const float* g, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_mul_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (g + i));
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::min())),
                                        _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
        _mm_storeu_ps (x + i, _mm_and_ps (v, keep));
    }
    for (; i < n; ++i)
        x[i] = sanitize (x[i] * g[i]);
}
} // namespace

void SqueezeComp::prepare (double sampleRate, float fastAttackMs, float fastReleaseMs, float slowAttackMs,
                           float slowReleaseMs) noexcept
{
    fast.setTimes (fastAttackMs, fastReleaseMs, sampleRate);
    slow.setTimes (slowAttackMs, slowReleaseMs, sampleRate);
    reset();
}

void SqueezeComp::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    grMeterDb.store (0.0f);
}

void SqueezeComp::process (float** channels, int numChannels, int start, int n) noexcept
{
    const int nc = std::min (numChannels, 2);
    const int end = start + n;
    // The input is sanitized before anything reads it, as processSample does sample by sample.
    for (int c = 0; c < nc; ++c)
        sanitizeRun (channels[c] + start, n);
    if (amountDb <= 0.0f)
        return;
    // The stages take a piece of the chunk each in turn: the peaks, the envelopes (the only
    // recurrence), the reductions the shortcuts decide, the logarithms of the rest four at a
    // time, then the powers of the gains that changed, four at a time, and the scaling. Each
    // value comes from the same operations as in processSample.
    if (ratio >= 1.1f && ! (amountDb == knee.amountDb && ratio == knee.ratio))
        knee.design (amountDb, ratio);
    const Reduction reduction { *this };
    EnvFollower f = fast, s = slow;
    LastValue gainCache = lastGain;
    const float amount = amountDb;
    const bool reduces = ratio > 1.0f;
    float gr = 0.0f;
    constexpr int pieceLength = 64;
    float fv[pieceLength], sv[pieceLength], grv[pieceLength], gv[pieceLength];
    float logs[2 * pieceLength];
    int which[pieceLength];
    for (int from = start; from < end; from += pieceLength)
    {
        const int len = std::min (pieceLength, end - from);
        const float* l = channels[0] + from;
        const float* r = channels[nc - 1] + from;
        for (int j = 0; j < len; ++j)
            fv[j] = std::max (std::abs (l[j]), std::abs (r[j]));
        for (int j = 0; j < len; ++j)
        {
            fv[j] = f.process (fv[j]);
            sv[j] = s.process (f.value);
        }
        // The reductions no shortcut decides: their envelopes side by side, fast then slow.
        int m = 0;
        if (reduces)
        {
            for (int j = 0; j < len; ++j)
                if (! reduction.shortcut (fv[j], sv[j], grv[j]))
                {
                    which[m] = j;
                    logs[m] = fv[j];
                    logs[pieceLength + m] = sv[j];
                    ++m;
                }
        }
        else
        {
            std::fill (grv, grv + len, 0.0f);
        }
        if (m > 0)
        {
            vmath::log10Run (logs, logs, m);
            vmath::log10Run (logs + pieceLength, logs + pieceLength, m);
            for (int q = 0; q < m; ++q)
            {
                const int j = which[q];
                grv[j] = reduction.exactFromLogs (fv[j], sv[j], logs[q], logs[pieceLength + q]);
            }
        }
        // The gains: the cache's comparisons in order, the powers of the new values together.
        int changed = 0;
        float last = gainCache.in;
        for (int j = 0; j < len; ++j)
        {
            const float db = amount - grv[j];
            if (! (db == last))
            {
                last = db;
                which[changed] = j;
                logs[changed] = db * 0.05f;
                ++changed;
            }
        }
        if (changed > 0)
        {
            vmath::exp10Run (logs, logs, changed);
            float gain = gainCache.out;
            int q = 0;
            for (int j = 0; j < len; ++j)
            {
                if (q < changed && which[q] == j)
                {
                    const float db = amount - grv[j];
                    gain = db > -100.0f ? logs[q] : 0.0f;
                    ++q;
                }
                gv[j] = gain;
            }
            gainCache.in = last;
            gainCache.out = gain;
        }
        else
        {
            std::fill (gv, gv + len, gainCache.out);
        }
        for (int c = 0; c < nc; ++c)
            scaleAndSanitize (channels[c] + from, gv, len);
        gr = grv[len - 1];
    }
    fast.value = f.value;
    slow.value = s.value;
    lastGain = gainCache;
    if (n > 0)
        grMeterDb.store (gr, std::memory_order_relaxed);
}
} // namespace ambrelo
