/*
 * Turns a rectified key into per-sample hit velocities, in pieces of up to 128 samples. For each
 * piece the envelopes run first, four recurrences side by side in one SSE register, and runPiece
 * then walks their levels through idle, capture and lock-out. processRun does both halves;
 * runAfterEnvelopes does only the second, for a caller that stepped the lanes itself and must also
 * store them. Capture, lock-out and ring position live in the members between pieces, so pieces
 * must run in key order, and prepare must come first because it sets the window lengths.
 */
#include "dsp/HitDetector.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
namespace
{
// Sizes the stack buffers below. As a multiple of four, it leaves the scalar tails of the envelope
// loop to the last, short piece of a run.
constexpr int runPieceLength = 128;

/** Four EnvFollower::process recurrences on the same keys, one per lane of lanes (HitDetector::
    EnvelopeLanes::step): lane[l][i] is lane l's value after key i. */
void runEnvelopes (HitDetector::EnvelopeLanes& lanes, const float* key, float* const* lane, int m) noexcept
{
    int i = 0;
    // The four steps must happen in key order, since each starts from the value the previous one
    // left in lanes; separate declarators are evaluated left to right, which guarantees it.
    for (; i + 4 <= m; i += 4)
    {
        // Four samples' lanes turned into four lanes' samples.
        __m128 r0 = lanes.step (key[i]), r1 = lanes.step (key[i + 1]), r2 = lanes.step (key[i + 2]), r3 = lanes.step (key[i + 3]);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (lane[0] + i, r0);
        _mm_storeu_ps (lane[1] + i, r1);
        _mm_storeu_ps (lane[2] + i, r2);
        _mm_storeu_ps (lane[3] + i, r3);
    }
    for (; i < m; ++i)
    {
        alignas (16) float r[4];
        _mm_store_ps (r, lanes.step (key[i]));
        for (int l = 0; l < 4; ++l)
            lane[l][i] = r[l];
    }
}

/** The first i in from..m whose key starts a plain-mode onset (f > medium * ratio and f >
    bottom, the scalar comparisons four at a time); m when there is none. */
int firstOnset (const float* f, const float* med, float ratio, float bottom, int from, int m) noexcept
{
    const __m128 r = _mm_set1_ps (ratio), b = _mm_set1_ps (bottom);
    int i = from;
    for (; i + 4 <= m; i += 4)
    {
        const __m128 x = _mm_loadu_ps (f + i);
        // Bit k of the mask is set when key i + k passes both tests, so the lowest set bit is the
        // earliest onset: a mask of 0b0100 returns i + 2.
        const int hit = _mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (x, _mm_mul_ps (_mm_loadu_ps (med + i), r)), _mm_cmpgt_ps (x, b)));
        if (hit != 0)
            return i + std::countr_zero ((unsigned) hit);
    }
    for (; i < m; ++i)
        if (f[i] > med[i] * ratio && f[i] > bottom)
            return i;
    return m;
}
} // namespace

void HitDetector::prepare (double sr, float captureMs, float lockoutMs) noexcept
{
    fast.setTimes (0.3f, 30.0f, sr);
    medium.setTimes (25.0f, 140.0f, sr);
    slow.setTimes (3.0f, 2500.0f, sr);
    blastFast.setTimes (0.3f, 30.0f, sr);
    blastSlow.setTimes (3.0f, 2500.0f, sr);
    // At least 1, because runPiece tests the countdown after decrementing it: a start at 0 would
    // step to -1 and the capture would never end. A lock-out of 0 is fine, as it is tested before
    // its decrement.
    captureSamples = std::max (1, juce::roundToInt (captureMs * 0.001 * sr));
    lockoutSamples = std::max (0, juce::roundToInt (lockoutMs * 0.001 * sr));
    // 4 ms back in the ring: 192 samples at 48 kHz, while the 768 of 192 kHz is cut to 511, the
    // oldest distance the ring can tell apart.
    historyOffset = std::clamp (juce::roundToInt (0.004 * sr), 1, ringSize - 1);
    blastMinGap = juce::roundToInt (0.02 * sr);
    blastWindow = juce::roundToInt (0.012 * sr);
    reset();
}

