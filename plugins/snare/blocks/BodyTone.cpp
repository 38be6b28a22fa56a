#include "blocks/BodyTone.h"

#include <algorithm>

namespace ambrelo
{
void BodyTone::prepare (double fs) noexcept
{
    sampleRate = fs;
    detector.onsetRatio = 2.2f;
    detector.velocityOffset = 0.4f;
    detector.velocityScale = 0.38f;
    detector.prepare (fs, 3.0f, 30.0f);
    decayFactor = (float) std::exp (-1.0 / (0.032 * fs));
    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (0.0007 * fs)));
    reset();
}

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
    double p1 = phase1, p2 = phase2, s1 = sin1, c1 = cos1, s2 = sin2, c2 = cos2;
    float lev = level, env = envelope, amp = amplitude;
    const double st1 = step1, st2 = step2, rc1 = rotCos1, rs1 = rotSin1, rc2 = rotCos2, rs2 = rotSin2;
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
            tone[i] = -0.0f;
            const float v = hit[i];
            if (v > 0.0f)
            {
                env = 1.0f;
                lev = 0.0f;
                p1 = p2 = 0.0;
                s1 = s2 = 0.0;
                c1 = c2 = 1.0;
                amp = std::clamp (peak[i], 0.0f, 1.5f) * v;
            }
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
            const float mix = (float) (0.72 * s1 + 0.28 * s2);
            tone[i] = mix * lev * amp * toneGain;
            p1 += st1;
            p2 += st2;
            rotate (s1, c1, rc1, rs1);
            rotate (s2, c2, rc2, rs2);
            if (p1 > twoPi)
            {
                p1 -= twoPi;
                s1 = std::sin (p1);
                c1 = std::cos (p1);
            }
            if (p2 > twoPi)
            {
                p2 -= twoPi;
                s2 = std::sin (p2);
                c2 = std::cos (p2);
            }
        }
        for (int c = 0; c < chans; ++c)
            for (int i = 0; i < m; ++i)
                channels[c][start + i] += tone[i];
    }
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
