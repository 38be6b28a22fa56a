/*
 * Sets up, resets and tears down the Kick's signal chain around the audio work. The constructor
 * joins the shared bus and takes an owner id, and prepareToPlay then sizes and prepares the blocks
 * in stages before it applies the parameters and reports the latency. The stages work from the
 * frame's sampleRate and maxBlock, so they run after beginPrepare. releaseResources gives the bus
 * record back and resets much of the signal history, and the destructor gives the record back
 * again in case the host skipped that call.
 */
#include "KickProcessor.h"

#include "KickEditor.h"
#include "bus/Vayla.h"
#include "dsp/EmbeddedResources.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Must equal the constant of the same name in KickSignalChain.cpp: publishOutput claims this
// record and releaseKickOutput frees it.
constexpr int kickOutputRecord = 5;

float dbToGain (float db) noexcept
{
    // At -100 dB and below the gain is exactly zero, a true mute; -20 dB gives 0.1.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace

KickProcessor::KickProcessor()
    : FrameProcessor ("kick", 2.5, createParameterLayout()), params (apvts)
{
    // Placeholders until the first parameter update.
    gate.thresholdDb = 26.0f;
    gate.rangeDb = 18.0f;
    gate.ratio = 4.0f;
    americaEq.mode = 1;
    squeezeComp.ratio = 4.0f;
    slamComp.ratio = 4.0f;

    bus = ambrelo::vayla();
    if (bus != nullptr)
        kickOutputOwnerId = ambrelo::newOwnerId (*bus);

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

KickProcessor::~KickProcessor()
{
    // A host may destroy an instance without releaseResources: record 5 must not stay blocked
    // for every other Kick until the takeover time runs out.
    releaseKickOutput();
}

int KickProcessor::latencyFor (double sr, int samplesPerBlock)
{
    // At 48 kHz with blocks of 512 the sum is 288 + 1024 + 240 + 96 + 256 = 1904 samples; blocks
    // of 2048 raise the look-back and give 2928. All but the limiter's part must agree with
    // alignmentDelay(), or the duck reads the snare at the wrong place.
    const int block = std::max (1, samplesPerBlock);
    const int mainDelay = juce::roundToInt (0.006 * sr);          // the chain's own alignment delay
    const int lookback = std::max (1024, block);                  // satellite and sync look-back
    const int maxLag = std::max (1, juce::roundToInt (0.005 * sr)); // the sync link's largest correction
    const int limiterLookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    constexpr int satelliteAlign = 256;
    return mainDelay + lookback + maxLag + limiterLookAhead + satelliteAlign;
}

void KickProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    prepareEqAndLayers();
    prepareDynamics();
    prepareRoom();
    prepareBusPaths();

    // The defaults lie outside the normal values, so updateParameters sees each one as moved and
    // designs the filters again for the new sample rate.
    cache = {};
    lastChannelAmount = -1.0f;
    updateParameters();

    finishPrepare (latencyFor (sampleRate, maxBlock));
}

void KickProcessor::prepareEqAndLayers()
{
    const double sr = sampleRate;
    for (auto& p : eq)
        p.reset();
    for (auto& p : channelEq)
        p.reset();
    americaEq.prepare (sr, 1);

    clickLayer.prepare (sr, 90.0);
    knockLayer.prepare (sr, 90.0);
    // A diagnostic override of where the click and knock detectors listen.
    if (const char* det = std::getenv ("AMBRELO_CLICK_DET"))
    {
        const double v = std::atof (det);
        // The inner max keeps the upper limit from falling below 30 Hz. Text that is not a number
        // reads as 0 and so becomes 30 Hz.
        clickLayer.key.setBandPass (sr, (float) juce::jlimit (30.0, std::max (30.0, 0.4 * clickLayer.sampleRate), v), 0.45f);
        knockLayer.key.setBandPass (sr, (float) juce::jlimit (30.0, std::max (30.0, 0.4 * knockLayer.sampleRate), v), 0.45f);
    }
    snapLayer.prepare (sr);
    blastDetector.prepare (sr, maxBlock);
    blastDetector.reset();
    // True only because the layers and the blast detector start from fresh state together;
    // firstPass and shareDetectorState clear it once they part.
    blastKeyInStep = true;

    kickOutputBuffer.assign ((size_t) maxBlock, 0.0f);
    // firstPass adds at most one onset per sample to each list.
    for (auto& o : layerOnsets)
        o.reserve ((size_t) maxBlock);
    ownHits.reserve ((size_t) maxBlock);

    const auto& body = ambrelo::bodySampleResource();
    bodyLayer.prepare (sr, body.getData(), body.getSize());
    bodyLayer.startOffset = 144;
    const char* bodyEnv = std::getenv ("AMBRELO_BODY");
    // Only the exact text "0" disables the layer; with the variable unset it runs.
    bodyLayer.disabled = bodyEnv != nullptr && std::strcmp (bodyEnv, "0") == 0;
}

void KickProcessor::prepareDynamics()
{
    const double sr = sampleRate;
    gate.prepare (sr);
    bleedReducer.prepare (sr, maxBlock, 80.0f);

    squeezeComp.prepare (sr, 15.0f, 120.0f);
    squeezeComp.ratio = 3.0f;
    slamComp.prepare (sr, 1.0f, 80.0f);
    slamComp.amountDb = 10.0f;

    texasMatch.prepare (sr, 900.0f, 250.0f);
    eqMatch.prepare (sr, 900.0f, 250.0f);
    eqMatch.minRatio = 0.25f;

    transientShaper.prepare (sr, 0.64f, 0.42f);
}

void KickProcessor::prepareRoom()
{
    const double sr = sampleRate;
    room.prepare (sr);
    roomGate.prepare (sr);
    limiter.prepare (sr);

    // The room's impulse response (the Kick's, or this plug-in's own), its send high-passed at
    // 300 Hz.
    convolutionRoom.prepare (sr, maxBlock, 300.0, ambrelo::roomImpulseResource());

    // Two channels even for mono, since secondPass takes both of roomOut's write pointers whatever
    // the channel count.
    dryCopy.setSize (2, maxBlock);
    roomOut.setSize (2, maxBlock);
}

void KickProcessor::prepareBusPaths()
{
    const double sr = sampleRate;
    satellite.prepare (sr, maxBlock);

    const int l2 = std::max (1, juce::roundToInt (0.002 * sr));
    // Rounded the same way as in latencyFor, so the real delay and the reported one match.
    mainDelaySamples = juce::roundToInt (0.006 * sr);
    for (int c = 0; c < 2; ++c)
    {
        dryDelay[(size_t) c].setSize (l2);
        dryDelay[(size_t) c].delay = 0;
        mainDelay[(size_t) c].setSize (mainDelaySamples);
    }

    snareDucker.prepare (sr);
    snareStream.assign ((size_t) maxBlock, 0.0f);
    snareLead = juce::roundToInt (0.002 * sr);

    inputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.reset ((int) std::floor (0.02 * sr));
    // Setting current and target together starts playback at the right level instead of ramping to
    // it over 20 ms.
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    // With the limiter module off the output level is unity, just as readChunkSettings then makes
    // the mix all wet.
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    // Comes after satellite.prepare because it takes the satellite's look-back.
    sync.prepare (sr, maxBlock, satellite.lookback, virveli::syncConfig::kick);
    maxLagSamples = sync.maxLag;
    if (hasRestoredLock)
        sync.restoreLock (restoredLag, restoredPolarity);
    prepared = true;
}

void KickProcessor::releaseKickOutput() noexcept
{
    if (bus != nullptr)
        bus->streams[kickOutputRecord].release (kickOutputOwnerId);
    // publishOutput claims the record afresh on each chunk, so playback can resume after a
    // release.
    kickOutputClaimed = false;
}

void KickProcessor::releaseResources()
{
    sync.release();
    releaseKickOutput();

    gate.reset();
    clickLayer.reset();
    knockLayer.reset();
    snapLayer.reset();
    bodyLayer.reset();
    blastDetector.reset();
    blastKeyInStep = true;
    snareDucker.reset();
    room.reset();
    convolutionRoom.reset();
    limiter.reset();
    transientShaper.attack.reset();
    transientShaper.sustain.reset();
    transientShaper.gain = 1.0f;
    for (auto* lines : { &dryDelay, &mainDelay })
        for (auto& d : *lines)
            d.clear();
}

juce::AudioProcessorEditor* KickProcessor::createEditor()
{
    return new KickEditor (*this);
}

void KickProcessor::migrateState (juce::ValueTree& tree)
{
    // Runs first because it leaves the version alone; the shared upgrade then stamps it.
    migrateKickState (tree);
    ambrelo::state::upgradeLegacyState (tree, "revVolume", {}, 1.0f);
}
