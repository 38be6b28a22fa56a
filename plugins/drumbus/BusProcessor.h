#pragma once

#include "blocks/BdThruTracker.h"
#include "blocks/LoudLimiter.h"
#include "blocks/SquashCompressor.h"
#include "dsp/AmericaEq.h"
#include "dsp/DelayLine.h"
#include "dsp/DynamicCut.h"
#include "dsp/IirCascade2.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/LinkwitzRiley4.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/TubeDryMatch.h"
#include "dsp/TubeStage.h"
#include "frame/FrameProcessor.h"
#include "BusParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The Drum Bus: floor and sub, the Squash compressor with its modes, tube distortion, tame, the
    America voicing, a level match back to the level before Squash, the three-band Loud limiter,
    mono low, output limiter and a phase-matched dry path for the Mix. With BD Thru it finds the
    Kick's published output inside the bus, keeps it out of the processing and puts it back
    untouched. Its latency is two look-aheads, plus the tracker's bus delay once BD Thru has been
    used in the instance's life. Members are public: the editor reads meters and tracker state. */
class BusProcessor : public ambrelo::FrameProcessor,
                     private juce::Timer,
                     private juce::AudioProcessorValueTreeState::Listener
{
public:
    BusProcessor();
    ~BusProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** 2 x the look-ahead, plus the tracker's bus delay once BD Thru has been used. */
    static int latencyFor (double sampleRate, bool bdThruUsed);
    /** max(1, nearest integer to 2 ms). */
    static int lookaheadFor (double sampleRate);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Audio thread, once per chunk, and once in prepareToPlay. Filters are redesigned (in place)
        only when a value they depend on changed. */
    void updateParameters() noexcept;

    /** The latency the audio path runs at now. It is ahead of getLatencySamples() from the block
        where BD Thru latches until the message thread has told the host. */
    int latencyInUse() const noexcept override { return activeLatency.load (std::memory_order_relaxed); }

    BusParams params;

    ambrelo::SquashCompressor squash;
    ambrelo::LoudLimiter loud;
    ambrelo::BdThruTracker bdThru;
    ambrelo::IirCascade2 floorFilter;
    ambrelo::IirPair tameBell;
    ambrelo::AmericaEq america;
    ambrelo::TubeStage dist;
    ambrelo::TubeDryMatch distDryMatch;
    ambrelo::DynamicCut tame;
    ambrelo::LoudnessMatch levelMatch;
    ambrelo::IirCascade2 levelFilterPre, levelFilterPost;
    ambrelo::LinkwitzRiley4 monoLowSplit;
    float monoLowCurrent = 1.0f, monoLowTarget = 1.0f, monoLowCoef = 0.0f;
    juce::SmoothedValue<float> monoLowRamp;
    ambrelo::Limiter limiter;
    std::array<ambrelo::LinkwitzRiley4, 3> drySplit;
    float dryDcIn[2] {}, dryDcOut[2] {};
    float dryDcCoef = 0.0f;
    std::array<ambrelo::DelayLine, 2> dryDelay;
    juce::SmoothedValue<float> inputGain, outputGain;
    juce::SmoothedValue<float> squashEngage, loudEngage;
    float lastSwell = 0.0f, lastLoud = 0.0f;
    juce::AudioBuffer<float> dryCopy;
    float lastFloor = -1.0f, lastAmerica = -1.0f, lastAttack = -1.0f, lastRelease = -1.0f, lastTame = -1.0f;
    std::int32_t lastMode = -1, lastBdThru = -1;
    /** BD Thru has been switched on at least once in this instance: never cleared. */
    bool bdThruLatched = false;
    int lookahead = 96;

protected:
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        bool floorOn, distActive, limOn, ameOn, tameActive;
        float wet, share;
    };

    ChunkSettings readChunkSettings() const noexcept;
    /** Audio thread: BD Thru is used for the first time. The audio path runs at the longer
        latency from now on; the host is told from the message thread. */
    void latchBdThru() noexcept;
    void processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    float dryPath (int c, float x, float squashShare, float loudShare, bool distActive) noexcept;
    void monoLow (float* const* x, int ch, int i) noexcept;
    void flushDenormals() noexcept;

    /** Message thread: reports a latency the audio thread has noted; the timer runs only while
        BD Thru is on and its latency not yet told, so an instance posts no message of its own
        otherwise (a host that drops it must find nothing of ours due in its run loop). */
    void timerCallback() override;
    /** BD Thru switched from the editor, the host's controller or a loaded state (message thread):
        the timer starts. Calls from the audio thread leave it to the editor or the next prepare. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

public:
    /** Message thread (the processor's timer, the editor's): tells the host a latency the audio
        thread has noted, once. */
    void reportPendingLatency();

private:
    bool longLatencyReported = false; // message thread only

    std::atomic<int> activeLatency { 192 };
    std::atomic<bool> latencyChangePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusProcessor)
};
