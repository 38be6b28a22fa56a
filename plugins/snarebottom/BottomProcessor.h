#pragma once

#include "BottomParameters.h"
#include "bus/SyncLink.h"
#include "dsp/AmericaEq.h"
#include "dsp/DynamicCut.h"
#include "dsp/Exciter.h"
#include "dsp/Gate.h"
#include "dsp/GlueCompressor.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/TransientShaper.h"
#include "dsp/TubeStage.h"
#include "frame/FrameProcessor.h"
#include "frame/SatelliteInput.h"

#include <array>
#include <cstdint>

/** The channel strip for the microphone under the snare (the wires): aligned in time to the
    Snare's stream (bus record 2 is its own), cleaned of the cymbal on its satellite link, then
    polarity, cut, the Overhead tone with its harsh cut, honk, the fixed steps, air and sizzle,
    glue, gate, tube, snap and rattle, the America voicing, output with Mix and the limiter, at a
    latency that no switch changes. Members are public: the editor reads meters and bus state. */
class BottomProcessor : public ambrelo::FrameProcessor
{
public:
    BottomProcessor();
    ~BottomProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Audio thread, once per chunk and at the end of prepareToPlay. Filters are redesigned (in
        place) only when a value they depend on moved. */
    void updateParameters() noexcept;

    /** The twelve EQ filters, in chain order within their sections. */
    enum EqIndex
    {
        cutA, cutB, honk, step500, step1k, step2k, step4k, airShelf, oh1100, oh1850, oh4700, oh9000, numEq
    };

    ambrelo::Gate gate;
    ambrelo::Limiter limiter;
    ambrelo::SatelliteInput satellite;
    ambrelo::GlueCompressor glue;

    virveli::SyncLink sync;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    std::array<ambrelo::IirPair, numEq> eq;
    ambrelo::DynamicCut harshCut; // part of the Overhead tone
    ambrelo::AmericaEq americaEq;
    ambrelo::TubeStage tube;
    ambrelo::Exciter sizzle;
    ambrelo::TransientShaper transientShaper;

    juce::AudioBuffer<float> dryCopy;
    juce::SmoothedValue<float> inputGain, outputGain;

    /** The sync link's largest correction (5 ms), part of the latency. */
    int maxLagSamples = 1;

protected:
    void migrateState (juce::ValueTree& tree) override;
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    BottomParams params;

    /** What the filters were last designed from. No parameter can hold the values the caches are
        reset to, so the update after a preparation designs everything. */
    struct DesignCache
    {
        float cutHz = -1.0f;
        std::array<float, 5> steps {}; // eq500, eq1k, eq2k, eq4k, air
        bool eqDesigned = false;
        float honkHz = -1.0f, honkDb = -1.0f, honkQ = -1.0f;
        float overhead = -1.0f;
    };
    DesignCache cache;

    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        float polarity;
        bool eqOn, gateOn, dynOn, tubeOn, transOn, limOn, ohOn, airOn, honkOn;
        float wet;
    };

    ChunkSettings readChunkSettings() const noexcept;
    void runChain (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    void flushDenormals() noexcept;

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomProcessor)
};
