/*
 * Carries the processor through its life: construction, preparation for a rate and block size,
 * release, state loading and the latency it reports. Preparation runs in a fixed order: the base
 * class takes the rate and block size, the tone, room and alignment modules are set up from them,
 * then the parameters are applied and the latency is reported. The buffers are sized here for the
 * largest block, and smoothed values start at their present targets, so playback begins without a
 * fade.
 */
#include "OverheadProcessor.h"

#include "OverheadEditor.h"
#include "bus/Vayla.h"
#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
// 5 ms, or 240 samples at 48 kHz: the delay at which both centre delay lines rest, and so a fixed
// part of the latency.
int centreLagRange (double sr)
{
    return std::max (1, juce::roundToInt (0.005 * sr));
}

int limiterLookAhead (double sr)
{
    return std::max (1, juce::roundToInt (0.002 * sr));
}

int syncMaxLag (double sr)
{
    return std::max (1, juce::roundToInt (virveli::syncConfig::overhead.maxLagMs * 0.001 * sr));
}
} // namespace

OverheadProcessor::OverheadProcessor()
    : FrameProcessor ("overhead", 0.5, createParameterLayout()),
      sender (apvts, ambrelo::SatelliteTransmitter::SlotFollow::always),
      params (apvts)
{
    mississippiMatch.minRatio = 1.0f;
    mississippiMatch.maxRatio = 4.0f;
    glue.ratio = 4.0f;
    glue.kneeDb = 3.0f;
    glue.link = 1.0f;
    // Holds only until the first updateParameters, whose fresh cache always differs from Glue
    // Attack and Glue Release and so sets those instead.
    glue.setTimes (3.0f, 300.0f);
    glue.setMode (1);
    slamComp.ratio = 4.0f;
    bus = ambrelo::vayla();

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

OverheadProcessor::~OverheadProcessor()
{
    syncLink.releaseRecords();
}

int OverheadProcessor::latencyFor (double sr, int samplesPerBlock)
{
    // Must stay the same formula as lookback in prepareAlignment, or the reported latency would no
    // longer match the input delay. At 48 kHz a block of 512 gives 1024 + 240 + 96 = 1360 samples
    // plus the sync link's maximum lag; a block of 2048 gives 2384 plus that lag.
    const int lookbackSamples = std::max (1024, std::max (1, samplesPerBlock));
    return lookbackSamples + centreLagRange (sr) + syncMaxLag (sr) + limiterLookAhead (sr);
}

bool OverheadProcessor::isRoom() const noexcept
{
    return params.role->load (std::memory_order_relaxed) > 0.5f;
}

double OverheadProcessor::getTailLengthSeconds() const
{
    return isRoom() ? 1.5 : 0.5;
}

void OverheadProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    for (auto& f : eqFilters)
        f.reset();
    kickKeyOwn.reset();
    kickKeyBus.reset();
    duckLowPass.reset();
    // The key filters have fixed frequencies, so they are designed here once per rate and not in
    // updateParameters.
    kickKeyOwn.setBandPass (sr, 80.0f, 0.5f);
    kickKeyBus.setBandPass (sr, 80.0f, 0.5f);
    duckLowPass.setFirstOrderLowPass (sr, 200.0f);

    prepareTone();
    prepareRoom();
    prepareAlignment();

    // Every design is made anew for this rate.
    cache = freshCache;
    // Without the reset, unmoved parameters would keep coefficients made for the old rate. The
    // fresh values lie outside the parameters' ranges: -1 for most, but -99 for Bend, where -1 is
    // a valid setting.
    updateParameters();

    finishPrepare (latencyFor (sampleRate, maxBlock));
}

void OverheadProcessor::prepareTone()
{
    const double sr = sampleRate;
    rockies.prepare (sr);
    // This band is fixed at 200 Hz; the kansas band follows Kansas Freq and gets its design in
    // updateParameters.
    rockies.band.setBandPass (sr, (float) std::min (0.45 * sr, 200.0), 0.4f);
    kansas.prepare (sr);
    harsh.prepare (sr, 3500.0f, 0.9f);
    wash.prepare (sr, 8000.0f, 0.7f);
    wash.fast.setTimes (20.0f, 300.0f, sr);
    mississippiMatch.prepare (sr, 900.0f, 250.0f);
    grit.prepare (sr);
    glue.prepare (sr);
    glue.ratio = 4.0f;
    glue.kneeDb = 3.0f;
    glue.link = 1.0f;
    glue.setMode (1);
    snareDuck.prepare (sr);
    kickDuck.prepare (sr);
    slamComp.prepare (sr, 1.0f, 80.0f);
    slamComp.amountDb = 10.0f;
    transient.prepare (sr, 0.64f, 0.42f);
    america.prepare (sr, 3);
    monoLowFilter.setLowPass (sr, (float) std::min (0.4 * sr, 100.0), 0.7071f);
    monoLowFilter.reset();
    // One-pole coefficient with a 30 ms time constant: about 0.9993 at 48 kHz, leaving some 37 %
    // of a step after 1440 samples.
    monoLowCoef = (float) std::exp (-1.0 / (0.03 * sr));
    // Settled at the switch as it is now, not as the last update before this preparation saw it.
    monoLowTarget = params.monoLowOn->load() > 0.5f ? 1.0f : 0.0f;
    monoLow = monoLowTarget;
    limiter.prepare (sr);
}

