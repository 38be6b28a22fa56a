#include "AmbreloSnareProcessor.h"

#include "AmbreloSnareEditor.h"
#include "bus/Vayla.h"
#include "dsp/EmbeddedResources.h"
#include "frame/ChannelStrip.h"

#include <cmath>
#include <cstdlib>

using ambrelo::strip::dbToGain;

AmbreloSnareProcessor::AmbreloSnareProcessor()
    : FrameProcessor ("snare", 2.5, createParameterLayout()), params (apvts),
      eqValues { params.america, params.lowFreq, params.lowGain, params.florFreq, params.florDepth, params.florSteep,
                 params.florTail, params.hiFreq, params.hiWidth, params.hiGain, params.shelfFreq, params.shelfGain }
{
    floridaMatch.minRatio = 1.0f;
    floridaMatch.maxRatio = 4.0f;
    slamComp.ratio = 4.0f;
    bus = ambrelo::vayla();

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

AmbreloSnareProcessor::~AmbreloSnareProcessor() = default;

int AmbreloSnareProcessor::latencyFor (double sr, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    const int lookback = std::max (1024, block);                  // satellite look-back
    const int maxLag = std::max (1, juce::roundToInt (0.005 * sr)); // the sync link's centre delay
    const int limiterLookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    constexpr int satelliteAlign = 256;
    return maxLag + satelliteAlign + lookback + limiterLookAhead;
}

void AmbreloSnareProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    for (auto& p : eq)
        p.reset();
    bleedReducer.prepare (sr, maxBlock, 160.0f); // the Snare's key band sits at 160 Hz
    roomGate.prepare (sr);
    slamComp.prepare (sr, 1.0f, 80.0f);
    slamComp.amountDb = 10.0f;
    floridaMatch.prepare (sr, 900.0f, 250.0f);
    // Development switch: the box cut without its loudness keeping. Once set it stays for the
    // life of the instance.
    if (std::getenv ("VIRVELI_EI_KOMPENSOINTIA") != nullptr)
        floridaMatch.maxRatio = 1.0f;
    prepareTone();
    prepareRoom();
    prepareBusPaths();

    // Body frequency -1 matches no parameter value: the update below designs the whole cascade.
    roomTuneHz = -1.0f;
    eqSnapshot = { 0.0f, -1.0f, 5.0f, 300.0f, 10.0f, 10.0f, 55.0f, 4000.0f, 0.4f, 3.0f, 8000.0f, 2.0f };
    updateParameters();

    finishPrepare (latencyFor (sampleRate, maxBlock));
}

void AmbreloSnareProcessor::prepareTone()
{
    const double sr = sampleRate;
    exciter.prepare (sr, 1800.0, 6000.0);
    bodyTone.prepare (sr);
    bodyComp.prepare (sr);
    crackComp.prepare (sr);
    transient.prepare (sr, 0.64f, 0.42f);
    sigh.prepare (sr, 700.0, 4500.0, ambrelo::SighLayer::snareVoice);
}

void AmbreloSnareProcessor::prepareRoom()
{
    const double sr = sampleRate;
    room.prepare (sr);
    limiter.prepare (sr);

    // The room's impulse response (the Kick's, or this plug-in's own), its send high-passed at
    // 250 Hz.
    convolutionRoom.prepare (sr, maxBlock, 250.0, ambrelo::snareRoomImpulseResource());

    // Development switch: the convolution's share of the room, 0..1. A text that reads as "nan"
    // or "inf" is no share: a NaN here would silence the whole plug-in.
    if (const char* share = std::getenv ("VIRVELI_KAMMIO"))
    {
        const double v = std::atof (share);
        chamberShare = std::isfinite (v) ? (float) juce::jlimit (0.0, 1.0, v) : 0.0f;
    }

    dryCopy.setSize (2, maxBlock);
    scratch.setSize (6, maxBlock);
}

void AmbreloSnareProcessor::prepareBusPaths()
{
    const double sr = sampleRate;
    satellite.prepare (sr, maxBlock);

    inputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.reset ((int) std::floor (0.02 * sr));
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    const int lookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    for (auto& d : dryDelay)
    {
        d.setSize (lookAhead);
        d.delay = 0;
        d.clear();
    }

    sync.prepare (sr, maxBlock, satellite.lookback, virveli::syncConfig::snare);
    maxLagSamples = sync.maxLag;
    if (hasRestoredLock)
        sync.restoreLock (restoredLag, restoredPolarity);
    prepared = true;
}

void AmbreloSnareProcessor::releaseResources()
{
    sync.release();
    room.reset();
    sigh.reset();
    convolutionRoom.reset();
    limiter.reset();
    transient.attack.reset();
    transient.sustain.reset();
    transient.inLevel.value = 0.0f;
    transient.outLevel.value = 0.0f;
    transient.gain = 1.0f;
    for (auto& d : dryDelay)
        d.clear();
}

juce::AudioProcessorEditor* AmbreloSnareProcessor::createEditor()
{
    return new AmbreloSnareEditor (*this);
}

void AmbreloSnareProcessor::migrateState (juce::ValueTree& tree)
{
    ambrelo::state::upgradeLegacyState (tree, "revVolume", "excite", 3.3f);
}
