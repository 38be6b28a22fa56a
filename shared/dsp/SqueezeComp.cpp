#include "dsp/SqueezeComp.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DbGainRun.h"

#include <immintrin.h>

namespace ambrelo
{
namespace
{
/** x[i] = sanitize (x[i] * g[i]) for i in [0, n), four at a time: the same comparisons per lane. */
[[gnu::always_inline]] inline void scaleAndSanitize (float* x, const float* g, int n) noexcept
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

/** Steps [from, to) of the envelopes of one instance (lane 0) or two (lanes 0 and 1), to > from
    >= 1: fast (in f) takes its step for sample t, slow (in s) its step for sample t - 1, on
    fast's value of t - 1. Each in a register of its own, so slow's input is in its lane
    already and no shuffle waits on either recursion. On entry f holds fast's values of
    from - 1, s slow's of from - 2; on return those of to - 1 and to - 2. Each lane does what
    EnvFollower::process does, operation for operation. */
template <int lanes>
[[gnu::always_inline]] inline void envelopeSteps (__m128& f, __m128& s, float* const* fv, float* const* sv, int from, int to,
                                                  const __m128 (&attack)[2], const __m128 (&release)[2]) noexcept
{
    for (int t = from; t < to; ++t)
    {
        const __m128 peaks = lanes == 1 ? _mm_set_ss (fv[0][t]) : _mm_unpacklo_ps (_mm_set_ss (fv[0][t]), _mm_set_ss (fv[1][t]));
        s = EnvFollower::processLanes<lanes> (s, f, attack[1], release[1]);
        f = EnvFollower::processLanes<lanes> (f, peaks, attack[0], release[0]);
        _mm_store_ss (fv[0] + t, f);
        _mm_store_ss (sv[0] + t - 1, s);
        if constexpr (lanes == 3)
        {
            _mm_store_ss (fv[1] + t, _mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_store_ss (sv[1] + t - 1, _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    }
}

#define AMBRELO_AVX __attribute__ ((target ("avx")))

/** EnvFollower::processLanes with the coefficient chosen by one blend instead of three logic
    operations: the same choice and the same arithmetic, so the same bits, one cycle or two less
    on the recursion. */
template <int lanes>
[[gnu::always_inline]] AMBRELO_AVX inline __m128 stepAvx (__m128 value, __m128 x, __m128 attack, __m128 release) noexcept
{
    const __m128 coef = _mm_blendv_ps (release, attack, _mm_cmplt_ps (value, x));
    const __m128 v = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (value, x), coef));
    const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    const __m128 ok = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (1.0e-30f)), _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
    if ((_mm_movemask_ps (ok) & lanes) != lanes) [[unlikely]]
        return _mm_and_ps (v, ok);
    return v;
}

/** envelopeSteps through stepAvx. */
template <int lanes>
AMBRELO_AVX void envelopeStepsAvx (__m128& f, __m128& s, float* const* fv, float* const* sv, int from, int to, const __m128 (&attack)[2],
                                   const __m128 (&release)[2]) noexcept
{
    __m128 fr = f, sr = s;
    for (int t = from; t < to; ++t)
    {
        const __m128 peaks = lanes == 1 ? _mm_set_ss (fv[0][t]) : _mm_unpacklo_ps (_mm_set_ss (fv[0][t]), _mm_set_ss (fv[1][t]));
        sr = stepAvx<lanes> (sr, fr, attack[1], release[1]);
        fr = stepAvx<lanes> (fr, peaks, attack[0], release[0]);
        _mm_store_ss (fv[0] + t, fr);
        _mm_store_ss (sv[0] + t - 1, sr);
        if constexpr (lanes == 3)
        {
            _mm_store_ss (fv[1] + t, _mm_shuffle_ps (fr, fr, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_store_ss (sv[1] + t - 1, _mm_shuffle_ps (sr, sr, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    }
    f = fr;
    s = sr;
}
#undef AMBRELO_AVX

/** envelopeSteps in the form the processor runs best: the same values either way. */
template <int lanes>
void runEnvelopeSteps (__m128& f, __m128& s, float* const* fv, float* const* sv, int from, int to, const __m128 (&attack)[2],
                       const __m128 (&release)[2]) noexcept
{
    if (cpu::hasAvx())
        envelopeStepsAvx<lanes> (f, s, fv, sv, from, to, attack, release);
    else
        envelopeSteps<lanes> (f, s, fv, sv, from, to, attack, release);
}

/** The envelopes' steps from sample from on (fast's value of from - 1 and slow's of from - 2
    in f and s), then slow's last step. */
void finishEnvelopes (EnvFollower& f, EnvFollower& s, float* fv, float* sv, int from, int len) noexcept
{
    if (len > from)
    {
        const __m128 attack[2] = { _mm_set_ss (f.attackCoef), _mm_set_ss (s.attackCoef) };
        const __m128 release[2] = { _mm_set_ss (f.releaseCoef), _mm_set_ss (s.releaseCoef) };
        __m128 fr = _mm_set_ss (f.value), sr = _mm_set_ss (s.value);
        runEnvelopeSteps<1> (fr, sr, &fv, &sv, from, len, attack, release);
        f.value = _mm_cvtss_f32 (fr);
        s.value = _mm_cvtss_f32 (sr);
    }
    sv[len - 1] = s.process (f.value);
}
} // namespace

void SqueezeComp::envelopes (EnvFollower& f, EnvFollower& s, float* fv, float* sv, int len) noexcept
{
    // The slow envelope follows the fast one a sample behind, so both steps of a sample run
    // side by side (see envelopeSteps).
    fv[0] = f.process (fv[0]);
    finishEnvelopes (f, s, fv, sv, 1, len);
}

void SqueezeComp::envelopes (EnvFollower& f1, EnvFollower& s1, float* fv1, float* sv1, int len1, EnvFollower& f2, EnvFollower& s2,
                             float* fv2, float* sv2, int len2) noexcept
{
    // The two fast envelopes share a register and the two slow ones another, each slow a
    // sample behind its fast.
    fv1[0] = f1.process (fv1[0]);
    fv2[0] = f2.process (fv2[0]);
    const int common = std::min (len1, len2);
    if (common > 1)
    {
        const __m128 attack[2] = { _mm_setr_ps (f1.attackCoef, f2.attackCoef, 0.0f, 0.0f), _mm_setr_ps (s1.attackCoef, s2.attackCoef, 0.0f, 0.0f) };
        const __m128 release[2] = { _mm_setr_ps (f1.releaseCoef, f2.releaseCoef, 0.0f, 0.0f),
                                    _mm_setr_ps (s1.releaseCoef, s2.releaseCoef, 0.0f, 0.0f) };
        __m128 f = _mm_setr_ps (f1.value, f2.value, 0.0f, 0.0f), s = _mm_setr_ps (s1.value, s2.value, 0.0f, 0.0f);
        float* fv[2] = { fv1, fv2 };
        float* sv[2] = { sv1, sv2 };
        runEnvelopeSteps<3> (f, s, fv, sv, 1, common, attack, release);
        f1.value = fv1[common - 1];
        f2.value = fv2[common - 1];
        s1.value = sv1[common - 2];
        s2.value = sv2[common - 2];
    }
    finishEnvelopes (f1, s1, fv1, sv1, common, len1);
    finishEnvelopes (f2, s2, fv2, sv2, common, len2);
}

inline int SqueezeComp::shortcuts (const Reduction& reduction, const float* fv, const float* sv, float* grv, int len, int* which,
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
        const int left = ~_mm_movemask_ps (decided) & 15;
        // None left (outside the knee) or all four (inside it) are the usual cases.
        if (left == 15)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (which + m), _mm_add_epi32 (_mm_set1_epi32 (j), _mm_setr_epi32 (0, 1, 2, 3)));
            _mm_storeu_ps (fastLeft + m, f);
            _mm_storeu_ps (slowLeft + m, s);
            m += 4;
        }
        else if (left != 0)
        {
            for (int k = 0; k < 4; ++k)
            {
                which[m] = j + k;
                fastLeft[m] = fv[j + k];
                slowLeft[m] = sv[j + k];
                m += (left >> k) & 1;
            }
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

/** The locals of one run over a chunk: the envelopes, the gain cache and the parameters read
    once (the knee designed for them), written back by finish. */
struct SqueezeComp::Run
{
    static constexpr int pieceLength = 64;

    SqueezeComp& owner;
    const Reduction reduction;
    EnvFollower f, s;
    LastValue gainCache;
    const float amount;
    const bool reduces;
    float gr = 0.0f;

    static const SqueezeComp& designed (SqueezeComp& c) noexcept
    {
        if (c.ratio >= 1.1f && ! (c.amountDb == c.knee.amountDb && c.ratio == c.knee.ratio))
            c.knee.design (c.amountDb, c.ratio);
        return c;
    }

    explicit Run (SqueezeComp& c) noexcept
        : owner (c), reduction (designed (c)), f (c.fast), s (c.slow), gainCache (c.lastGain), amount (c.amountDb),
          reduces (c.ratio > 1.0f)
    {
    }

    /** sanitize on the samples x[c][j], j < len, of the two (or one) channels, and fv[j] = the
        larger magnitude of the results: sanitizeRun's comparisons, and std::max's, per lane. */
    static void sanitizedPeaks (float* const* x, int nc, float* fv, int len) noexcept
    {
        const __m128 sign = _mm_set1_ps (-0.0f), low = _mm_set1_ps (std::numeric_limits<float>::min()),
                     high = _mm_set1_ps (std::numeric_limits<float>::max());
        const auto clean = [&] (float* p)
        {
            const __m128 v = _mm_loadu_ps (p);
            const __m128 magnitude = _mm_andnot_ps (sign, v);
            const __m128 keep = _mm_and_ps (_mm_cmpge_ps (magnitude, low), _mm_cmple_ps (magnitude, high));
            _mm_storeu_ps (p, _mm_and_ps (v, keep));
            return _mm_and_ps (magnitude, keep);
        };
        float* l = x[0];
        float* r = x[nc - 1];
        int j = 0;
        if (nc == 1)
        {
            for (; j + 4 <= len; j += 4)
                _mm_storeu_ps (fv + j, clean (l + j));
        }
        else
        {
            for (; j + 4 <= len; j += 4)
            {
                const __m128 a = clean (l + j);
                _mm_storeu_ps (fv + j, _mm_max_ps (clean (r + j), a));
            }
        }
        for (; j < len; ++j)
        {
            l[j] = sanitize (l[j]);
            r[j] = sanitize (r[j]);
            fv[j] = std::max (std::abs (l[j]), std::abs (r[j]));
        }
    }

    /** fv[j] = the larger magnitude of the two (or one) channels' samples x[c][j], j < len. */
    static void peaks (float* const* x, int nc, float* fv, int len) noexcept
    {
        const float* l = x[0];
        const float* r = x[nc - 1];
        for (int j = 0; j < len; ++j)
            fv[j] = std::max (std::abs (l[j]), std::abs (r[j]));
    }

    /** Reduction::exactFromLogs on lanes: the reductions of m4 (a multiple of four) pairs of
        envelope values f and s, their logarithms in lgf and lgs, into gr. The same operations
        per lane: toDb's floor and std::max as max (t, -100), which also keeps its -100 for a
        NaN; std::clamp as min (amount, max (0, x)), which compares as it does. */
    [[gnu::always_inline]] void exactRun (const float* f, const float* s, const float* lgf, const float* lgs, float* gr, int m4) const noexcept
    {
        const __m128 zero = _mm_setzero_ps(), twenty = _mm_set1_ps (20.0f), floorDb = _mm_set1_ps (-100.0f);
        const __m128 offset = _mm_set1_ps (reduction.offsetDb), k = _mm_set1_ps (reduction.k), top = _mm_set1_ps (reduction.amountDb);
        const auto toDb = [&] (__m128 v, __m128 lg)
        {
            const __m128 positive = _mm_cmpgt_ps (v, zero);
            const __m128 db = _mm_max_ps (_mm_mul_ps (twenty, lg), floorDb);
            return _mm_or_ps (_mm_and_ps (positive, db), _mm_andnot_ps (positive, floorDb));
        };
        for (int q = 0; q < m4; q += 4)
        {
            const __m128 fastDb = toDb (_mm_load_ps (f + q), _mm_load_ps (lgf + q));
            const __m128 slowDb = toDb (_mm_load_ps (s + q), _mm_load_ps (lgs + q));
            const __m128 x = _mm_mul_ps (_mm_sub_ps (fastDb, _mm_sub_ps (slowDb, offset)), k);
            const __m128 r = _mm_min_ps (top, _mm_max_ps (zero, x));
            _mm_store_ps (gr + q, _mm_and_ps (r, _mm_cmpgt_ps (slowDb, _mm_set1_ps (-60.0f))));
        }
    }

    /** A piece of len <= pieceLength samples in x whose envelopes are in fv and sv: the
        reductions, the gains and the scaling. Where the processor runs AVX, the same operations
        in its three-operand encoding (fewer register copies): the same values. */
    void apply (float* const* x, int nc, const float* fv, const float* sv, int len) noexcept
    {
        if (cpu::hasAvx())
            applyAvx (x, nc, fv, sv, len);
        else
            applyIn (x, nc, fv, sv, len);
    }

    void applyAvx (float* const* x, int nc, const float* fv, const float* sv, int len) noexcept;

    [[gnu::always_inline]] void applyIn (float* const* x, int nc, const float* fv, const float* sv, int len) noexcept
    {
        alignas (16) float grv[pieceLength];
        float gv[pieceLength];
        float logs[2 * pieceLength + 1];
        int which[pieceLength];
        // The reductions no shortcut decides: their envelopes side by side, fast then slow.
        alignas (16) float fastLeft[pieceLength], slowLeft[pieceLength], fastLogs[pieceLength], slowLogs[pieceLength];
        int m = 0;
        if (reduces && reduction.kneeHolds)
        {
            m = shortcuts (reduction, fv, sv, grv, len, which, fastLeft, slowLeft);
        }
        else if (reduces)
        {
            for (int j = 0; j < len; ++j)
            {
                which[j] = j;
                fastLeft[j] = fv[j];
                slowLeft[j] = sv[j];
            }
            m = len;
        }
        else
        {
            std::fill (grv, grv + len, 0.0f);
        }
        if (m > 0)
        {
            // Whole lanes: the last ones padded with a level whose result nobody takes.
            const int m4 = (m + 3) & ~3;
            for (int q = m; q < m4; ++q)
                fastLeft[q] = slowLeft[q] = 1.0f;
            vmath::log10Run (fastLeft, fastLogs, m4);
            vmath::log10Run (slowLeft, slowLogs, m4);
            if (m == len) // every sample left, in order: straight into place
            {
                exactRun (fastLeft, slowLeft, fastLogs, slowLogs, grv, m4);
            }
            else
            {
                exactRun (fastLeft, slowLeft, fastLogs, slowLogs, fastLogs, m4);
                for (int q = 0; q < m; ++q)
                    grv[which[q]] = fastLogs[q];
            }
        }
        // The gains: the cache's comparisons in order (a value equal to the one before it takes
        // the gain before it), the powers of the new values together. vals[0] is the cached gain,
        // vals[q] the q-th new one; sample j takes vals[source[j]]. The comparisons four at a
        // time: lane k compares with the value before it.
        float* const vals = logs;
        float* const dbs = logs + pieceLength;
        vals[0] = gainCache.out;
        int changed = 0;
        float last = gainCache.in;
        int j = 0;
        for (; j + 4 <= len; j += 4)
        {
            const __m128 db = _mm_sub_ps (_mm_set1_ps (amount), _mm_loadu_ps (grv + j));
            const __m128 before = _mm_move_ss (_mm_shuffle_ps (db, db, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (last));
            const int moved = _mm_movemask_ps (_mm_cmpneq_ps (db, before));
            // All four new (a moving gain) or none (a settled one) are the usual cases.
            if (moved == 15)
            {
                _mm_storeu_ps (dbs + changed + 1, db);
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (which + j), _mm_add_epi32 (_mm_set1_epi32 (changed), _mm_setr_epi32 (1, 2, 3, 4)));
                changed += 4;
            }
            else if (moved == 0)
            {
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (which + j), _mm_set1_epi32 (changed));
            }
            else
            {
                alignas (16) float d[4];
                _mm_store_ps (d, db);
                for (int q = 0; q < 4; ++q)
                {
                    dbs[changed + 1] = d[q];
                    changed += (moved >> q) & 1;
                    which[j + q] = changed;
                }
            }
            last = _mm_cvtss_f32 (_mm_shuffle_ps (db, db, _MM_SHUFFLE (3, 3, 3, 3)));
        }
        for (; j < len; ++j)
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
        for (int q = 0; q < len; ++q)
            gv[q] = vals[which[q]];
        for (int c = 0; c < nc; ++c)
            scaleAndSanitize (x[c], gv, len);
        gr = grv[len - 1];
    }

    /** The state back into the owner, the meter from the last sample of a run of n. */
    void finish (int n) noexcept
    {
        owner.fast.value = f.value;
        owner.slow.value = s.value;
        owner.lastGain = gainCache;
        if (n > 0)
            owner.grMeterDb.store (gr, std::memory_order_relaxed);
    }
};

__attribute__ ((target ("avx"))) void SqueezeComp::Run::applyAvx (float* const* x, int nc, const float* fv, const float* sv, int len) noexcept
{
    applyIn (x, nc, fv, sv, len);
}

void SqueezeComp::process (float** channels, int numChannels, int start, int n) noexcept
{
    const int nc = std::min (numChannels, 2);
    const int end = start + n;
    // The input is sanitized before anything reads it, as processSample does sample by sample
    // (with the peaks, a piece at a time, where the compressor works).
    if (amountDb <= 0.0f)
    {
        for (int c = 0; c < nc; ++c)
            sanitizeRun (channels[c] + start, n);
        return;
    }
    // The stages take a piece of the chunk each in turn: the peaks, the envelopes (the only
    // recurrence), the reductions the shortcuts decide, the logarithms of the rest four at a
    // time, then the powers of the gains that changed, four at a time, and the scaling. Each
    // value comes from the same operations as in processSample.
    Run run { *this };
    float fv[Run::pieceLength], sv[Run::pieceLength];
    for (int from = start; from < end; from += Run::pieceLength)
    {
        const int len = std::min (Run::pieceLength, end - from);
        float* x[2] = { channels[0] + from, channels[nc - 1] + from };
        Run::sanitizedPeaks (x, nc, fv, len);
        envelopes (run.f, run.s, fv, sv, len);
        run.apply (x, nc, fv, sv, len);
    }
    run.finish (n);
}

void SqueezeComp::processInSeries (SqueezeComp& first, SqueezeComp& second, float** channels, float** copy, int numChannels, int start,
                                   int n) noexcept
{
    const int nc = std::min (numChannels, 2);
    if (first.amountDb <= 0.0f || second.amountDb <= 0.0f || n <= pieceLengthInSeries)
    {
        first.process (channels, numChannels, start, n);
        for (int c = 0; c < nc; ++c)
            std::copy (channels[c] + start, channels[c] + start + n, copy[c] + start);
        second.process (copy, numChannels, start, n);
        return;
    }
    // Piece k of the first instance's envelopes runs beside piece k - 1 of the second's, whose
    // input is the first's output of that piece. The first's output is sanitized already, so
    // the copy needs no sanitizing of its own.
    Run one { first }, two { second };
    constexpr int piece = pieceLengthInSeries;
    static_assert (piece <= Run::pieceLength);
    float fv1[piece], sv1[piece], fv2[piece], sv2[piece];
    const int end = start + n;
    int behind = 0; // the second's piece: its start and length
    int behindLength = 0;
    for (int from = start; from < end; from += piece)
    {
        const int len = std::min (piece, end - from);
        float* x[2] = { channels[0] + from, channels[nc - 1] + from };
        Run::sanitizedPeaks (x, nc, fv1, len);
        if (behindLength == 0)
        {
            envelopes (one.f, one.s, fv1, sv1, len);
        }
        else
        {
            envelopes (one.f, one.s, fv1, sv1, len, two.f, two.s, fv2, sv2, behindLength);
            float* y[2] = { copy[0] + behind, copy[nc - 1] + behind };
            two.apply (y, nc, fv2, sv2, behindLength);
        }
        one.apply (x, nc, fv1, sv1, len);
        for (int c = 0; c < nc; ++c)
            std::copy (channels[c] + from, channels[c] + from + len, copy[c] + from);
        float* y[2] = { copy[0] + from, copy[nc - 1] + from };
        Run::peaks (y, nc, fv2, len);
        behind = from;
        behindLength = len;
    }
    envelopes (two.f, two.s, fv2, sv2, behindLength);
    float* y[2] = { copy[0] + behind, copy[nc - 1] + behind };
    two.apply (y, nc, fv2, sv2, behindLength);
    one.finish (n);
    two.finish (n);
}
} // namespace ambrelo
