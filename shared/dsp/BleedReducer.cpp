/*
 * Lowers the band above the crossover while the keyed band is quiet and lets it back up on a hit.
 * A band-pass feeds the larger channel magnitude to two envelopes; their ratio sets a target cut,
 * a smoothed gain follows it, and the output is the low band plus the high band times that gain.
 * The per-sample path and the run share this state, so they can take over from each other between
 * chunks. prepare comes first, and setAmount before the chunk it applies to; at amount zero the
 * signal and the filter states stay as they are.
 */
#include "dsp/BleedReducer.h"

#include "dsp/CpuFeatures.h"
#include "dsp/Sanitize.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ambrelo
{
void BleedReducer::prepare (double sr, int maxBlock, float keyHz)
{
    sampleRate = sr;
    juce::ignoreUnused (maxBlock); // the crossover keeps its state for two channels inline
    crossover.prepare (sr, crossoverHz);
    key.setBandPass (sr, std::min ((float) (0.4 * sr), keyHz), 0.6f);
    fast.setTimes (1.0f, 40.0f, sr);
    slow.setTimes (5.0f, 2000.0f, sr);
    // One-pole coefficients: the gain rises with a 0.5 ms time constant and falls with 45 ms. At
    // 48 kHz that is 24 samples (about 0.959) against 2160 (about 0.9995), so a hit opens the band
    // quickly.
    upCoef = std::exp (-1.0f / (float) (0.0005 * sr));
    downCoef = std::exp (-1.0f / (float) (0.045 * sr));
    reset();
}

void BleedReducer::reset() noexcept
{
    crossover.reset();
    key.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
    gain = 1.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void BleedReducer::setAmount (float bleedPercent) noexcept
{
    amountDb = std::clamp (bleedPercent / 100.0f, 0.0f, 1.0f) * maxCutDb;
}

void BleedReducer::publishMeter() noexcept
{
    // Written as a negated comparison so that NaN counts as off as well.
    if (! (amountDb > 0.0f))
        return;
    grMeterDb.store (lastMeter (gain, [] (float g) { return g > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (g)) : -60.0f; }),
                     std::memory_order_relaxed);
}

void BleedReducer::processSampleUnmetered (float** channels, int numChannels, int i) noexcept
{
    if (! (amountDb > 0.0f))
        return;

    numChannels = std::min (numChannels, 2);
    float k = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        k = std::max (k, std::abs (key.processSample (c, channels[c][i])));
    // The key has read both channels of sample i before splitSample overwrites them, and one gain
    // serves both, so the stereo balance holds.
    followKey (fast.process (k), slow.process (k));
    splitSample (channels, numChannels, i);
}

void BleedReducer::processRun (float* const* channels, int numChannels, int n) noexcept
{
    if (! (amountDb > 0.0f) || numChannels < 1 || n <= 0)
        return;
    // Lanes takes copies of the filter states, so the owner's filters are stale until store() puts
    // them back.
    Lanes lanes (*this, numChannels);
    const bool wide = cpu::hasAvx();
    if (lanes.channels == 2)
        wide ? runLanesAvx<true> (lanes, channels, n) : runLanes<true> (lanes, channels, n);
    else
        wide ? runLanesAvx<false> (lanes, channels, n) : runLanes<false> (lanes, channels, n);
    lanes.store();
    publishMeter();
}

void BleedReducer::targetGains (const float* fs, float* h, int len) noexcept
{
    // targetDb's operations in the same order on every lane (min and max with the bound first
    // keep clamp's results, -0 included), then the cache's comparisons in sample order.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), amount = _mm_set1_ps (amountDb);
    const __m128 silent = _mm_set1_ps (1.0e-6f), from = _mm_set1_ps (0.15f), span = _mm_set1_ps (0.35f);
    const __m128 three = _mm_set1_ps (3.0f), twice = _mm_set1_ps (2.0f), sign = _mm_set1_ps (-0.0f);
    alignas (16) float db[4];
    LastValue cache = lastTarget;
    int j = 0;
    for (; j + 4 <= len; j += 4)
    {
        const __m128 lo = _mm_loadu_ps (fs + 2 * j), hi = _mm_loadu_ps (fs + 2 * j + 4);
        const __m128 f = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)), s = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
        // The division runs on silent lanes too; the mask turns their infinity or NaN into ratio
        // 0, which means full cut.
        __m128 r = _mm_and_ps (_mm_div_ps (f, s), _mm_cmpgt_ps (s, silent));
        r = _mm_min_ps (one, _mm_max_ps (zero, r));
        __m128 open = _mm_div_ps (_mm_sub_ps (r, from), span);
        open = _mm_min_ps (one, _mm_max_ps (zero, open));
        // Smoothstep: a ratio of 0.325 gives open 0.5 and shape 0.5, so with 20 dB the target is
        // -10 dB, a gain of about 0.316.
        const __m128 shape = _mm_mul_ps (_mm_mul_ps (open, open), _mm_sub_ps (three, _mm_mul_ps (twice, open)));
        _mm_store_ps (db, _mm_mul_ps (_mm_xor_ps (_mm_sub_ps (one, shape), sign), amount));
        for (int k = 0; k < 4; ++k)
            h[j + k] = cache (db[k], targetGain);
    }
    for (; j < len; ++j)
        h[j] = cache (targetDb (fs[2 * j], fs[2 * j + 1], amountDb), targetGain);
    lastTarget = cache;
}

