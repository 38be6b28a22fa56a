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
constexpr int runPieceLength = 128;

/** Four EnvFollower::process recurrences on the same keys, one per lane of v (attack and
    release coefficients in att and rel): each lane the scalar arithmetic in its order, its guard
    against denormals and non-finite values the same unsigned comparison of the magnitude's bits
    (biased to a signed one). lanes[i] holds the four values after key i. */
void runEnvelopes (__m128& v, __m128 att, __m128 rel, const float* key, float (*lanes)[4], int m) noexcept
{
    constexpr std::uint32_t low = std::bit_cast<std::uint32_t> (1.0e-30f);
    constexpr std::uint32_t high = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
    const __m128i magnitude = _mm_set1_epi32 (0x7fffffff);
    const __m128i lowBits = _mm_set1_epi32 ((int) low);
    const __m128i bias = _mm_set1_epi32 (INT_MIN);
    const __m128i span = _mm_set1_epi32 ((int) ((high - low) ^ 0x80000000u));
    __m128 e = v;
    for (int i = 0; i < m; ++i)
    {
        const __m128 x = _mm_set1_ps (key[i]);
        const __m128 up = _mm_cmpgt_ps (x, e);
        const __m128 coef = _mm_or_ps (_mm_and_ps (up, att), _mm_andnot_ps (up, rel));
        e = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (e, x), coef));
        const __m128i offset = _mm_sub_epi32 (_mm_and_si128 (_mm_castps_si128 (e), magnitude), lowBits);
        const __m128i bad = _mm_cmpgt_epi32 (_mm_xor_si128 (offset, bias), span);
        // As in the scalar form a branch, not a select: the recurrence does not wait on it.
        if (_mm_movemask_epi8 (bad) != 0) [[unlikely]]
            e = _mm_andnot_ps (_mm_castsi128_ps (bad), e);
        _mm_storeu_ps (lanes[i], e);
    }
    v = e;
}
} // namespace

void HitDetector::prepare (double sr, float captureMs, float lockoutMs) noexcept
{
    fast.setTimes (0.3f, 30.0f, sr);
    medium.setTimes (25.0f, 140.0f, sr);
    slow.setTimes (3.0f, 2500.0f, sr);
    blastFast.setTimes (0.3f, 30.0f, sr);
    blastSlow.setTimes (3.0f, 2500.0f, sr);
    captureSamples = std::max (1, juce::roundToInt (captureMs * 0.001 * sr));
    lockoutSamples = std::max (0, juce::roundToInt (lockoutMs * 0.001 * sr));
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
    blastAge = maxAge;
}

void HitDetector::takeBlastState (const HitDetector& leader) noexcept
{
    blastFast.value = leader.blastFast.value;
    blastSlow.value = leader.blastSlow.value;
    blastLevel = leader.blastLevel;
    blastHistory = leader.blastHistory;
    blastAge = leader.blastAge;
}

template <bool historyOnset>
void HitDetector::runPiece (const float (*lanes)[4], int m, float* velocity, float* levelOut, float* peakOut) noexcept
{
    // process() with the state in locals; the blast side has no key here, so its verdict
    // stands for the whole run.
    const bool blastFree = blastMode && blastAge < blastWindow;
    const float ratio = historyOnset ? historyRatio : onsetRatio, bottom = floor;
    const int offset = historyOffset, lockoutLength = lockoutSamples, minGap = blastMinGap;
    int w = writeIndex, lock = lockout, left = capture;
    float peak = capturePeak;
    float* const ring = history.data();
    for (int i = 0; i < m; ++i)
    {
        const float f = lanes[i][0];
        const float slowLevel = lanes[i][2];
        const float past = ring[(w - offset) & (ringSize - 1)];
        ring[w] = f;
        w = (w + 1) & (ringSize - 1);
        const bool onset = historyOnset ? (f > past * ratio && f > bottom && f > slowLevel * 0.12f)
                                   : (f > lanes[i][1] * ratio && f > bottom);
        levelOut[i] = slowLevel;
        velocity[i] = -1.0f;

        bool free = true;
        if (lock > 0)
        {
            free = blastFree && (lockoutLength - lock >= minGap);
            --lock;
        }
        if (left == 0)
        {
            if (! (onset && free))
            {
                peakOut[i] = peak;
                continue;
            }
            lock = 0;
            left = captureSamples;
            peak = f;
        }
        peak = std::max (peak, f);
        peakOut[i] = peak;
        if (--left > 0)
            continue;
        lock = lockoutLength;
        velocity[i] = velocityFor (peak, slowLevel);
    }
    writeIndex = w;
    lockout = lock;
    capture = left;
    capturePeak = peak;
}

void HitDetector::processRun (const float* key, int n, const RunOutputs& out) noexcept
{
    if (n <= 0)
        return;
    EnvFollower idle; // a spare lane when there is no companion
    EnvFollower& other = out.companion != nullptr ? *out.companion : idle;
    __m128 v = _mm_setr_ps (fast.value, medium.value, slow.value, other.value);
    const __m128 att = _mm_setr_ps (fast.attackCoef, medium.attackCoef, slow.attackCoef, other.attackCoef);
    const __m128 rel = _mm_setr_ps (fast.releaseCoef, medium.releaseCoef, slow.releaseCoef, other.releaseCoef);
    alignas (16) float lanes[runPieceLength][4];
    float spareLevel[runPieceLength], sparePeak[runPieceLength];
    for (int start = 0; start < n; start += runPieceLength)
    {
        const int m = std::min (runPieceLength, n - start);
        runEnvelopes (v, att, rel, key + start, lanes, m);
        float* const levelOut = out.level != nullptr ? out.level + start : spareLevel;
        float* const peakOut = out.peak != nullptr ? out.peak + start : sparePeak;
        if (historyMode)
            runPiece<true> (lanes, m, out.velocity + start, levelOut, peakOut);
        else
            runPiece<false> (lanes, m, out.velocity + start, levelOut, peakOut);
        if (out.companionValue != nullptr)
            for (int i = 0; i < m; ++i)
                out.companionValue[start + i] = lanes[i][3];
    }
    alignas (16) float last[4];
    _mm_store_ps (last, v);
    fast.value = last[0];
    // In history mode the medium envelope rests, as process() leaves it.
    if (! historyMode)
        medium.value = last[1];
    slow.value = last[2];
    level = last[2];
    other.value = last[3];
}
} // namespace ambrelo
