#pragma once

#include "dsp/EnvFollower.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
/** Onset detector on a rectified key: reports each hit once, a fixed capture time after its
    onset, with a velocity in 0..1 measured against the long-memory level. In blast mode a fresh
    high-frequency peak of the blast key may break the lock-out 20 ms into it. */
struct HitDetector
{
    static constexpr int ringSize = 512;
    static constexpr int maxAge = 1 << 30;

    EnvFollower fast;   // 0.3 ms / 30 ms
    EnvFollower medium; // 25 ms / 140 ms; runs only outside history mode
    EnvFollower slow;   // 3 ms / 2500 ms
    float onsetRatio = 2.0f;
    float floor = 0.004f;
    float velocityOffset = 0.35f;
    float velocityScale = 0.4f;
    float capturePeak = 0.0f;
    float level = 0.0f;
    int lockout = 0;
    int lockoutSamples = 0;
    int capture = 0;
    int captureSamples = 0;
    bool blastMode = false;
    int blastMinGap = 0;
    int blastAge = maxAge;
    int blastWindow = 0;
    EnvFollower blastFast; // 0.3 ms / 30 ms
    EnvFollower blastSlow; // 3 ms / 2500 ms
    float blastLevel = 0.0f;
    std::array<float, ringSize> blastHistory {};
    bool historyMode = false;
    float historyRatio = 2.0f;
    std::array<float, ringSize> history {};
    int writeIndex = 0;
    int historyOffset = 192;

    /** Sets the envelope times and window lengths for the rate, then resets. historyMode and
        blastMode are the owner's to set (historyMode before this call: it decides whether the
        medium envelope runs, so a later switch starts that envelope from wherever it rests). */
    void prepare (double sampleRate, float captureMs, float lockoutMs) noexcept;
    void reset() noexcept;

    /** One sample; -1 when no hit completes here, else the hit's velocity. A blastKey below 0
        means no blast key for this sample. */
    float process (float key, float blastKey) noexcept; // inline below: several run per sample

    /** process for a detector in step with leader on the blast side (the same blast key samples,
        envelope times and blastMode since both were reset, and leader has just run this sample):
        it takes leader's blast verdict instead of running its own blast envelopes. The rest of
        its blast state goes stale until takeBlastState. */
    float processFollowing (float key, const HitDetector& leader) noexcept
    {
        blastAge = leader.blastAge;
        return process (key, -1.0f);
    }

    /** Takes leader's blast envelopes and history, as running them itself would have left them. */
    void takeBlastState (const HitDetector& leader) noexcept;

    /** Where processRun puts what it works out; every pointer but velocity may be null. */
    struct RunOutputs
    {
        float* velocity;                 // process's result for each key
        float* level = nullptr;          // the slow level after each key
        float* peak = nullptr;           // capturePeak after each key
        EnvFollower* companion = nullptr; // an envelope of the owner's run on the same keys
        float* companionValue = nullptr; // its value after each key
    };

    /** process (key[i], -1) for i in 0..n, the output and state bit for bit those of the
        per-sample calls (a companion's too, as if its owner had called companion->process
        (key[i]) each sample). The envelopes run in the lanes of one SSE register, the rest with
        the state in locals. */
    void processRun (const float* key, int n, const RunOutputs& out) noexcept;

    /** processRun's envelopes (fast, medium, slow and a spare lane) in the lanes of one register,
        stepped by an owner that runs other recursions in the same loop: step gives each lane's
        value after the key, the scalar arithmetic of EnvFollower::process in its order. */
    struct EnvelopeLanes
    {
        __m128 value, attack, release;

        explicit EnvelopeLanes (const HitDetector& d) noexcept
            : value (_mm_setr_ps (d.fast.value, d.medium.value, d.slow.value, 0.0f)),
              attack (_mm_setr_ps (d.fast.attackCoef, d.medium.attackCoef, d.slow.attackCoef, 0.0f)),
              release (_mm_setr_ps (d.fast.releaseCoef, d.medium.releaseCoef, d.slow.releaseCoef, 0.0f))
        {
        }

