#include "dsp/Gate.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DbGainRun.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <juce_core/juce_core.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
/** A level in dB from v and its base-10 logarithm lg, floored at -100 dB. */
float levelDb (float v, float lg) noexcept
{
    if (! (v > 0.0f))
        return -100.0f;
    return std::max (-100.0f, 20.0f * lg);
}

float levelDb (float v) noexcept { return levelDb (v, vmath::log10 (v)); }

/** The linear gain for a gain in dB: none at -100 dB and below. */
float dbToGain (float db) noexcept { return db > -100.0f ? vmath::exp10 (db * 0.05f) : 0.0f; }

/** A key that is no finite number is silence, as a NaN sample is for the own peak. */
float keyLevel (float key) noexcept { return std::isfinite (key) ? std::abs (key) : 0.0f; }

/** The dB target from the two levels in dB (see Gate::exactTargetDb). */
float targetFromDb (float fastDb, float slowDb, float thresholdDb, float rangeDb, float ratio) noexcept
{
    const float top = std::max (fastDb, slowDb);
    const float d = fastDb - (top - thresholdDb);
    // Below -70 dB of peak memory the gate stays open, so silence after a pause is not pumped.
    return (d >= 0.0f || top < -70.0f) ? 0.0f : std::max ((ratio - 1.0f) * d, -rangeDb);
}
} // namespace

void Gate::prepare (double sr) noexcept
{
    sampleRate = sr;
    fast.setTimes (0.2f, 8.0f, sr);
    slow.setTimes (5.0f, 2500.0f, sr);
    setTimes (0.5f, 140.0f, 40.0f);
    reset();
}

void Gate::reset() noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    gainDb = 0.0f;
    holdCounter = 0;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void Gate::setTimes (float attackMs, float releaseMs, float holdMs) noexcept
{
    attackCoef = EnvFollower::coefficient (attackMs, sampleRate);
    releaseCoef = EnvFollower::coefficient (releaseMs, sampleRate);
    holdSamples = std::max (0, juce::roundToInt (holdMs * 0.001 * sampleRate));
}

void Gate::setParameters (float newThresholdDb, float newRangeDb, float newRatio, float tailMs, float holdMs) noexcept
{
    thresholdDb = newThresholdDb;
    rangeDb = newRangeDb;
    ratio = newRatio;
    setTimes (0.5f, tailMs, holdMs);
}

void Gate::followSample (const float* const* channels, int numChannels, int i) noexcept
{
    const float peak = peakOf (channels, numChannels, i);
    fast.process (peak);
    slow.process (peak);
}

void Gate::follow (const float* const* channels, int numChannels, int n) noexcept
{
    EnvFollower f = fast, s = slow;
    for (int i = 0; i < n; ++i)
    {
        const float peak = peakOf (channels, numChannels, i);
        f.process (peak);
        s.process (peak);
    }
    fast = f;
    slow = s;
}

void Gate::followKey (float key) noexcept
{
    const float level = keyLevel (key);
    fast.process (level);
    slow.process (level);
}

float Gate::exactTargetDb (float fastLevel, float slowLevel) const noexcept
{
    return targetFromDb (levelDb (fastLevel), levelDb (slowLevel), thresholdDb, rangeDb, ratio);
}

inline bool Gate::ratioPathHolds() const noexcept
{
    return thresholdDb >= 0.01f && thresholdDb < 200.0f && ratio >= 1.1f && rangeDb >= 0.0f;
}

inline void Gate::updateBounds() noexcept
{
    if (! (thresholdDb == bounds.thresholdDb && rangeDb == bounds.rangeDb && ratio == bounds.ratio))
    {
        bounds.thresholdDb = thresholdDb;
        bounds.rangeDb = rangeDb;
        bounds.ratio = ratio;
        // Open while fastDb - slowDb >= -threshold; fully closed once (ratio - 1) times the
        // shortfall passes the range.
        bounds.openRatio = std::pow (10.0f, (-thresholdDb + 0.01f) / 20.0f);
        bounds.fullRatio = std::pow (10.0f, (-thresholdDb - rangeDb / (ratio - 1.0f) - 0.01f) / 20.0f);
    }
}

