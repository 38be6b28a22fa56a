/*
 * Prepares and clears the state that the per-sample breath code runs on. The rise, decay and hold
 * values depend on the rate, so prepare must run again when it changes; it ends with a reset,
 * while the amount survives both.
 */
#include "blocks/SnareSighLayer.h"

namespace ambrelo
{
void SnareSighLayer::prepare (double fs, double highHz, double lowHz) noexcept
{
    sampleRate = fs;
    highPass.setHighPass (fs, (float) std::min (0.35 * fs, highHz), 0.7071f);
    lowPass.setLowPass (fs, (float) std::min (0.4 * fs, lowHz), 0.7071f);
    keyFilter.setBandPass (fs, 160.0f, 0.6f);

    detector.onsetRatio = 2.2f;
    detector.floor = 0.002f;
    detector.velocityOffset = 0.4f;
    detector.velocityScale = 0.38f;
    detector.prepare (fs, 4.0f, 60.0f);

    keyEnvelope.setTimes (1.0f, 60.0f, fs);
    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (0.035 * fs)));
    decayFactor = (float) std::exp (-1.0 / (0.28 * fs));
    // At 48 kHz this is 1200 samples.
    holdSamples = juce::roundToInt (0.025 * fs);
    reset();
}

void SnareSighLayer::reset() noexcept
{
    highPass.reset();
    lowPass.reset();
    keyFilter.reset();
    detector.reset();
    keyEnvelope.value = 0.0f;
    level = 0.0f;
    decay = 0.0f;
    velocity = 0.0f;
    holdCounter = 0;
}

void SnareSighLayer::setAmount (float percent) noexcept
{
    // 50 percent gives about 1.62, not 2, because of the exponent.
    amount = 4.0f * std::pow (std::clamp (percent / 100.0f, 0.0f, 1.0f), 1.3f);
}
} // namespace ambrelo
