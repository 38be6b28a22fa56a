/*
 * Builds the hi-hat strip and sets up its blocks, buffers and delays for a sample rate and block
 * size. The order in prepareToPlay matters: the tamer's frame and the limiter's look-ahead size
 * the dry delay, the sync link's largest lag bounds the duck lead, and the filter designs and the
 * latency sum come last.
 */
#include "HihatProcessor.h"

#include "HihatEditor.h"
#include "bus/Vayla.h"
#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
// Has to agree with limiter.lookahead(), which prepareToPlay adds instead; 96 samples at 48 kHz.
int limiterLookAheadFor (double sr)
{
    return std::max (1, juce::roundToInt (0.002f * (float) sr));
}

int maxLagFor (double sr)
{
    return std::max (1, juce::roundToInt (virveli::syncConfig::hihatCymbal.maxLagMs * 0.001 * sr));
}
} // namespace

HihatProcessor::HihatProcessor()
    : FrameProcessor ("hihat", 0.5, createParameterLayout(), LayoutRule::outputLed),
      satellite (apvts, ambrelo::SatelliteTransmitter::SlotFollow::whileTransmitting),
      params (apvts)
{
    glue.ratio = 6.0f;
    glue.kneeDb = 3.0f;
    glue.link = 1.0f;
    glue.setTimes (1.0f, 300.0f);
    bus = ambrelo::vayla();

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

HihatProcessor::~HihatProcessor() = default;

int HihatProcessor::latencyFor (double sr, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    const int lookbackSamples = std::max (1024, block);
    return lookbackSamples + ambrelo::ResonanceTamer::frameSizeFor (sr) + limiterLookAheadFor (sr) + maxLagFor (sr);
}

void HihatProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    for (auto& p : eq)
        p.reset();

    harsh.prepare (sr, 3200.0f, 0.9f);
    harsh.fast.setTimes (2.0f, 120.0f, sr);
    sizzle.prepare (sr, 11000.0f, 1.0f);
    wash.prepare (sr, 8000.0f, 0.7f);
    // Wash's 20 ms attack reacts ten times slower than Harsh's 2 ms, so short hits pass it largely
    // uncut.
    wash.fast.setTimes (20.0f, 300.0f, sr);

    grit.prepare (sr);
    america.prepare (sr, 3);
    limiter.prepare (sr);
    const int lookAhead = limiter.lookahead();
    nevada.prepare (sr);
    tamerLatency = nevada.fftSize;

    // Mode-1 weighting, 1 ms attack and 300 ms release, ratio 6.
    glue.ratio = 6.0f;
    glue.kneeDb = 3.0f;
    glue.link = 1.0f;
    glue.sidechainMode = 1;
    glue.feedback = 0;
    glue.setTimes (1.0f, 300.0f);
    glue.prepare (sr);

    snareDuck.prepare (sr);
    transient.prepare (sr, 0.75f, 0.5f);

    // At least one block long, so the Snare samples read for a chunk lie before that chunk's
    // start.
    lookback = std::max (1024, maxBlock);
    duckLead = juce::roundToInt (0.006 * sr);
    snareStream.assign ((size_t) maxBlock, 0.0f);
    snareStreamOk.store (false, std::memory_order_relaxed);
    snareCursor = {};
    for (auto& d : lookbackDelay)
    {
        d.setSize (lookback);
        d.clear();
    }
    dryCopy.setSize (2, maxBlock);
    cutScratch.setSize (2, maxBlock);
    for (auto& d : dryDelay)
    {
        d.setSize (std::max (lookAhead, tamerLatency));
        // The dry copy is taken after the lookback and sync delays and mixed in before the
        // limiter, so the tamer's latency is all it has to make up.
        d.delay = tamerLatency;
        d.clear();
    }

    inputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.reset ((int) std::floor (0.02 * sr));
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    sync.prepare (sr, maxBlock, lookback, virveli::syncConfig::hihatCymbal);
    maxLagSamples = sync.maxLag;
    if (hasRestoredLock)
        sync.restoreLock (restoredLag, restoredPolarity);
    // Keeps the Snare read at least lookback samples behind the input. At 48 kHz the 288 samples
    // fit within the 336 of 7 ms.
    duckLead = std::clamp (duckLead, 0, maxLagSamples);
    prepared = true;

    satellite.prepare (maxBlock);

    // No parameter here can be -1, so every filter is redesigned for the new sample rate even if
    // no knob moved.
    lastCut = lastScoop = lastScoopWide = lastRise = lastAir = lastDuckRel = -1.0f;
    updateParameters();

    // The same four terms as latencyFor, now taken from the prepared blocks.
    finishPrepare (lookback + tamerLatency + lookAhead + maxLagSamples);
}

void HihatProcessor::releaseResources()
{
    sync.release();
    satellite.release();
    for (auto* cut : { &harsh, &sizzle, &wash })
        cut->reset();
    grit.reset();
    glue.reset();
    snareDuck.reset();
    transient.reset();
    america.reset();
    nevada.reset();
    limiter.reset();
    for (auto& d : dryDelay)
    {
        d.clear();
        d.writePos = 0;
    }
}

juce::AudioProcessorEditor* HihatProcessor::createEditor()
{
    return new HihatEditor (*this);
}

void HihatProcessor::updateTrackProperties (const TrackProperties& properties)
{
    satellite.updateTrackProperties (properties);
}
