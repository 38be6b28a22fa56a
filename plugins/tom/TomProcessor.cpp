#include "TomProcessor.h"

#include "bus/Vayla.h"
#include "dsp/EmbeddedResources.h"
#include "frame/ChannelStrip.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

    const float chamberTop = (float) std::min (0.45 * sr, 1000.0);
    chamberHighCut[0].setLowPass (sr, chamberTop, 0.5412f);
    chamberHighCut[1].setLowPass (sr, chamberTop, 1.3066f);
    for (auto& p : chamberHighCut)
        p.reset();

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

bool TomProcessor::loadRoomImpulse (juce::dsp::Convolution& convolution, const void* data, size_t size, float fadeMs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) (60.0 * reader->sampleRate))
        return false;

    juce::AudioBuffer<float> ir ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&ir, 0, ir.getNumSamples(), 0, true, true))
        return false;

    // The fade-in keeps the response's first click out of the chamber.
    const int n = std::min (juce::roundToInt (fadeMs * 0.001 * reader->sampleRate), ir.getNumSamples());
    for (int c = 0; c < ir.getNumChannels(); ++c)
    {
        float* x = ir.getWritePointer (c);
        for (int j = 0; j < n; ++j)
            x[j] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) j / (float) n);
    }
    convolution.loadImpulseResponse (std::move (ir), reader->sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    return true;
}

void TomProcessor::prepareRoom()
{
    const double sr = sampleRate;
    room.prepare (sr);
    breath.prepare (sr, 1800.0, 900.0, ambrelo::SighLayer::tomVoice);

    const float f = (float) std::min (0.45 * sr, 250.0);
    roomInputFilter[0].setHighPass (sr, f, 0.5412f);
    roomInputFilter[1].setHighPass (sr, f, 1.3066f);
    for (auto& p : roomInputFilter)
        p.reset();

    roomGate.prepare (sr);
    limiter.prepare (sr);

    // Partitions of at least 256 samples: a tiny host block would cut the response into tens of
    // thousands of them. Shorter chunks still go through without latency.
    const int convolutionBlock = std::max (maxBlock, 256);
    roomConvolution.prepare ({ sr, (juce::uint32) convolutionBlock, 2 });
    const auto& ir = ambrelo::tomRoomImpulseResource();
    chamberLoaded = loadRoomImpulse (roomConvolution, ir.getData(), ir.getSize(), 20.0f);

    // The response is loaded in the background and swapped in by process(): run silence through
    // until it is in (3 s at most), then a little more so no fade of the swap is left. Without a
    // response there is nothing to wait for.
    if (chamberLoaded)
    {
        juce::AudioBuffer<float> scratch (2, convolutionBlock);
        const auto runSilence = [&]
        {
            scratch.clear();
            juce::dsp::AudioBlock<float> block (scratch);
            roomConvolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        };
        const auto start = juce::Time::getMillisecondCounter();
        while (roomConvolution.getCurrentIRSize() < 1000 && juce::Time::getMillisecondCounter() - start < 3000)
        {
            runSilence();
            juce::Thread::sleep (1);
        }
        for (int done = 0; done < (int) (0.2 * sr); done += convolutionBlock)
            runSilence();
    }
    roomConvolution.reset();

    roomSend.setSize (2, maxBlock);
    roomWet.setSize (2, maxBlock);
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
        d.setSize (gateDelaySamples);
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
    sync.releaseRecords();
    gate.reset();
    attackLayer.reset();
    room.reset();
    breath.reset();
    roomConvolution.reset();
    limiter.reset();
    transient.reset();
    for (auto& d : dryDelay)
        d.clear();
}

juce::AudioProcessorEditor* TomProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void TomProcessor::migrateState (juce::ValueTree& tree)
{
    ambrelo::state::upgradeLegacyState (tree, "revVolume", "excite", 4.3333335f);
}