void HitDetector::reset() noexcept
{
    for (auto* e : { &fast, &medium, &slow, &blastFast, &blastSlow })
        e->value = 0.0f;
    capturePeak = 0.0f;
    level = 0.0f;
    lockout = 0;
    capture = 0;
    blastLevel = 0.0f;
    history.fill (0.0f);
    blastHistory.fill (0.0f);
    writeIndex = 0;
    // The largest age means no recent blast peak; 0 would count as one just seen and could open
    // the lock-out.
    blastAge = maxAge;
}

void HitDetector::takeBlastState (const HitDetector& leader) noexcept
{
    blastFast.value = leader.blastFast.value;
    blastSlow.value = leader.blastSlow.value;
    blastLevel = leader.blastLevel;
    // Slots are addressed by writeIndex, which is not copied, so the history lines up only while
    // both detectors have advanced equally since their resets.
    blastHistory = leader.blastHistory;
    blastAge = leader.blastAge;
}

template <bool historyOnset>
void HitDetector::runPiece (const float* f, const float* med, const float* slowLevel, int m, float* velocity, float* peakOut) noexcept
{
    // process() with the state in locals; the blast side has no key here, so its verdict
    // stands for the whole run.
    const bool blastFree = blastMode && blastAge < blastWindow;
    const float ratio = historyOnset ? historyRatio : onsetRatio, bottom = floor;
    const int offset = historyOffset, lockoutLength = lockoutSamples, minGap = blastMinGap;
    int w = writeIndex, lock = lockout, left = capture;
    float peak = capturePeak;
    float* const ring = history.data();
    int i = 0;
    while (i < m)
    {
        if constexpr (! historyOnset)
        {
            // The plain onset reads no history: the ring is filled after the piece, and the
            // stretches where nothing can start are passed over as process() passes them,
            // every sample -1 with the peak unchanged.
            if (left == 0)
            {
                // Left at i, this means nothing can be skipped and the sample takes the full path
                // below. That covers a lock-out the blast side may break, and an onset at i
                // itself.
                int until = i;
                if (lock > 0 && ! blastFree)
                {
                    // A lock-out longer than the piece carries over: with lock 5 and 3 samples
                    // left, three are skipped and 2 remain for the next piece.
                    until = i + std::min (lock, m - i); // no capture may start in the lock-out
                    lock -= until - i;
                }
                else if (lock == 0)
                {
                    until = firstOnset (f, med, ratio, bottom, i, m);
                }
                if (until > i)
                {
                    std::fill (velocity + i, velocity + until, -1.0f);
                    std::fill (peakOut + i, peakOut + until, peak);
                    i = until;
                    continue;
                }
            }
        }
        const float x = f[i];
        bool onset;
        if constexpr (historyOnset)
        {
            // Read before the write below. The mask wraps negative indices because ringSize is a
            // power of two: w = 10 and offset 192 give slot 330.
            const float past = ring[(w - offset) & (ringSize - 1)];
            ring[w] = x;
            w = (w + 1) & (ringSize - 1);
            onset = x > past * ratio && x > bottom && x > slowLevel[i] * 0.12f;
        }
        else
        {
            onset = x > med[i] * ratio && x > bottom;
        }
        velocity[i] = -1.0f;

        bool free = true;
        if (lock > 0)
        {
            // Tested before the decrement, so the first locked sample counts as 0 elapsed. The
            // last one is still locked although lock then reaches 0.
            free = blastFree && (lockoutLength - lock >= minGap);
            --lock;
        }
        if (left == 0)
        {
            if (! (onset && free))
            {
                peakOut[i++] = peak;
                continue;
            }
            // A blast may have cut the lock-out short, so its remainder is dropped; lock and left
            // are never both above 0.
            lock = 0;
            left = captureSamples;
            peak = x;
        }
        peak = std::max (peak, x);
        peakOut[i] = peak;
        // The onset sample counts too: with captureSamples 3, an onset at i reports at i + 2.
        if (--left == 0)
        {
            lock = lockoutLength;
            // Measured against the slow level here, not at the onset. With the default offset and
            // scale, a peak of 0.55 times that level gives t = 0.5 and a velocity of 0.5.
            velocity[i] = velocityFor (peak, slowLevel[i]);
        }
        ++i;
    }
    if constexpr (! historyOnset)
    {
        // Copies up to the ring's end, then wraps: from w = 450, 128 values go in as 62 and 66,
        // leaving w at 66.
        for (int done = 0; done < m;)
        {
            const int k = std::min (m - done, ringSize - w);
            std::copy (f + done, f + done + k, ring + w);
            done += k;
            w = (w + k) & (ringSize - 1);
        }
    }
    writeIndex = w;
    lockout = lock;
    capture = left;
    capturePeak = peak;
}

