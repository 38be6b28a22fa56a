#pragma once

#include "blocks/BandComp.h"
#include "blocks/BodyTone.h"
#include "blocks/SnareEqCascade.h"
#include "bus/SyncLink.h"
#include "dsp/BleedReducer.h"
#include "dsp/ConvolutionRoom.h"
#include "dsp/DelayLine.h"
#include "dsp/Exciter.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"
#include "dsp/SighLayer.h"
#include "dsp/SqueezeComp.h"
#include "dsp/TransientShaper.h"
#include "frame/FrameProcessor.h"
#include "frame/SatelliteInput.h"
#include "SnareParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

/** The Snare channel strip and the time reference of the family: while "Sync" is on it publishes
    bus stream record 0, which every other channel aligns to and ducks on. Satellite cancelling,
    bleed reduction, the ten-filter EQ cascade with the Florida box cut and its loudness keeping,
    crack, air and exciter, body and crack band compressors, the body tone, transient shaping,
    parallel slam, the breath layer, a room fed by both, the America peak, output and limiter, at a
    latency that no switch changes. Members are public: the editor reads meters and bus state. */
class AmbreloSnareProcessor : public ambrelo::FrameProcessor
{
public:
    AmbreloSnareProcessor();
    ~AmbreloSnareProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Audio thread, once per chunk and at the end of prepareToPlay. The EQ cascade and the band
        filters are redesigned (in place) only when a value they depend on moved. */
    void updateParameters() noexcept;

    ambrelo::BandComp bodyComp, crackComp;
    ambrelo::Limiter limiter;
    ambrelo::SatelliteInput satellite;

    virveli::SyncLink sync;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    ambrelo::SnareEqCascade::Pairs eq;
    ambrelo::LoudnessMatch floridaMatch;
    ambrelo::BleedReducer bleedReducer;
    ambrelo::RoomGate roomGate;
    ambrelo::SqueezeComp slamComp;
    ambrelo::Exciter exciter;
    ambrelo::BodyTone bodyTone;
    ambrelo::TransientShaper transient;
    ambrelo::RoomFdn room;
    ambrelo::SighLayer sigh; // with its own-signal voice

    ambrelo::ConvolutionRoom convolutionRoom;
    juce::AudioBuffer<float> dryCopy;
    /** Per-sample values one stage of a chunk hands to a later one (body band, breath, gains, the algorithmic room). */
    juce::AudioBuffer<float> scratch;
    /** The convolution's share of the room; the feedback-delay room has the rest. */
    float chamberShare = 0.3f;

    std::array<ambrelo::DelayLine, 2> dryDelay;
    juce::SmoothedValue<float> inputGain, outputGain;

    /** The twelve EQ values the cascade was last designed from. */
    ambrelo::SnareEqCascade::Snapshot eqSnapshot {};
    /** The body frequency the room's tune cut was last designed at. */
    float roomTuneHz = -1.0f;

    /** The sync link's largest correction (5 ms), part of the latency. */
    int maxLagSamples = 1;

protected:
    void migrateState (juce::ValueTree& tree) override;
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    SnareParams params;
    /** america, lowFreq, lowGain, florFreq, florDepth, florSteep, florTail, hiFreq, hiWidth,
        hiGain, shelfFreq, shelfGain: the values the EQ cascade is designed from. */
    const std::array<const std::atomic<float>*, 12> eqValues;

    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        bool eqOn, dynOn, transOn, revOn, limOn, florOn, crackOn, ameOn, hiDynOn;
        float wet, roomLevel, roomWidth, slam;
    };

    void prepareTone();
    void prepareRoom();
    void prepareBusPaths();

    ChunkSettings readChunkSettings() const noexcept;
    void firstPass (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    void secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept;
    void flushDenormals() noexcept;

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbreloSnareProcessor)
};
