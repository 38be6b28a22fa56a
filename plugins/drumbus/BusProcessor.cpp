#include "BusProcessor.h"

#include "BusEditor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

} // namespace

BusProcessor::BusProcessor()
    : FrameProcessor ("drumbus", 1.0, createParameterLayout(), LayoutRule::outputLed), params (apvts)
{
    sampleRate = 48000.0;
    levelMatch.minRatio = 0.1f;
    levelMatch.maxRatio = 8.0f;

    // A new instance opens its editor in the Super Easy view.
    apvts.state.setProperty ("uiNakyma", 1, nullptr);

    // The audio thread only notes a latency change; the message thread reports it.
    apvts.addParameterListener ("bdThru", this);
}

BusProcessor::~BusProcessor()
{
    apvts.removeParameterListener ("bdThru", this);
    stopTimer();
}

ambrelo::ParameterLayout BusProcessor::createParameterLayout()
{
    return BusParams::layout();
}

int BusProcessor::lookaheadFor (double sr)
{
    return std::max (1, juce::roundToInt (0.002 * sr));
}

int BusProcessor::latencyFor (double sr, bool bdThruUsed)
{
    return 2 * lookaheadFor (sr) + (bdThruUsed ? ambrelo::BdThruTracker::busDelaySamples : 0);
}

void BusProcessor::prepareToPlay (double sr, int samplesPerBlock)
{
    beginPrepare (sr, samplesPerBlock);

    floorFilter.reset();
    tameBell.reset();
    america.prepare (sr, 4);
    squash.prepare (sr, maxBlock);
    dist.prepare (sr);
    distDryMatch.prepare (sr);

    tame.prepare (sr, (float) std::min (0.45 * sr, 4000.0), 0.6f);
    tame.fast.setTimes (5.0f, 200.0f, sr);

    levelMatch.prepare (sr, 900.0f, 250.0f);
    levelFilterPre.reset();
    levelFilterPost.reset();
    const float levelHz = (float) std::min (0.45 * sr, 80.0);
    levelFilterPre.setButterworthHighPass (sr, levelHz);
    levelFilterPost.setButterworthHighPass (sr, levelHz);
    levelFilterPre.reset();
    levelFilterPost.reset();

    loud.prepare (sr, maxBlock, 2);

    monoLowTarget = on (params.monoLowOn) ? 1.0f : 0.0f;
    monoLowSplit.prepare (sr, 120.0f);
    monoLowCoef = (float) std::exp (-1.0 / (0.03 * sr));
    monoLowRamp.reset ((int) std::floor (0.03 * sr));
    monoLowSplit.reset();
    monoLowCurrent = monoLowTarget;
    monoLowRamp.setCurrentAndTargetValue (monoLowTarget);

    limiter.prepare (sr);

    const float dryHz[3] = { 80.0f, 150.0f, 3000.0f };
    for (size_t k = 0; k < drySplit.size(); ++k)
    {
        drySplit[k].prepare (sr, dryHz[k]);
    }
    dryDcCoef = (float) (1.0 - juce::MathConstants<double>::twoPi * 8.0 / sr);
    for (int c = 0; c < 2; ++c)
        dryDcIn[c] = dryDcOut[c] = 0.0f;

    if (dryCopy.getNumChannels() != 2 || dryCopy.getNumSamples() != maxBlock)
        dryCopy.setSize (2, maxBlock);

    lookahead = lookaheadFor (sr);
    for (auto& d : dryDelay)
        d.setSize (lookahead);

    // Stops and restarts the tracker's analysis thread: here, where the host prepares, never on
    // the audio path.
    bdThru.prepare (sr, maxBlock, lookahead);

    const int rampSamples = (int) std::floor (0.02 * sr);
    for (auto* ramp : { &inputGain, &outputGain, &squashEngage, &loudEngage })
        ramp->reset (rampSamples);
    inputGain.setCurrentAndTargetValue (dbToGain (read (params.input)));
    outputGain.setCurrentAndTargetValue (on (params.limOn) ? dbToGain (read (params.output)) : 1.0f);
    squashEngage.setCurrentAndTargetValue (squashEngage.getTargetValue());
    loudEngage.setCurrentAndTargetValue (loudEngage.getTargetValue());

    lastFloor = lastAmerica = lastAttack = lastRelease = lastTame = -1.0f;
    lastMode = lastBdThru = -1;
    if ((int) read (params.bdThru) > 0)
        bdThruLatched = true;
    updateParameters();

    // Told here directly: the host prepares outside the audio path. Nothing is left to report.
    const int latency = latencyFor (sr, bdThruLatched);
    activeLatency.store (latency, std::memory_order_relaxed);
    latencyChangePending.store (false, std::memory_order_relaxed);

    squashEngage.setCurrentAndTargetValue (squashEngage.getTargetValue());
    loudEngage.setCurrentAndTargetValue (loudEngage.getTargetValue());

    // The bypass ring is sized for the largest latency this instance can ever report.
    finishPrepare (latency, latencyFor (sr, true));
    longLatencyReported = bdThruLatched;
    stopTimer();
}

void BusProcessor::releaseResources()
{
    stopTimer(); // the next prepareToPlay tells the host any latency still due
    // The tracker's analysis thread keeps running; only states are cleared here.
    squash.reset();
    dist.reset();
    distDryMatch.reset();
    tame.reset();
    loud.reset();
    monoLowSplit.reset();
    monoLowCurrent = monoLowTarget;
    monoLowRamp.setCurrentAndTargetValue (monoLowRamp.getTargetValue());
    limiter.reset();
    for (auto& s : drySplit)
        s.reset();
    for (int c = 0; c < 2; ++c)
        dryDcIn[c] = dryDcOut[c] = 0.0f;
    bdThru.reset();
    america.reset();
    for (auto& d : dryDelay)
        d.clear();
}

void BusProcessor::latchBdThru() noexcept
{
    if (bdThruLatched)
        return;
    bdThruLatched = true;
    activeLatency.store (latencyFor (sampleRate, true), std::memory_order_relaxed);
    latencyChangePending.store (true, std::memory_order_release);
}

void BusProcessor::reportPendingLatency()
{
    if (latencyChangePending.exchange (false, std::memory_order_acquire))
    {
        setLatencySamples (activeLatency.load (std::memory_order_relaxed));
        longLatencyReported = true;
    }
}

void BusProcessor::timerCallback()
{
    reportPendingLatency();
    // Once told, the latency never changes again; with BD Thru back at Off nothing is coming.
    if (longLatencyReported || (int) read (params.bdThru) <= 0)
        stopTimer();
}

void BusProcessor::parameterChanged (const juce::String&, float newValue)
{
    if (newValue > 0.5f && ! longLatencyReported && juce::MessageManager::existsAndIsCurrentThread())
        startTimerHz (30);
}

juce::AudioProcessorEditor* BusProcessor::createEditor()
{
    return new BusEditor (*this);
}