        [[gnu::always_inline]] __m128 step (float key) noexcept
        {
            constexpr std::uint32_t low = std::bit_cast<std::uint32_t> (1.0e-30f);
            constexpr std::uint32_t high = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
            const __m128 x = _mm_set1_ps (key);
            const __m128 up = _mm_cmpgt_ps (x, value);
            const __m128 coef = _mm_or_ps (_mm_and_ps (up, attack), _mm_andnot_ps (up, release));
            __m128 e = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (value, x), coef));
            // The guard against denormals and non-finite values: the same unsigned comparison
            // of the magnitude's bits (biased to a signed one) as the scalar form.
            const __m128i offset = _mm_sub_epi32 (_mm_and_si128 (_mm_castps_si128 (e), _mm_set1_epi32 (0x7fffffff)),
                                                  _mm_set1_epi32 ((int) low));
            const __m128i bad = _mm_cmpgt_epi32 (_mm_xor_si128 (offset, _mm_set1_epi32 (INT_MIN)),
                                                 _mm_set1_epi32 ((int) ((high - low) ^ 0x80000000u)));
            // As in the scalar form a branch, not a select: the recurrence does not wait on it.
            if (_mm_movemask_epi8 (bad) != 0) [[unlikely]]
                e = _mm_andnot_ps (_mm_castsi128_ps (bad), e);
            value = e;
            return e;
        }

        /** The envelopes' values back into d, as processRun leaves them. */
        void store (HitDetector& d) const noexcept;
    };

    /** The rest of processRun after its envelopes: velocity[i] and peak[i] (peak may be null) for
        keys whose envelopes gave fastLevel[i], mediumLevel[i] and slowLevel[i] (EnvelopeLanes::step's
        lanes 0, 1, 2), the output and state bit for bit processRun's on those keys once the lanes'
        values are stored. */
    void runAfterEnvelopes (const float* fastLevel, const float* mediumLevel, const float* slowLevel, int n, float* velocity,
                            float* peak) noexcept;

private:
    /** The velocity of a hit whose capture peaked at peak, against the slow level. */
    float velocityFor (float peak, float slowLevel) const noexcept
    {
        float r = slowLevel > 1.0e-6f ? peak / slowLevel : 0.0f;
        r = std::min (std::max (r, 0.0f), 1.0f);
        const float t = std::clamp ((r - velocityOffset) / velocityScale, 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    }

    template <bool historyOnset>
    void runPiece (const float* f, const float* med, const float* slowLevel, int m, float* velocity, float* peakOut) noexcept;
};

inline float HitDetector::process (float key, float blastKey) noexcept
{
    const float f = fast.process (key);
    // Only the plain onset test reads the medium envelope; in history mode it rests at 0.
    if (! historyMode)
        medium.process (key);
    level = slow.process (key);

    const int pastIndex = (writeIndex - historyOffset) & (ringSize - 1);
    const float past = history[(size_t) pastIndex];
    history[(size_t) writeIndex] = f;

    if (blastMode && blastKey >= 0.0f)
    {
        const float bf = blastFast.process (blastKey);
        blastLevel = blastSlow.process (blastKey);
        const float pastBlast = blastHistory[(size_t) pastIndex];
        blastHistory[(size_t) writeIndex] = bf;
        if (bf > pastBlast * historyRatio && bf > floor * 0.25f && bf > blastLevel * 0.25f)
            blastAge = 0;
        else if (blastAge < maxAge)
            ++blastAge;
    }

    writeIndex = (writeIndex + 1) & (ringSize - 1);

    const bool onset = historyMode ? (f > past * historyRatio && f > floor && f > level * 0.12f)
                                   : (f > medium.value * onsetRatio && f > floor);

    bool free = true;
    if (lockout > 0)
    {
        free = blastMode && (lockoutSamples - lockout >= blastMinGap) && blastAge < blastWindow;
        --lockout;
    }

    if (capture == 0)
    {
        if (! (onset && free))
            return -1.0f;
        lockout = 0;
        capture = captureSamples;
        capturePeak = f;
    }

    capturePeak = std::max (capturePeak, f);
    if (--capture > 0)
        return -1.0f;

    lockout = lockoutSamples;
    return velocityFor (capturePeak, level);
}
} // namespace ambrelo
