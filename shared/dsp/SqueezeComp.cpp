#include "dsp/SqueezeComp.h"

#include "dsp/DbGainRun.h"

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

void SqueezeComp::envelopes (EnvFollower& f, EnvFollower& s, float* fv, float* sv, int len) noexcept
{
    // The slow envelope follows the fast one a sample behind, so both steps of a sample share
    // one register: lane 0 takes fast's step for sample t, lane 1 slow's step for sample t - 1
    // (on fast's value of t - 1, which the lane 0 before it made). Each lane does what
    // EnvFollower::process does, operation for operation.
    fv[0] = f.process (fv[0]);
    if (len > 1)
    {
        const __m128 attack = _mm_setr_ps (f.attackCoef, s.attackCoef, 0.0f, 0.0f);
        const __m128 release = _mm_setr_ps (f.releaseCoef, s.releaseCoef, 0.0f, 0.0f);
        __m128 v = _mm_setr_ps (f.value, s.value, 0.0f, 0.0f);
        for (int t = 1; t < len; ++t)
        {
            // in: (peak of t, fast of t - 1); v: (fast of t - 1, slow of t - 2).
            const __m128 in = _mm_unpacklo_ps (_mm_set_ss (fv[t]), v);
            v = EnvFollower::processLanes<3> (v, in, attack, release);
            _mm_store_ss (fv + t, v);
            _mm_store_ss (sv + t - 1, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        f.value = _mm_cvtss_f32 (v);
        s.value = sv[len - 2];
    }
    sv[len - 1] = s.process (f.value);
}

int SqueezeComp::shortcuts (const Reduction& reduction, const float* fv, const float* sv, float* grv, int len, int* which,
                            float* fastLeft, float* slowLeft) noexcept
{
    // Reduction::shortcut four at a time: the same comparisons and products per lane.
    const __m128 lowBound = _mm_set1_ps (1.001e-3f), zeroBelow = _mm_set1_ps (0.999e-3f), floorBound = _mm_set1_ps (1.001e-5f);
    const __m128 fullRatio = _mm_set1_ps (reduction.fullRatio), noneRatio = _mm_set1_ps (reduction.noneRatio);
    const __m128 amount = _mm_set1_ps (reduction.amountDb);
    int m = 0;
    int j = 0;
    for (; j + 4 <= len; j += 4)
    {
        const __m128 f = _mm_loadu_ps (fv + j), s = _mm_loadu_ps (sv + j);
        const __m128 low = _mm_cmpngt_ps (s, lowBound);
        const __m128 full = _mm_cmpgt_ps (f, _mm_mul_ps (s, fullRatio));
        const __m128 none = _mm_and_ps (_mm_cmpgt_ps (f, floorBound), _mm_cmplt_ps (f, _mm_mul_ps (s, noneRatio)));
        const __m128 decided = _mm_or_ps (_mm_and_ps (low, _mm_cmplt_ps (s, zeroBelow)), _mm_andnot_ps (low, _mm_or_ps (full, none)));
        _mm_storeu_ps (grv + j, _mm_andnot_ps (low, _mm_and_ps (full, amount)));
        const int left = ~_mm_movemask_ps (decided);
        for (int k = 0; k < 4; ++k)
        {
            which[m] = j + k;
            fastLeft[m] = fv[j + k];
            slowLeft[m] = sv[j + k];
            m += (left >> k) & 1;
        }
    }
    for (; j < len; ++j)
    {
        which[m] = j;
        fastLeft[m] = fv[j];
        slowLeft[m] = sv[j];
        m += reduction.shortcut (fv[j], sv[j], grv[j]) ? 0 : 1;
    }
    return m;
}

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
    float logs[2 * pieceLength + 1];
    int which[pieceLength];
    for (int from = start; from < end; from += pieceLength)
    {
        const int len = std::min (pieceLength, end - from);
        const float* l = channels[0] + from;
        const float* r = channels[nc - 1] + from;
        for (int j = 0; j < len; ++j)
            fv[j] = std::max (std::abs (l[j]), std::abs (r[j]));
        envelopes (f, s, fv, sv, len);
        // The reductions no shortcut decides: their envelopes side by side, fast then slow.
        int m = 0;
        if (reduces && reduction.kneeHolds)
        {
            m = shortcuts (reduction, fv, sv, grv, len, which, logs, logs + pieceLength);
        }
        else if (reduces)
        {
            for (int j = 0; j < len; ++j)
            {
                which[j] = j;
                logs[j] = fv[j];
                logs[pieceLength + j] = sv[j];
            }
            m = len;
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
        // The gains: the cache's comparisons in order (a value equal to the one before it takes
        // the gain before it), the powers of the new values together. vals[0] is the cached gain,
        // vals[q] the q-th new one; sample j takes vals[source[j]].
        float* const vals = logs;
        float* const dbs = logs + pieceLength;
        vals[0] = gainCache.out;
        int changed = 0;
        float last = gainCache.in;
        for (int j = 0; j < len; ++j)
        {
            const float db = amount - grv[j];
            dbs[changed + 1] = db;
            changed += ! (db == last) ? 1 : 0;
            which[j] = changed;
            last = db;
        }
        if (changed > 0)
        {
            dbGainRun (dbs + 1, vals + 1, changed);
            gainCache.in = dbs[changed];
            gainCache.out = vals[changed];
        }
        for (int j = 0; j < len; ++j)
            gv[j] = vals[which[j]];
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