inline float Gate::boundedTargetDb (float f, float s) const noexcept
{
    if (f > s * bounds.openRatio)
        return 0.0f;
    if (f > 1.001e-5f && f < s * bounds.fullRatio) // and fast above the -100 dB floor
        return -rangeDb;
    return exactTargetDb (f, s);
}

inline float Gate::targetDb (float f, float s) noexcept
{
    // The dB arithmetic above, decided from the envelopes' ratio wherever the result is known
    // without it: at or above the peak memory, under -70 dB, well inside the open or the fully
    // closed region (a margin of 0.01 dB, a thousand times the rounding of the dB values).
    if (! ratioPathHolds())
        return exactTargetDb (f, s);
    if (! (f < s))
        return 0.0f; // fastDb >= slowDb - threshold whatever the rounding
    if (! (s > 3.1626e-4f)) // slow near or under -70 dB
        return s < 3.1616e-4f ? 0.0f : exactTargetDb (f, s);
    updateBounds();
    return boundedTargetDb (f, s);
}

inline float Gate::smoothedGain (float g) noexcept
{
    if (g >= -0.01f)
    {
        holdCounter = holdSamples;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
        g = 0.0f;
    }

    gainDb = g + (gainDb - g) * (g > gainDb ? attackCoef : releaseCoef);
    return lastGain (gainDb, [] (float db) { return dbToGain (db); });
}

inline float Gate::nextGain (float level) noexcept
{
    const float f = fast.process (level);
    const float s = slow.process (level);
    // A threshold of 0 keeps the gate closed at full range.
    return smoothedGain (thresholdDb <= 0.0f ? -rangeDb : targetDb (f, s));
}

float Gate::gainFor (float level) noexcept
{
    const float gain = nextGain (level);
    grMeterDb.store (gainDb, std::memory_order_relaxed);
    return gain;
}

int Gate::ratioTargets (const float* fv, const float* sv, float* tv, int len, int* which, float* fastLeft, float* slowLeft,
                        float openRatio, float fullRatio, float rangeDb) noexcept
{
    // The ratio path's decisions four at a time, the same comparisons and products per lane: at
    // or above the peak memory, slow near or under -70 dB, open, fully closed; what is left is
    // listed for the logarithms.
    const __m128 lowBound = _mm_set1_ps (3.1626e-4f), zeroBelow = _mm_set1_ps (3.1616e-4f), floorBound = _mm_set1_ps (1.001e-5f);
    const __m128 open = _mm_set1_ps (openRatio), full = _mm_set1_ps (fullRatio), closedDb = _mm_set1_ps (-rangeDb);
    int m = 0;
    int j = 0;
    for (; j + 4 <= len; j += 4)
    {
        const __m128 f = _mm_loadu_ps (fv + j), s = _mm_loadu_ps (sv + j);
        const __m128 above = _mm_cmpnlt_ps (f, s);
        const __m128 low = _mm_cmpngt_ps (s, lowBound);
        const __m128 isOpen = _mm_cmpgt_ps (f, _mm_mul_ps (s, open));
        const __m128 closed = _mm_and_ps (_mm_cmpgt_ps (f, floorBound), _mm_cmplt_ps (f, _mm_mul_ps (s, full)));
        const __m128 inner = _mm_or_ps (_mm_and_ps (low, _mm_cmplt_ps (s, zeroBelow)), _mm_andnot_ps (low, _mm_or_ps (isOpen, closed)));
        const __m128 decided = _mm_or_ps (above, inner);
        const __m128 toClosed = _mm_andnot_ps (_mm_or_ps (_mm_or_ps (above, low), isOpen), closed);
        _mm_storeu_ps (tv + j, _mm_and_ps (toClosed, closedDb));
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
        const float f = fv[j], s = sv[j];
        bool exact = false;
        tv[j] = 0.0f;
        if (f < s)
        {
            if (! (s > 3.1626e-4f))
                exact = ! (s < 3.1616e-4f);
            else if (f > 1.001e-5f && f < s * fullRatio && ! (f > s * openRatio))
                tv[j] = -rangeDb;
            else
                exact = ! (f > s * openRatio);
        }
        which[m] = j;
        fastLeft[m] = f;
        slowLeft[m] = s;
        m += exact ? 1 : 0;
    }
    return m;
}

