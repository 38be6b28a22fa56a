/*
 * Finds hits and adds driven low-mid material to the first two channels while a hit's envelope is
 * above silence. detect passes the keys to the voice, which starts the envelope; process or
 * processRange then filters the band and has the voice saturate and add it. The band's running
 * state moves from the IirPairs into bandLanes and stays there until it is released or dropped.
 * prepare has to come first, and a chunk's update before its samples.
 */
#include "layers/KnockLayer.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void KnockLayer::prepare (double sr, double keyHz)
{
    sampleRate = sr;
    // Dropped rather than released, so nothing from lanes filled earlier outlives the new filter
    // designs.
    for (auto& l : bandLanes)
        l.drop();
    for (auto* p : { &lowCut, &body, &topLowPass, &key, &blastKey })
        p->reset();
    // The caps keep each corner below half the sample rate; at 48 kHz 0.4 * sr is 19200, so the
    // nominal frequencies stand.
    lowCut.setHighPass (sr, (float) std::min (0.4 * sr, 120.0), 0.7071f);
    body.setPeak (sr, (float) std::min (0.4 * sr, 500.0), 0.7f, std::pow (10.0f, 0.6f));
    topLowPass.setLowPass (sr, (float) std::min (0.45 * sr, 2500.0), 0.7071f);
    key.setBandPass (sr, (float) std::clamp (keyHz, 30.0, 0.4 * sr), 0.45f);
    blastKey.setHighPass (sr, (float) std::min (0.4 * sr, 1500.0), 0.7071f);
    voice.prepare (sr, shaperBias, 0.5, 18.0);
}

void KnockLayer::reset() noexcept
{
    for (auto& l : bandLanes)
        l.drop();
    for (auto* p : { &lowCut, &body, &topLowPass, &key, &blastKey })
        p->reset();
    voice.reset();
}

float KnockLayer::amountFor (float knock) noexcept
{
    // A knock of 50 gives 0.7 * 0.5^1.5, about 0.25. At 0 the gain stays under silentGain, so the
    // saturation is skipped.
    return 0.7f * std::pow (std::clamp (knock / 100.0f, 0.0f, 1.0f), 1.5f);
}

void KnockLayer::update (float knock, bool blast) noexcept
{
    amount = amountFor (knock);
    voice.detector.blastMode = blast;
}

void KnockLayer::detect (float* const* channels, int numChannels, int i) noexcept
{
    voice.detect (key, blastKey, channels, numChannels, i);
}

void KnockLayer::process (float* const* channels, int numChannels, int i) noexcept
{
    // No tone filters after the saturation: the band before it is the knock's whole colour.
    voice.addLanes (
        channels, numChannels, i, amount, drive,
        [this, numChannels] (__m128 x)
        {
            x = bandLanes[0].process (lowCut, numChannels, x);
            x = bandLanes[1].process (body, numChannels, x);
            return bandLanes[2].process (topLowPass, numChannels, x);
        },
        [] (__m128 y) { return y; });
}

// Hits have to be started before the call: hitGain is read once and nothing is detected in the
// loop, so the caller must split its ranges at each onset.
void KnockLayer::processRange (float* const* channels, int numChannels, int from, int to) noexcept
{
    const int n = layerChannels (numChannels);
    if (n == 0)
    {
        // Without channels the envelope still has to advance, which process does.
        for (int i = from; i < to; ++i)
            process (channels, numChannels, i);
        return;
    }
    IirPair* const pairs[3] = { &lowCut, &body, &topLowPass };
    for (size_t k = 0; k < 3; ++k)
        if (! bandLanes[k].held)
        {
            bandLanes[k].lanes.load (*pairs[k], numChannels);
            bandLanes[k].held = true;
        }
    IirPairLanes l0 = bandLanes[0].lanes, l1 = bandLanes[1].lanes, l2 = bandLanes[2].lanes;
    float envelope = voice.envelope, decay = voice.decay;
    const float attackCoef = voice.attackCoef, decayCoef = voice.decayCoef, hitGain = voice.hitGain, a = amount;
    float* const left = channels[0];
    float* const right = n == 2 ? channels[1] : nullptr;
    for (int i = from; i < to; ++i)
    {
        // The same look ahead as nextGain; it is not stored yet, because process advances the
        // envelope itself.
        const float e = envelope + (decay - envelope) * attackCoef;
        // Negated so that a NaN gain goes to process too. That call works on the members, so the
        // locals are written back before it and read again after it.
        if (! (hitGain * e * a < SaturatedVoice::silentGain))
        {
            voice.envelope = envelope;
            voice.decay = decay;
            bandLanes[0].lanes = l0;
            bandLanes[1].lanes = l1;
            bandLanes[2].lanes = l2;
            process (channels, numChannels, i);
            envelope = voice.envelope;
            decay = voice.decay;
            l0 = bandLanes[0].lanes;
            l1 = bandLanes[1].lanes;
            l2 = bandLanes[2].lanes;
            continue;
        }
        // The step advance would have taken: decay falls only after the envelope has used it.
        envelope = e;
        decay *= decayCoef;
        const float yl = sanitize (left[i]);
        left[i] = yl;
        float yr = 0.0f;
        if (right != nullptr)
            right[i] = yr = sanitize (right[i]);
        // The result is discarded; the filters run so that their state is current when a hit
        // begins to sound.
        l2.process (l1.process (l0.process (stereoPair (yl, yr))));
    }
    voice.envelope = envelope;
    voice.decay = decay;
    bandLanes[0].lanes = l0;
    bandLanes[1].lanes = l1;
    bandLanes[2].lanes = l2;
}

void KnockLayer::snapToZero() noexcept
{
    // The lanes go first, since the pairs' own state is out of date while the lanes are held.
    bandLanes[0].release (lowCut);
    bandLanes[1].release (body);
    bandLanes[2].release (topLowPass);
    for (auto* p : { &lowCut, &body, &topLowPass, &key, &blastKey })
        p->snapToZero();
}
} // namespace ambrelo
