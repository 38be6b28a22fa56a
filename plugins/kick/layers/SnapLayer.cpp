/*
 * Adds one shared burst of filtered noise to the first two channels after each detected hit.
 * detect or detectPeaks takes a verdict and starts the envelope through onVelocity, while
 * detectPeaksHeld leaves the start to its caller; process then advances the envelope and mixes in
 * the noise. update relies on the sample rate that prepare stores.
 */
#include "layers/SnapLayer.h"

#include "layers/KeyPeak.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void SnapLayer::prepare (double sr)
{
    sampleRate = sr;
    for (auto* p : { &key, &noiseBand, &blastKey })
        p->reset();
    key.setBandPass (sr, 150.0f, 0.45f);
    noiseBand.setBandPass (sr, (float) std::min (0.4 * sr, 3500.0), 1.0f);
    blastKey.setHighPass (sr, (float) std::min (0.4 * sr, 1500.0), 0.7071f);
    detector.historyMode = true;
    detector.prepare (sr, 6.0f, 60.0f);
    // A 9.9 ms time constant, the same as update gives for a tightMs of 22; it holds until update
    // is called.
    decayCoef = (float) std::exp (-1.0 / (0.0099 * sr));
    attackCoef = (float) (1.0 - std::exp (-1.0 / (0.0003 * sr)));
    reset();
}

void SnapLayer::reset() noexcept
{
    detector.reset();
    for (auto* p : { &key, &noiseBand, &blastKey })
        p->reset();
    hitGain = 0.0f;
    envelope = 0.0f;
    decay = 0.0f;
}

float SnapLayer::amountFor (float snap) noexcept
{
    // A snap of 50 gives 0.33 * 0.5^1.3, about 0.13.
    return 0.33f * std::pow (std::clamp (snap / 100.0f, 0.0f, 1.0f), 1.3f);
}

void SnapLayer::update (float snap, float tightMs, bool blast) noexcept
{
    amount = amountFor (snap);
    noiseBand.setBandPass (sampleRate, (float) std::min (0.4 * sampleRate, 3500.0), 1.0f);
    // The time constant is 0.45 of tightMs: 20 ms gives 9 ms, or 432 samples at 48 kHz, and a
    // factor of about 0.9977. The floor of 2 ms also keeps the divisor above zero.
    decayCoef = (float) std::exp (-1.0 / ((double) std::max (tightMs, 2.0f) * 0.45 * 0.001 * sampleRate));
    detector.blastMode = blast;
}

void SnapLayer::detect (float* const* channels, int numChannels, int i) noexcept
{
    const float k = peakThrough (key, channels, numChannels, i);
    const float b = peakThrough (blastKey, channels, numChannels, i);
    // No level normalisation: the snap follows the hit's own level.
    onVelocity (detector.process (k, b));
}

void SnapLayer::detectPeaks (float keyPeak, const HitDetector& blastLeader) noexcept
{
    onVelocity (detector.processFollowing (keyPeak, blastLeader));
}

void SnapLayer::onVelocity (float v) noexcept
{
    LayerOnset onset;
    if (onsetFor (v, onset))
        start (onset);
}

void SnapLayer::process (float* const* channels, int numChannels, int i) noexcept
{
    // Advanced before the silence test, so a hit sounds from its first sample: at 48 kHz the
    // envelope goes from 0 to about 0.067.
    envelope += (decay - envelope) * attackCoef;
    decay *= decayCoef;

    const int n = layerChannels (numChannels);
    float s = 0.0f;
    // The noise is drawn once per sample, not per channel, and mapped from 0..1 to -1..1. Both the
    // generator and the filter pause while the snap is silent.
    if (amount > 0.0f && envelope >= silentEnvelope)
        s = noiseBand.processSample (0, 2.0f * noise.nextFloat() - 1.0f) * envelope * hitGain * amount;
    for (int c = 0; c < n; ++c)
        channels[c][i] = sanitize (channels[c][i] + s);
}

void SnapLayer::snapToZero() noexcept
{
    for (auto* p : { &key, &noiseBand, &blastKey })
        p->snapToZero();
}
} // namespace ambrelo