void HitDetector::EnvelopeLanes::store (HitDetector& d) const noexcept
{
    alignas (16) float last[4];
    _mm_store_ps (last, value);
    d.fast.value = last[0];
    // In history mode the medium envelope rests, as process() leaves it.
    if (! d.historyMode)
        d.medium.value = last[1];
    d.slow.value = last[2];
    // process keeps level equal to the slow envelope, so both take lane 2. Lane 3 is not stored
    // here, as it belongs to no envelope of d.
    d.level = last[2];
}

void HitDetector::runAfterEnvelopes (const float* fastLevel, const float* mediumLevel, const float* slowLevel, int n,
                                     float* velocity, float* peak) noexcept
{
    float sparePeak[runPieceLength];
    for (int start = 0; start < n; start += runPieceLength)
    {
        const int m = std::min (runPieceLength, n - start);
        float* const peakOut = peak != nullptr ? peak + start : sparePeak;
        if (historyMode)
            runPiece<true> (fastLevel + start, mediumLevel + start, slowLevel + start, m, velocity + start, peakOut);
        else
            runPiece<false> (fastLevel + start, mediumLevel + start, slowLevel + start, m, velocity + start, peakOut);
    }
}

void HitDetector::processRun (const float* key, int n, const RunOutputs& out) noexcept
{
    if (n <= 0)
        return;
    // Without a companion the spare lane has zero coefficients and simply follows the key.
    EnvelopeLanes lanes (*this);
    if (out.companion != nullptr)
    {
        // The owner's envelope in the spare lane.
        lanes.value = _mm_setr_ps (fast.value, medium.value, slow.value, out.companion->value);
        lanes.attack = _mm_setr_ps (fast.attackCoef, medium.attackCoef, slow.attackCoef, out.companion->attackCoef);
        lanes.release = _mm_setr_ps (fast.releaseCoef, medium.releaseCoef, slow.releaseCoef, out.companion->releaseCoef);
    }
    float fastLevel[runPieceLength], mediumLevel[runPieceLength];
    float spareLevel[runPieceLength], sparePeak[runPieceLength], spareCompanion[runPieceLength];
    for (int start = 0; start < n; start += runPieceLength)
    {
        const int m = std::min (runPieceLength, n - start);
        // runPiece needs the slow level and a place for the peaks even when the caller wants
        // neither, so scratch buffers stand in and are overwritten by each piece.
        float* const levelOut = out.level != nullptr ? out.level + start : spareLevel;
        float* const peakOut = out.peak != nullptr ? out.peak + start : sparePeak;
        float* const companionOut = out.companionValue != nullptr ? out.companionValue + start : spareCompanion;
        float* const lane[4] = { fastLevel, mediumLevel, levelOut, companionOut };
        runEnvelopes (lanes, key + start, lane, m);
        if (historyMode)
            runPiece<true> (fastLevel, mediumLevel, levelOut, m, out.velocity + start, peakOut);
        else
            runPiece<false> (fastLevel, mediumLevel, levelOut, m, out.velocity + start, peakOut);
    }
    lanes.store (*this);
    // Lane 3 is moved to the lowest position, the one _mm_cvtss_f32 reads.
    if (out.companion != nullptr)
        out.companion->value = _mm_cvtss_f32 (_mm_shuffle_ps (lanes.value, lanes.value, _MM_SHUFFLE (3, 3, 3, 3)));
}
} // namespace ambrelo