template <typename Level>
[[gnu::always_inline]] inline void Gate::processRun (float** channels, int numChannels, int n, Level&& level) noexcept
{
    if (n <= 0)
        return;
    // nextGain's choices that depend on the parameters alone, made once for the block; the bounds
    // are a cache of the parameters, so filling it before it is needed changes nothing.
    enum class Path { closed, ratios, exact };
    const Path path = thresholdDb <= 0.0f ? Path::closed : (ratioPathHolds() ? Path::ratios : Path::exact);
    if (path == Path::ratios)
        updateBounds();
    const float threshold = thresholdDb, range = rangeDb, ratioNow = ratio;
    const float openRatio = bounds.openRatio, fullRatio = bounds.fullRatio;
    const float attack = attackCoef, release = releaseCoef;
    const int hold = holdSamples;
    // The fast and the slow envelope in lanes 0 and 1 of one register: they follow the same
    // level, and processLanes does process's operations on each lane.
    __m128 env = _mm_setr_ps (fast.value, slow.value, 0.0f, 0.0f);
    const __m128 envAttack = _mm_setr_ps (fast.attackCoef, slow.attackCoef, 0.0f, 0.0f);
    const __m128 envRelease = _mm_setr_ps (fast.releaseCoef, slow.releaseCoef, 0.0f, 0.0f);
    float smoothed = gainDb;
    int counter = holdCounter;
    LastValue cache = lastGain;

    // Stages over pieces of the block, skewed: the envelopes of the next piece run in one loop
    // with the hold and smoothing of this one (two recurrences side by side overlap their
    // latencies), the targets and the gains' powers between.
    constexpr int pieceLength = 32;
    float fv[pieceLength], sv[pieceLength], tv[pieceLength], gv[pieceLength];
    float logs[2 * pieceLength + 1];
    int which[pieceLength];
    float* const vals = logs;
    float* const dbs = logs + pieceLength;
    int changed = 0;
    float last = 0.0f;

    const auto levels = [&] (int from, int len)
    {
        for (int j = 0; j < len; ++j)
            fv[j] = level (from + j);
    };
    const auto follow = [&] (int j)
    {
        env = EnvFollower::processLanes<3> (env, _mm_set1_ps (fv[j]), envAttack, envRelease);
        fv[j] = _mm_cvtss_f32 (env);
        sv[j] = _mm_cvtss_f32 (_mm_shuffle_ps (env, env, 1));
    };
    // The targets the envelope ratios decide; the rest from their logarithms, taken together.
    const auto targets = [&] (int len)
    {
        int m = 0;
        if (path == Path::closed)
        {
            std::fill (tv, tv + len, -range);
        }
        else if (path == Path::ratios)
        {
            m = ratioTargets (fv, sv, tv, len, which, logs, logs + pieceLength, openRatio, fullRatio, range);
        }
        else
        {
            for (int j = 0; j < len; ++j)
            {
                which[m] = j;
                logs[m] = fv[j];
                logs[pieceLength + m] = sv[j];
                ++m;
            }
        }
        if (m > 0)
        {
            vmath::log10Run (logs, logs, m);
            vmath::log10Run (logs + pieceLength, logs + pieceLength, m);
            for (int q = 0; q < m; ++q)
            {
                const int j = which[q];
                tv[j] = targetFromDb (levelDb (fv[j], logs[q]), levelDb (sv[j], logs[pieceLength + q]), threshold, range, ratioNow);
            }
        }
    };
    // Hold and smoothing (the recurrence) with the cache's comparisons in order (a value equal
    // to the one before it takes the gain before it), then the powers of the new values
    // together. vals[0] is the cached gain, vals[q] the q-th new one; sample j takes
    // vals[which[j]].
    const auto beginSmoothing = [&]
    {
        vals[0] = cache.out;
        changed = 0;
        last = cache.in;
    };
    const auto smooth = [&] (int j)
    {
        float g = tv[j];
        if (g >= -0.01f)
        {
            counter = hold;
        }
        else if (counter > 0)
        {
            --counter;
            g = 0.0f;
        }
        smoothed = g + (smoothed - g) * (g > smoothed ? attack : release);
        dbs[changed + 1] = smoothed;
        changed += ! (smoothed == last) ? 1 : 0;
        which[j] = changed;
        last = smoothed;
    };
    const auto finish = [&] (int from, int len)
    {
        if (changed > 0)
        {
            dbGainRun (dbs + 1, vals + 1, changed);
            cache.in = dbs[changed];
            cache.out = vals[changed];
        }
        for (int j = 0; j < len; ++j)
            gv[j] = vals[which[j]];
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = channels[c] + from;
            for (int j = 0; j < len; ++j)
                x[j] = sanitize (x[j]) * gv[j];
        }
    };

    int len = std::min (pieceLength, n);
    levels (0, len);
    for (int j = 0; j < len; ++j)
        follow (j);
    targets (len);
    for (int from = 0;;)
    {
        const int next = from + len;
        const int nextLen = std::min (pieceLength, n - next);
        beginSmoothing();
        if (nextLen <= 0)
        {
            for (int j = 0; j < len; ++j)
                smooth (j);
            finish (from, len);
            break;
        }
        // The targets of this piece are in tv, so fv and sv take the next piece's envelopes.
        levels (next, nextLen);
        for (int j = 0; j < nextLen; ++j)
        {
            follow (j);
            smooth (j);
        }
        for (int j = nextLen; j < len; ++j)
            smooth (j);
        finish (from, len);
        targets (nextLen);
        from = next;
        len = nextLen;
    }
    alignas (16) float e[4];
    _mm_store_ps (e, env);
    fast.value = e[0];
    slow.value = e[1];
    gainDb = smoothed;
    holdCounter = counter;
    lastGain = cache;
    grMeterDb.store (gainDb, std::memory_order_relaxed);
}

