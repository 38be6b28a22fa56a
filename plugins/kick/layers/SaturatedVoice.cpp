/*
 * Turns detector verdicts into a hit envelope and runs material through the biased shaper. Each
 * detect variant stores the level, takes a verdict and lets onVelocity start the envelope; add or
 * addLanes then advances it and calls saturate while it is audible. prepare has to run first,
 * since it derives the coefficients they share.
 */
#include "layers/SaturatedVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrelo
{
void SaturatedVoice::prepare (double sampleRate, float shaperBias, double attackMs, double decayMs)
{
    for (auto& o : oversampler)
        o.prepare (sampleRate);
    detector.historyMode = true;
    detector.prepare (sampleRate, 6.0f, 60.0f);
    bias = shaperBias;
    biasTanh = std::tanh (shaperBias);
    // At 48 kHz a 0.5 ms attack is 24 samples, so each sample closes 1 - exp(-1/24), about 4 %, of
    // the gap to decay.
    attackCoef = (float) (1.0 - std::exp (-1.0 / (attackMs * 0.001 * sampleRate)));
    decayCoef = (float) std::exp (-1.0 / (decayMs * 0.001 * sampleRate));
    dcCoef = (float) (1.0 - 2.0 * std::numbers::pi * 20.0 / sampleRate);
    levelEnv.setTimes (0.0f, 2500.0f, sampleRate);
    // Comes last because the shaper's resting point is taken from bias.
    reset();
}

void SaturatedVoice::reset() noexcept
{
    for (auto& o : oversampler)
        o.reset();
    // The shaper rests at its bias point, so the first hit starts without a step.
    for (auto& s : shaper)
    {
        s.lastX = bias;
        s.lastF = AdaaTanh::antiderivative (bias);
    }
    detector.reset();
    std::fill (std::begin (dcIn), std::end (dcIn), 0.0f);
    std::fill (std::begin (dcOut), std::end (dcOut), 0.0f);
    hitGain = 0.0f;
    envelope = 0.0f;
    decay = 0.0f;
    norm = 1.0f;
    levelEnv.value = initialLevel;
}

void SaturatedVoice::detect (IirPair& key, IirPair& blastKey, float* const* channels, int numChannels, int i) noexcept
{
    const float k = peakThrough (key, channels, numChannels, i);
    const float b = peakThrough (blastKey, channels, numChannels, i);
    levelEnv.process (peakOf (channels, numChannels, i));
    detectFrom (k, b, levelEnv.value);
}

void SaturatedVoice::detectFrom (float k, float b, float level) noexcept
{
    // Stored before the verdict is taken, because onsetFor derives the normalisation from it.
    levelEnv.value = level;
    onVelocity (detector.process (k, b));
}

void SaturatedVoice::detectFollowing (float k, float level, const HitDetector& blastLeader) noexcept
{
    levelEnv.value = level;
    onVelocity (detector.processFollowing (k, blastLeader));
}

void SaturatedVoice::onVelocity (float v) noexcept
{
    LayerOnset onset;
    // A verdict of zero or less leaves a running envelope alone. With level 0.05, capturePeak 0.3
    // and v 0.8, norm is 3.56 and hitGain 1.067 * 0.8, about 0.85.
    if (onsetFor (v, onset))
        start (onset);
}

float SaturatedVoice::saturate (int c, float x) noexcept
{
    auto& s = shaper[(size_t) c];
    const float y = oversampler[(size_t) c].process (x, [&s, this] (float u) { return s.process (u + bias) - biasTanh; });
    // Passes on the change from the previous input plus a decaying share of the last output; dcIn
    // may be replaced only afterwards.
    dcOut[c] = dcOut[c] * dcCoef + (y - dcIn[c]);
    dcIn[c] = y;
    return dcOut[c];
}
} // namespace ambrelo
