#include "blocks/BodyTone.h"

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
} // namespace ambrelo