void Gate::processOwn (float** channels, int numChannels, int n) noexcept
{
    processRun (channels, numChannels, n, [channels, numChannels] (int i) { return peakOf (channels, numChannels, i); });
}

__attribute__ ((target ("avx"))) void Gate::processOwnAvx (float** channels, int numChannels, int n) noexcept
{
    processRun (channels, numChannels, n, [channels, numChannels] (int i) { return peakOf (channels, numChannels, i); });
}

void Gate::processOwnAvx512 (float** channels, int numChannels, int n) noexcept
{
    processRun (channels, numChannels, n, [channels, numChannels] (int i) { return peakOf (channels, numChannels, i); });
}

void Gate::processKeyedSse (float** channels, int numChannels, const float* keys, int n) noexcept
{
    processRun (channels, numChannels, n, [keys] (int i) { return keyLevel (keys[i]); });
}

__attribute__ ((target ("avx"))) void Gate::processKeyedAvx (float** channels, int numChannels, const float* keys, int n) noexcept
{
    processRun (channels, numChannels, n, [keys] (int i) { return keyLevel (keys[i]); });
}

void Gate::processKeyedAvx512 (float** channels, int numChannels, const float* keys, int n) noexcept
{
    processRun (channels, numChannels, n, [keys] (int i) { return keyLevel (keys[i]); });
}

void Gate::process (float** channels, int numChannels, int n) noexcept
{
    if (cpu::hasAvx512())
        processOwnAvx512 (channels, numChannels, n);
    else
        cpu::hasAvx() ? processOwnAvx (channels, numChannels, n) : processOwn (channels, numChannels, n);
}

void Gate::processKeyed (float** channels, int numChannels, const float* keys, int n) noexcept
{
    if (cpu::hasAvx512())
        processKeyedAvx512 (channels, numChannels, keys, n);
    else
        cpu::hasAvx() ? processKeyedAvx (channels, numChannels, keys, n) : processKeyedSse (channels, numChannels, keys, n);
}

void Gate::processSample (float** channels, int numChannels, int i) noexcept
{
    const float gain = gainFor (peakOf (channels, numChannels, i));
    for (int c = 0; c < numChannels; ++c)
        channels[c][i] = sanitize (channels[c][i]) * gain;
}

void Gate::processSample (float** channels, int numChannels, int i, float key) noexcept
{
    const float gain = gainFor (keyLevel (key));
    for (int c = 0; c < numChannels; ++c)
        channels[c][i] = sanitize (channels[c][i]) * gain;
}
} // namespace ambrelo
