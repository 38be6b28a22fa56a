#include "TomProcessor.h"

#include "TomEditor.h"

#include "bus/Vayla.h"
#include "dsp/EmbeddedResources.h"
#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

TomProcessor::TomProcessor()
    : FrameProcessor ("tom", 2.5, createParameterLayout()), params (apvts)
{
    nevadaMatch.minRatio = 1.0f;
    nevadaMatch.maxRatio = 4.0f;
    slamComp.ratio = 4.0f;
    slamComp.amountDb = 10.0f;
    bus = ambrelo::vayla();

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

TomProcessor::~TomProcessor() = default;

ambrelo::ParameterLayout TomProcessor::createParameterLayout()
{
    return TomParams::layout();
}

int TomProcessor::latencyFor (double sr, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    const int gateLookAhead = std::max (1, juce::roundToInt (0.005 * sr));
    const int lookback = std::max (1024, block);                  // satellite look-back
    const int maxLag = std::max (1, juce::roundToInt (0.005 * sr)); // the sync link's centre delay
    const int limiterLookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    constexpr int satelliteAlign = 256;
    return gateLookAhead + satelliteAlign + maxLag + lookback + limiterLookAhead;
}

void TomProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    prepareTone();
    prepareRoom();
    prepareBusPaths();

    // Every cache back to a value that matches nothing: the update designs every filter.
    eq.prepare (sampleRate);
    channel.lastChannelAmount = -1.0f;
    america.lastAmount = -1.0f;
    updateParameters();
    panLeft.setCurrentAndTargetValue (panLeft.getTargetValue());
    panRight.setCurrentAndTargetValue (panRight.getTargetValue());

    finishPrepare (latencyFor (sampleRate, maxBlock));
}

void TomProcessor::prepareTone()
{
    const double sr = sampleRate;
    gateKeyFilter.reset();
    eq.prepare (sr);
    america.prepare (sr, 2);
    channel.prepare (sr);

    exciter.prepare (sr, 2200.0, 7000.0);
    attackLayer.prepare (sr, 500.0, 5000.0, 110.0, 1500.0);

    gate.prepare (sr);
    gate.setTimes (0.5f, 140.0f, 40.0f);
    // The threshold is measured against a peak that lasts about two minutes.
    gate.fast.setTimes (0.2f, 8.0f, sr);
    gate.slow.setTimes (0.5f, 120000.0f, sr);

    bleedReducer.prepare (sr, maxBlock, 110.0f);
    squeeze.prepare (sr, 5.0f, 120.0f);
    slamComp.prepare (sr, 1.0f, 80.0f);
    slamComp.amountDb = 10.0f;
    nevadaMatch.prepare (sr, 900.0f, 250.0f);
    transient.prepare (sr, 0.64f, 0.42f);
}

void TomProcessor::prepareRoom()
{
    const double sr = sampleRate;
    room.prepare (sr);
    breath.prepare (sr, 1800.0, 900.0, ambrelo::SighLayer::tomVoice);

    roomGate.prepare (sr);
    limiter.prepare (sr);
    // An undecodable response is not waited for: the chamber is then silent and the room is the
    // feedback-delay lines alone.
    chamber.prepare (sr, maxBlock, 250.0, ambrelo::tomRoomImpulseResource(), { .wetTopHz = 1000.0, .fadeInMs = 20.0f });
    dryCopy.setSize (2, maxBlock);
}

void TomProcessor::prepareBusPaths()
{
    const double sr = sampleRate;
    satellite.prepare (sr, maxBlock);

    const float ramp = (float) std::floor (0.02 * sr);
    for (auto* g : { &inputGain, &outputGain, &panLeft, &panRight })
        g->reset ((int) ramp);
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    gateDelaySamples = std::max (1, juce::roundToInt (0.005 * sr));
    for (auto& d : gateDelay)
    {
        // Room for a piece beyond the delay: the first pass runs the line in place, which then
        // takes the inputs in before it reads back, without a copy of its own.
        d.setSize (gateDelaySamples + passPiece);
        d.delay = gateDelaySamples;
        d.clear();
    }
    for (auto& d : dryDelay)
    {
        d.setSize (gateDelaySamples + limiter.lookahead());
        d.delay = gateDelaySamples;
        d.clear();
    }

    sync.prepare (sr, maxBlock, satellite.lookback, virveli::syncConfig::tom);
    maxLagSamples = sync.maxLag;
    if (hasRestoredLock)
        sync.restoreLock (restoredLag, restoredPolarity);
    prepared = true;
}

void TomProcessor::releaseResources()
{
    sync.release();
    gate.reset();
    attackLayer.reset();
    room.reset();
    breath.reset();
    chamber.reset();
    limiter.reset();
    transient.reset();
    for (auto& d : dryDelay)
        d.clear();
}

juce::AudioProcessorEditor* TomProcessor::createEditor()
{
    return new TomEditor (*this);
}

void TomProcessor::migrateState (juce::ValueTree& tree)
{
    ambrelo::state::upgradeLegacyState (tree, "revVolume", "excite", 4.3333335f);
}
