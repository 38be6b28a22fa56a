#include "BottomProcessor.h"

#include "bus/Vayla.h"
#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

BottomProcessor::BottomProcessor()
    : FrameProcessor ("snarebottom", 0.0, createParameterLayout(), LayoutRule::outputLed), params (apvts)
{
    gate.thresholdDb = 26.0f;
    gate.rangeDb = 18.0f;
    gate.ratio = 4.0f;
    // The Snare Bottom's glue: ratio 6, 1 ms / 300 ms until the parameters say otherwise.
    glue.ratio = 6.0f;
    glue.sidechainMode = 1;
    glue.setTimes (1.0f, 300.0f);
    transientShaper.sustainScale = 0.0062f;
    bus = ambrelo::vayla();

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);
}

BottomProcessor::~BottomProcessor() = default;

int BottomProcessor::latencyFor (double sr, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    const int lookback = std::max (1024, block); // satellite look-back
    // The sync link's centre delay, rounded as the link rounds it (220.5 samples at 44.1 kHz is 220).
    const int maxLag = std::max (1, juce::roundToInt (5.0f * 0.001 * sr));
    const int limiterLookAhead = std::max (1, juce::roundToInt (0.002 * sr));
    constexpr int satelliteAlign = 256;
    return maxLag + lookback + limiterLookAhead + satelliteAlign;
}

void BottomProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);
    for (auto& p : eq)
        p.reset();

    harshCut.prepare (sr, (float) std::min (0.45 * sr, 3200.0), 0.9f);
    harshCut.amountDb = 0.0f;
    americaEq.prepare (sr, 3);

    // The cut is designed at once for this rate; the update below designs it again only when it moves.
    const float cutHz = params.cut->load();
    eq[cutA].setHighPass (sr, cutHz, 0.7071f);
    eq[cutB].setHighPass (sr, cutHz, 0.7071f);

    sizzle.prepare (sr, 3000.0, 9000.0);
    gate.prepare (sr);
    glue.ratio = 6.0f;
    glue.sidechainMode = 1;
    glue.prepare (sr);
    tube.prepare (sr);
    transientShaper.prepare (sr, 0.64f, 0.58f);
    transientShaper.attack.linked = true;
    transientShaper.sustain.linked = true;
    limiter.prepare (sr);

    satellite.prepare (sr, maxBlock);
    dryCopy.setSize (2, maxBlock);

    inputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.reset ((int) std::floor (0.02 * sr));
    inputGain.setCurrentAndTargetValue (dbToGain (params.input->load()));
    outputGain.setCurrentAndTargetValue (params.limOn->load() > 0.5f ? dbToGain (params.output->load()) : 1.0f);

    cache = DesignCache {};
    updateParameters();

    sync.prepare (sr, maxBlock, satellite.lookback, virveli::syncConfig::snareBottom);
    maxLagSamples = sync.maxLag;
    if (hasRestoredLock)
        sync.restoreLock (restoredLag, restoredPolarity);
    prepared = true;

    finishPrepare (maxLagSamples + satellite.lookback + limiter.lookahead() + 256);
}

void BottomProcessor::releaseResources()
{
    sync.release();
    gate.reset();
    glue.reset();
    harshCut.reset();
    americaEq.reset();
    tube.reset();
    limiter.reset();
    transientShaper.reset();
}
