/*
 * Detection sets off the voice, and process then hands the voice two filter chains: the source
 * band ahead of the saturator and the tone filters after it. While the chain runs, those five
 * filters live in lanes that hold both states and coefficients, so whatever redesigns or flushes a
 * filter must release its lanes first. processRange is the block form of process, with a short
 * path for samples where the click is too quiet to add.
 */
#include "layers/ClickLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ambrelo
{
void ClickLayer::prepare (double sr, double keyHz)
{
    sampleRate = sr;
    // Dropped and not released: the old lane states must not be written back over pairs that are
    // about to be reset.
    for (auto* l : { &fromLanes, &presenceLanes, &toneHighPassLanes, &tonePeakLanes, &topLowPassLanes })
        l->drop();
    for (auto* p : { &fromHighPass, &presence, &toneHighPass, &tonePeak, &topLowPass, &key, &blastKey })
        p->reset();
    key.setBandPass (sr, (float) std::clamp (keyHz, 30.0, 0.4 * sr), 0.7f);
    blastKey.setHighPass (sr, (float) std::min (0.4 * sr, 1500.0), 0.7071f);
    // The shelf takes a gain factor: 10^0.45 is about 2.82, or +9 dB.
    presence.setHighShelf (sr, 700.0f, 0.7f, std::pow (10.0f, 0.45f));
    topLowPass.setLowPass (sr, (float) std::min (0.45 * sr, 12000.0), 0.7071f);
    fromHz = std::clamp (fromHz, 60.0, 600.0);
    fromHighPass.setHighPass (sr, (float) std::min (0.4 * sr, fromHz), 0.7071f);
    // update skips a tone that has not changed, so a new sample rate has to be applied here. It
    // relies on sampleRate being set above.
    setTone (toneHz);
    // 13.5 ms decay until the first parameter update sets the tightness.
    voice.prepare (sr, shaperBias, 0.3, 13.5);
}

void ClickLayer::reset() noexcept
{
    for (auto* l : { &fromLanes, &presenceLanes, &toneHighPassLanes, &tonePeakLanes, &topLowPassLanes })
        l->drop();
    for (auto* p : { &fromHighPass, &presence, &toneHighPass, &tonePeak, &topLowPass, &key, &blastKey })
        p->reset();
    voice.reset();
}

void ClickLayer::setTone (double hz) noexcept
{
    // The lanes hold the coefficients too.
    tonePeakLanes.release (tonePeak);
    toneHighPassLanes.release (toneHighPass);
    toneHz = std::clamp (hz, 600.0, 6000.0);
    tonePeak.setPeak (sampleRate, (float) std::min (0.4 * sampleRate, toneHz), 0.6f, std::pow (10.0f, 0.4f));
    // The high-pass sits two octaves below the peak, at 625 Hz for a tone of 2500 Hz.
    toneHighPass.setHighPass (sampleRate, (float) std::min (0.4 * sampleRate, toneHz / 4.0), 0.7071f);
}

void ClickLayer::setFrom (double hz) noexcept
{
    fromLanes.release (fromHighPass); // the lanes hold the coefficients too
    fromHz = std::clamp (hz, 60.0, 600.0);
    fromHighPass.setHighPass (sampleRate, (float) std::min (0.4 * sampleRate, fromHz), 0.7071f);
}

void ClickLayer::setTight (float ms) noexcept
{
    // The click decays in 0.45 times the "tight" time, never faster than 0.9 ms.
    voice.decayCoef = (float) std::exp (-1.0 / ((double) std::max (ms, 2.0f) * 0.45 * 0.001 * sampleRate));
}

// Both branches give 0.12 at 40 %, so the level has no step there. At 70 % the upper one gives
// 0.12 * sqrt (9.166667), about 0.36.
float ClickLayer::amountFor (float click) noexcept
{
    if (click <= 40.0f)
        return 0.3f * std::clamp (click / 100.0f, 0.0f, 1.0f);
    return 0.12f * std::pow (9.166667f, (std::min (click, 100.0f) - 40.0f) / 60.0f);
}

// Negative values leave the gain at 1, 40 dB gives 100, and the cap of 60 dB gives 1000.
float ClickLayer::driveFor (float driveDb) noexcept
{
    if (driveDb < 0.0f)
        return 1.0f;
    return juce::Decibels::decibelsToGain (std::min (driveDb, 60.0f));
}

void ClickLayer::update (float click, float tightMs, float driveDb, double clickFreq, double clickFrom, bool blast) noexcept
{
    amount = amountFor (click);
    drive = driveFor (driveDb);
    setTight (tightMs);
    // toneHz holds the clamped value, so the input is clamped before comparing. Otherwise a
    // setting of 8000 Hz, stored as 6000, would redesign the filters on every call.
    if (std::clamp (clickFreq, 600.0, 6000.0) != toneHz)
        setTone (clickFreq);
    if (std::clamp (clickFrom, 60.0, 600.0) != fromHz)
        setFrom (clickFrom);
    voice.detector.blastMode = blast;
}

void ClickLayer::detect (float* const* channels, int numChannels, int i) noexcept
{
    voice.detect (key, blastKey, channels, numChannels, i);
}

void ClickLayer::process (float* const* channels, int numChannels, int i) noexcept
{
    voice.addLanes (
        channels, numChannels, i, amount, drive,
        [this, numChannels] (__m128 x)
        { return presenceLanes.process (presence, numChannels, fromLanes.process (fromHighPass, numChannels, x)); },
        [this, numChannels] (__m128 y)
        {
            y = toneHighPassLanes.process (toneHighPass, numChannels, y);
            y = tonePeakLanes.process (tonePeak, numChannels, y);
            return topLowPassLanes.process (topLowPass, numChannels, y);
        });
}

// hitGain is read once for the whole range, so detection must have taken a new hit before this
// call, not in the middle of it.
void ClickLayer::processRange (float* const* channels, int numChannels, int from, int to) noexcept
{
    const int n = layerChannels (numChannels);
    if (n == 0)
    {
        for (int i = from; i < to; ++i)
            process (channels, numChannels, i);
        return;
    }
    // The locals below are copied from the lanes, so lanes not yet held must first be loaded from
    // their pairs.
    for (auto [lanes, pair] : { std::pair { &fromLanes, &fromHighPass }, std::pair { &presenceLanes, &presence } })
        if (! lanes->held)
        {
            lanes->lanes.load (*pair, numChannels);
            lanes->held = true;
        }
    IirPairLanes l0 = fromLanes.lanes, l1 = presenceLanes.lanes;
    float envelope = voice.envelope, decay = voice.decay;
    const float attackCoef = voice.attackCoef, decayCoef = voice.decayCoef, hitGain = voice.hitGain, a = amount;
    float* const left = channels[0];
    float* const right = n == 2 ? channels[1] : nullptr;
    for (int i = from; i < to; ++i)
    {
        // Only a trial value: process advances the envelope itself, so a sounding sample must
        // start from the old one.
        const float e = envelope + (decay - envelope) * attackCoef;
        // Written as a negated comparison so that a NaN also goes to process.
        if (! (hitGain * e * a < SaturatedVoice::silentGain))
        {
            // process works on the members, so the locals are written back before the call and
            // read again after it.
            voice.envelope = envelope;
            voice.decay = decay;
            fromLanes.lanes = l0;
            presenceLanes.lanes = l1;
            process (channels, numChannels, i);
            envelope = voice.envelope;
            decay = voice.decay;
            l0 = fromLanes.lanes;
            l1 = presenceLanes.lanes;
            continue;
        }
        envelope = e;
        decay *= decayCoef;
        const float yl = sanitize (left[i]);
        left[i] = yl;
        float yr = 0.0f;
        if (right != nullptr)
            right[i] = yr = sanitize (right[i]);
        // The result is discarded. The source band still has to hear every sample, so that its
        // filters are settled when the next click sounds.
        l1.process (l0.process (stereoPair (yl, yr)));
    }
    voice.envelope = envelope;
    voice.decay = decay;
    fromLanes.lanes = l0;
    presenceLanes.lanes = l1;
}

void ClickLayer::snapToZero() noexcept
{
    // The pairs must get their states back before the flush below, which would otherwise work on
    // stale values.
    fromLanes.release (fromHighPass);
    presenceLanes.release (presence);
    toneHighPassLanes.release (toneHighPass);
    tonePeakLanes.release (tonePeak);
    topLowPassLanes.release (topLowPass);
    for (auto* p : { &fromHighPass, &presence, &toneHighPass, &tonePeak, &topLowPass, &key, &blastKey })
        p->snapToZero();
}
} // namespace ambrelo