void OverheadProcessor::prepareRoom()
{
    const double sr = sampleRate;
    roomTail.prepare (sr);
    smash.prepare (sr);
    roomGrit.prepare (sr);
    dryMatch.prepare (sr);
    smashEq.prepare (sr);
    roleRamp.reset ((int) std::floor (0.03 * sr));
    // Starts settled in the present role, so the 30 ms blend is heard only when the role changes
    // later.
    roleRamp.setCurrentAndTargetValue (isRoom() ? 1.0f : 0.0f);
}

void OverheadProcessor::prepareAlignment()
{
    const double sr = sampleRate;
    lookback = std::max (1024, maxBlock);
    // Each of these holds one value per sample of a chunk, so a chunk must not be longer than
    // maxBlock.
    snareKey.assign ((size_t) maxBlock, 0.0f);
    kickKey.assign ((size_t) maxBlock, 0.0f);
    rampValues.assign ((size_t) maxBlock, 0.0f);
    outputGains.assign ((size_t) maxBlock, 0.0f);
    smashGains.assign ((size_t) maxBlock, 0.0f);
    for (auto& copy : chunkCopy)
        copy.assign ((size_t) maxBlock, 0.0f);
    for (auto& d : inputDelay)
    {
        d.setSize (std::max (lookback + 2, 2));
        d.delay = lookback;
        d.clear();
    }
    dryBuffer.setSize (2, maxBlock);
    sender.prepare (maxBlock);
    for (auto& d : dryTap)
    {
        d.setSize (std::max (limiterLookAhead (sr) + 2, 2));
        d.delay = 0;
        d.clear();
    }

    inputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.reset ((int) std::floor (0.02 * sr));
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    // Same rule as in updateParameters, which then finds the target already reached and starts no
    // ramp.
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    syncLink.prepare (sr, maxBlock, lookback, virveli::syncConfig::overhead);
    if (hasRestoredLock)
        syncLink.restoreLock (restoredLag, restoredPolarity);

    centreOwn.assign ((size_t) maxBlock, 0.0f);
    centreRef.assign ((size_t) maxBlock, 0.0f);
    centreMaxLag = centreLagRange (sr);
    centreAnalyser.prepare (sr, 2 * centreMaxLag, { 200.0f, 3000.0f, false });
    for (auto& d : centreDelay)
        d.prepare (sr, centreMaxLag); // 2R + 4 samples, both resting at R
    // The saved lag is in samples at 48 kHz and is scaled to this rate: 100 becomes 200 at 96 kHz.
    if (centreRestorePending)
        centreAnalyser.restoreLock (juce::roundToInt (restoredCentreLag * sr / 48000.0), 1.0f);

    // 6 ms, or 288 samples at 48 kHz, limited to the sync link's maxLag, which is read after the
    // link has been prepared.
    duckLead = std::clamp (juce::roundToInt (0.006 * sr), 0, syncLink.maxLag);
    prepared = true;
}

void OverheadProcessor::releaseResources()
{
    // A released instance runs no thread or timer of its own (prepareToPlay starts them again).
    syncLink.release();
    // Waits up to 2000 ms for the analyser's thread to end, so this must not be called from the
    // audio thread.
    centreAnalyser.stopThread (2000);
    sender.release();
    rockies.reset();
    kansas.reset();
    harsh.reset();
    wash.reset();
    glue.reset();
    snareDuck.reset();
    kickDuck.reset();
    slamComp.reset();
    smash.reset();
    grit.reset();
    roomGrit.reset();
    dryMatch.reset();
    transient.reset();
    america.reset();
    monoLowFilter.reset();
    smashEq.reset();
    // Jumps to the target, as the filter's history was just cleared and there is nothing to fade
    // from.
    monoLow = monoLowTarget;
    limiter.reset();
    roomTail.reset();
    for (auto& d : dryTap)
        d.clear();
}

void OverheadProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The base class goes first, so that the sender finds the loaded parameters in place.
    FrameProcessor::setStateInformation (data, sizeInBytes);
    // The link follows the loaded "satSlot" at once, so the lamp and the name never point at a
    // slot the plug-in does not use.
    sender.stateLoaded();
}

void OverheadProcessor::updateTrackProperties (const TrackProperties& properties)
{
    sender.updateTrackProperties (properties);
}

juce::AudioProcessorEditor* OverheadProcessor::createEditor()
{
    // The caller takes ownership of the editor, which keeps using this processor and so must be
    // deleted before it.
    return new OverheadEditor (*this);
}
