/*
 * Mixes a short pitched tone into the drum each time the detector reports a hit. Keys are taken
 * from the incoming samples, the detector turns them into hit velocities and peaks, and those
 * restart two sine oscillators whose sum is shaped by a smoothed decaying envelope. Tone state
 * carries over between calls, so block boundaries do not interrupt a ringing tone. The sample rate
 * must be set by prepare before setTone, which derives its steps from it.
 */
#include "blocks/BodyTone.h"

#include <algorithm>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
void BodyTone::prepare (double fs) noexcept
{
    sampleRate = fs;
    detector.onsetRatio = 2.2f;
    detector.velocityOffset = 0.4f;
    detector.velocityScale = 0.38f;
    detector.prepare (fs, 3.0f, 30.0f);
    // Per-sample factors from time constants: at 48 kHz the 32 ms decay spans 1536 samples, giving
    // about 0.99935, and the 0.7 ms rise spans 33.6 samples, giving about 0.0293.
    decayFactor = (float) std::exp (-1.0 / (0.032 * fs));
    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (0.0007 * fs)));
    reset();
}

// Clears the running state only; pitch steps, rotations and tone level stay as setTone left them.
// The cosines must be 1 to match phase 0, or the rotation would never leave zero.
void BodyTone::reset() noexcept
{
    detector.reset();
    phase1 = phase2 = 0.0;
    sin1 = sin2 = 0.0;
    cos1 = cos2 = 1.0;
    amplitude = 0.0f;
    level = 0.0f;
    envelope = 0.0f;
}

void BodyTone::setTone (float bodyHz, float bodyGainDb) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // The upper limit keeps the second sine at or below 0.296 of the sample rate, under Nyquist,
    // and both steps below one turn, so one subtraction is enough at a wrap.
    const double w = twoPi * std::clamp ((double) bodyHz, 60.0, 0.2 * sampleRate);
    step1 = w / sampleRate;
    step2 = 1.48 * w / sampleRate;
    rotCos1 = std::cos (step1);
    rotSin1 = std::sin (step1);
    rotCos2 = std::cos (step2);
    rotSin2 = std::sin (step2);
    // 0.16 at 0 dB of body gain up to 0.4 at 15 dB.
    toneLevel = (0.6f * std::clamp (bodyGainDb / 15.0f, 0.0f, 1.0f) + 0.4f) * 0.4f;
}

void BodyTone::processRun (float* const* channels, int numChannels, int n) noexcept
{
    const int chans = std::min (numChannels, 2);
    if (chans < 1)
        return;
    constexpr double twoPi = 6.283185307179586;
    constexpr int piece = 256;
    float key[piece], tone[piece], hit[piece], peak[piece];
    // The two sines side by side in the lanes of SSE2 registers (phases, sines, cosines, steps
    // and rotations): each lane the scalar double arithmetic in its order.
    __m128d p = _mm_setr_pd (phase1, phase2), sn = _mm_setr_pd (sin1, sin2), cs = _mm_setr_pd (cos1, cos2);
    float lev = level, env = envelope, amp = amplitude;
    const __m128d st = _mm_setr_pd (step1, step2), rc = _mm_setr_pd (rotCos1, rotCos2), rs = _mm_setr_pd (rotSin1, rotSin2);
    const __m128d weights = _mm_setr_pd (0.72, 0.28), period = _mm_set1_pd (twoPi);
    const float decay = decayFactor, rise = riseCoefficient, toneGain = toneLevel;
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        // A channel at a time (the same maxima in the same order): each loop runs in vectors.
        for (int i = 0; i < m; ++i)
            key[i] = std::max (0.0f, std::abs (sanitize (channels[0][start + i])));
        if (chans == 2)
            for (int i = 0; i < m; ++i)
                key[i] = std::max (key[i], std::abs (sanitize (channels[1][start + i])));
        // The detector over the piece first: it reads nothing of the tone.
        detector.processRun (key, m, { .velocity = hit, .peak = peak });
        for (int i = 0; i < m; ++i)
        {
            // Negative zero because adding positive zero would turn a -0 sample into +0.
            tone[i] = -0.0f;
            const float v = hit[i];
            if (v > 0.0f)
            {
                env = 1.0f;
                lev = 0.0f;
                p = _mm_setzero_pd();
                sn = _mm_setzero_pd();
                cs = _mm_set1_pd (1.0);
                // A peak of 2.0 with velocity 0.8 gives 1.5 * 0.8 = 1.2.
                amp = std::clamp (peak[i], 0.0f, 1.5f) * v;
            }
            // Taken before the decay, so the hit's own sample still sees the full 1.0.
            const float e = env;
            env *= decay;
            if (env < 1.0e-30f)
                env = 0.0f;
            lev += (e - lev) * rise;
            if (lev < 0.00001f)
            {
                if (lev < 1.0e-30f)
                    lev = 0.0f;
                continue;
            }
            const __m128d w = _mm_mul_pd (weights, sn);
            const float mix = (float) (_mm_cvtsd_f64 (w) + _mm_cvtsd_f64 (_mm_unpackhi_pd (w, w)));
            tone[i] = mix * lev * amp * toneGain;
            p = _mm_add_pd (p, st);
            // The new sine is held aside because the cosine update still needs the old one.
            const __m128d turned = _mm_add_pd (_mm_mul_pd (sn, rc), _mm_mul_pd (cs, rs));
            cs = _mm_sub_pd (_mm_mul_pd (cs, rc), _mm_mul_pd (sn, rs));
            sn = turned;
            // Entered when either lane passes a full turn; the other lane is reloaded unchanged.
            if (_mm_movemask_pd (_mm_cmpgt_pd (p, period)) != 0) [[unlikely]]
            {
                alignas (16) double ph[2], si[2], co[2];
                _mm_store_pd (ph, p);
                _mm_store_pd (si, sn);
                _mm_store_pd (co, cs);
                for (int l = 0; l < 2; ++l)
                    if (ph[l] > twoPi)
                    {
                        ph[l] -= twoPi;
                        si[l] = std::sin (ph[l]);
                        co[l] = std::cos (ph[l]);
                    }
                p = _mm_load_pd (ph);
                sn = _mm_load_pd (si);
                cs = _mm_load_pd (co);
            }
        }
        for (int c = 0; c < chans; ++c)
            for (int i = 0; i < m; ++i)
                channels[c][start + i] += tone[i];
    }
    alignas (16) double last[3][2];
    _mm_store_pd (last[0], p);
    _mm_store_pd (last[1], sn);
    _mm_store_pd (last[2], cs);
    const double p1 = last[0][0], p2 = last[0][1], s1 = last[1][0], s2 = last[1][1], c1 = last[2][0], c2 = last[2][1];
    phase1 = p1;
    phase2 = p2;
    sin1 = s1;
    cos1 = c1;
    sin2 = s2;
    cos2 = c2;
    level = lev;
    envelope = env;
    amplitude = amp;
}
} // namespace ambrelo
