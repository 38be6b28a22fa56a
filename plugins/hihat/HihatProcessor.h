#pragma once

#include "HihatParameters.h"
#include "blocks/ResonanceTamer.h"
#include "bus/SatelliteSender.h"
#include "bus/StreamRecord.h"
#include "bus/SyncLink.h"
#include "dsp/AmericaEq.h"
#include "dsp/DelayLine.h"
#include "dsp/DuckDetector.h"
#include "dsp/DynamicCut.h"
#include "dsp/GlueCompressor.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/TransientShaper.h"
#include "dsp/TubeStage.h"
#include "frame/FrameProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The Hihat + Cymbal channel strip: fourth-order Cut, the Arizona cut, Shine, three dynamic cuts
    (Harsh, Sizzle, Wash), the Grit tube, ducking under the Snare's hits, glue, Stick and Open,
    the America voicing, the Nevada resonance tamer, then level, mix and limiter, at a latency that
    no switch changes. It transmits its input and its host track name on its satellite link, for
    the drum microphones to cancel the cymbals from, and aligns itself to the Snare. Members are
    public: the editor reads meters and bus state. */
class HihatProcessor : public ambrelo::FrameProcessor
{
public:
    HihatProcessor();
    ~HihatProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;
    void updateTrackProperties (const TrackProperties& properties) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    using FrameProcessor::getStateInformation;

    /** Audio thread, once per chunk and at the end of prepareToPlay. Filters are redesigned (in
        place) only when the value they depend on moved. */
    void updateParameters() noexcept;

    /** The slot the plug-in transmits on; the editor's lamp shows it. */
    int satSlotIndex() const noexcept { return satellite.slotIndex(); }

    virveli::SyncLink sync;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    /** The tonal EQ: the two halves of the Cut high-pass, the Arizona cut and its upper helper,
        the Rise peak and the Air shelf. */
    enum EqPair { cutA, cutB, arizonaA, arizonaB, risePeak, airShelf, eqPairs };
    std::array<ambrelo::IirPair, eqPairs> eq;
    ambrelo::DynamicCut harsh, sizzle, wash;
    ambrelo::GlueCompressor glue;
    ambrelo::DuckDetector snareDuck;
    ambrelo::TransientShaper transient;
    ambrelo::AmericaEq america;
    ambrelo::ResonanceTamer nevada;
    int tamerLatency = 1024;
    ambrelo::TubeStage grit;
    ambrelo::Limiter limiter;

    std::array<ambrelo::DelayLine, 2> lookbackDelay, dryDelay;
    int lookback = 1024;
    /** How far ahead of the audio it ducks the Snare's stream is read (6 ms, at most maxLagSamples). */
    int duckLead = 288;
    std::vector<float> snareStream;
    /** Whether this chunk's Snare stream was read; the editor's duck lamp shows it. */
    std::atomic<bool> snareStreamOk { false };
    ambrelo::ReadCursor snareCursor;

    juce::SmoothedValue<float> inputGain, outputGain;
    juce::AudioBuffer<float> dryCopy;
    /** Where the Cut's filters run while it is switched out of the path. */
    juce::AudioBuffer<float> cutScratch;

    /** The sync link's largest correction (7 ms), part of the latency. */
    int maxLagSamples = 1;

    /** The transmitter of the satellite link and its 250 ms track-name timer. */
    ambrelo::SatelliteSender satellite;

protected:
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    HihatParams params;

    // The values the filters were last designed from; -1 designs at the next update.
    float lastCut = -1.0f, lastScoop = -1.0f, lastScoopWide = -1.0f, lastRise = -1.0f, lastAir = -1.0f,
          lastDuckRel = -1.0f;

    /** The switches and mix of one chunk. */
    struct ChunkSettings
    {
        bool eqOn, gritOn, duckOn, transOn, satOn, limOn, shineOn, tameOn, ameOn, cutOff;
        float wet;
    };
    ChunkSettings readChunkSettings() const noexcept;
    void readSnareStream (bool duckOn, std::int64_t pos, int n) noexcept;
    void processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    void flushDenormals() noexcept;

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HihatProcessor)
};