template <bool two>
[[gnu::always_inline]] inline void BleedReducer::runPieces (Lanes& lanes, float* const* x, int n) noexcept
{
    // A multiple of four, so a full piece has no scalar tail in targetGains. Two input buffers are
    // needed because the next piece is captured while the current one is still being consumed.
    constexpr int piece = 16;
    alignas (16) float fs[2 * piece], h[piece], inputs[2][2 * piece];
    // Everything the loops carry in locals, so that the recurrences stay in registers. The fast
    // and the slow envelope share a register (lanes 0 and 1), as they share their level.
    Lanes l = lanes;
    __m128 env = _mm_setr_ps (fast.value, slow.value, 0.0f, 0.0f);
    const __m128 attack = _mm_setr_ps (fast.attackCoef, slow.attackCoef, 0.0f, 0.0f);
    const __m128 release = _mm_setr_ps (fast.releaseCoef, slow.releaseCoef, 0.0f, 0.0f);
    const __m128 sign = _mm_set1_ps (-0.0f), floor = _mm_set1_ps (1.0e-30f), top = _mm_set1_ps (std::numeric_limits<float>::max());
    float g = gain;
    const float up = upCoef, down = downCoef;

    // The key and the envelopes, unchecked: keyBad gathers y - y (not +0 once y is no finite
    // number), envOk whether each envelope stayed inside [1e-30, largest float] (a negative
    // value fails too, and a piece that fails is redone by the checked steps).
    __m128 keyBad {}, envOk {}, keyS1 {}, keyS2 {}, envStart {};
    const auto aheadStart = [&]
    {
        keyBad = _mm_setzero_ps();
        envOk = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        keyS1 = l.key.s1;
        keyS2 = l.key.s2;
        envStart = env;
    };
    const auto peakOf = [] (__m128 k)
    {
        // The larger magnitude in lanes 0 and 1 (equal magnitudes are equal values).
        return two ? _mm_max_ps (k, _mm_shuffle_ps (k, k, _MM_SHUFFLE (3, 2, 0, 1))) : _mm_shuffle_ps (k, k, 0);
    };
    const auto ahead = [&] (int i, int j, float* in)
    {
        const __m128 v = _mm_setr_ps (x[0][i], two ? x[1][i] : 0.0f, 0.0f, 0.0f);
        _mm_storel_pi (reinterpret_cast<__m64*> (in + 2 * j), v);
        const __m128 y = IirPairRun<1>::biquad (l.key.b0, l.key.b1, l.key.b2, l.key.a1, l.key.a2, l.key.s1, l.key.s2, v);
        // Infinity minus infinity and NaN both give NaN, whose bits survive the later ORs, so one
        // test per piece suffices.
        keyBad = _mm_or_ps (keyBad, _mm_sub_ps (y, y));
        const __m128 peak = peakOf (_mm_andnot_ps (sign, y));
        const __m128 rises = _mm_cmplt_ps (env, peak);
        const __m128 coef = _mm_or_ps (_mm_and_ps (rises, attack), _mm_andnot_ps (rises, release));
        env = _mm_add_ps (peak, _mm_mul_ps (_mm_sub_ps (env, peak), coef));
        envOk = _mm_and_ps (envOk, _mm_and_ps (_mm_cmpge_ps (env, floor), _mm_cmple_ps (env, top)));
        _mm_storel_pi (reinterpret_cast<__m64*> (fs + 2 * j), env);
    };
    const auto aheadEnd = [&] (int len, const float* in)
    {
        // Just lanes 0 and 1 of envOk count, since the upper two carry no envelope. Long silence
        // that takes an envelope under 1e-30 also leads to the redo.
        if (_mm_movemask_ps (_mm_cmpneq_ps (keyBad, _mm_setzero_ps())) == 0 && (_mm_movemask_ps (envOk) & 3) == 3) [[likely]]
            return;
        l.key.s1 = keyS1;
        l.key.s2 = keyS2;
        env = envStart;
        for (int j = 0; j < len; ++j)
        {
            const __m128 v = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (in + 2 * j)));
            const __m128 peak = peakOf (_mm_andnot_ps (sign, l.key.process (v)));
            env = EnvFollower::processLanes<3> (env, peak, attack, release);
            _mm_storel_pi (reinterpret_cast<__m64*> (fs + 2 * j), env);
        }
    };

    // The gain smoothing and the crossover, unchecked: bandBad gathers y - y of the band sums.
    __m128 bandBad {}, s1 {}, s2 {}, s3 {}, s4 {};
    float gStart = 0.0f;
    const auto followStart = [&]
    {
        bandBad = _mm_setzero_ps();
        s1 = l.s1;
        s2 = l.s2;
        s3 = l.s3;
        s4 = l.s4;
        gStart = g;
    };
    const auto follow = [&] (int i, int j, const float* in)
    {
        const float t = h[j];
        // The same smoothing as followKey: the new value keeps the coefficient's share of the old
        // distance. From 1 towards 0.1 at 48 kHz, the first step gives about 0.9996.
        g = t + (g - t) * (t > g ? up : down);
        const __m128 a = Lanes::sanitizeLanes (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (in + 2 * j))));
        const __m128 y = l.step (a, g);
        bandBad = _mm_or_ps (bandBad, _mm_sub_ps (y, y));
        x[0][i] = _mm_cvtss_f32 (y);
        if constexpr (two)
            x[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
    };
    const auto followEnd = [&] (int at, int len, const float* in)
    {
        if (_mm_movemask_ps (_mm_cmpneq_ps (bandBad, _mm_setzero_ps())) == 0) [[likely]]
            return;
        l.s1 = s1;
        l.s2 = s2;
        l.s3 = s3;
        l.s4 = s4;
        g = gStart;
        // split works in place and the failed pass has overwritten x, so the dry samples go back
        // first.
        for (int j = 0; j < len; ++j)
        {
            x[0][at + j] = in[2 * j];
            if constexpr (two)
                x[1][at + j] = in[2 * j + 1];
        }
        for (int j = 0; j < len; ++j)
        {
            const float t = h[j];
            g = t + (g - t) * (t > g ? up : down);
            l.template split<two> (x, at + j, g);
        }
    };

    float* in = inputs[0];
    float* inNext = inputs[1];
    int len = std::min (piece, n);
    // The first piece has no predecessor to overlap with, so its key runs alone. n is at least 1
    // here, as processRun returns earlier otherwise.
    aheadStart();
    for (int j = 0; j < len; ++j)
        ahead (j, j, in);
    aheadEnd (len, in);
    targetGains (fs, h, len);
    // With n = 40 the pieces are 16, 16 and 8: the second pass pairs 8 steps of both kinds,
    // finishes its other 8 alone, and the third has no key work left.
    for (int at = 0;;)
    {
        const int next = at + len;
        const int nextLen = std::min (piece, n - next);
        followStart();
        if (nextLen <= 0)
        {
            for (int j = 0; j < len; ++j)
                follow (at + j, j, in);
            followEnd (at, len, in);
            break;
        }
        // The key a piece ahead reads samples the crossover has not written yet.
        aheadStart();
        for (int j = 0; j < nextLen; ++j)
        {
            ahead (next + j, j, inNext);
            follow (at + j, j, in);
        }
        for (int j = nextLen; j < len; ++j)
            follow (at + j, j, in);
        // The order matters: h must hold this piece's targets until followEnd is done, and
        // aheadEnd may rewrite fs, which targetGains reads to replace h.
        followEnd (at, len, in);
        aheadEnd (nextLen, inNext);
        targetGains (fs, h, nextLen);
        std::swap (in, inNext);
        at = next;
        len = nextLen;
    }
    // Envelopes and gain go back to the members directly, the filter states to the caller's lanes,
    // whose store() passes them on.
    alignas (16) float e[4];
    _mm_store_ps (e, env);
    fast.value = e[0];
    slow.value = e[1];
    gain = g;
    lanes.key = l.key;
    lanes.s1 = l.s1;
    lanes.s2 = l.s2;
    lanes.s3 = l.s3;
    lanes.s4 = l.s4;
}

template <bool two>
void BleedReducer::runLanes (Lanes& lanes, float* const* x, int n) noexcept
{
    runPieces<two> (lanes, x, n);
}

// May run just where the CPU has AVX, which processRun checks. Forced inlining compiles the shared
// body anew under this target.
template <bool two>
__attribute__ ((target ("avx"))) void BleedReducer::runLanesAvx (Lanes& lanes, float* const* x, int n) noexcept
{
    runPieces<two> (lanes, x, n);
}

void BleedReducer::splitSample (float* const* channels, int numChannels, int i) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float low = 0.0f, high = 0.0f;
        crossover.processSample (c, sanitize (channels[c][i]), low, high);
        const float y = low + high * gain;
        if (std::isfinite (y)) [[likely]]
        {
            channels[c][i] = y;
        }
        else
        {
            // Only a state gone bad gets here (the input is sanitised): start the split clean.
            crossover.reset();
            // The reset clears both channels, so a failure in channel 0 makes channel 1 start this
            // same sample from zero state.
            channels[c][i] = 0.0f;
        }
    }
}
} // namespace ambrelo
