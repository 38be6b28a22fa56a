#pragma once

#include "KickParameters.h"
#include "bus/StreamRecord.h"
#include "bus/SyncLink.h"
#include "dsp/AmericaEq.h"
#include "dsp/BleedReducer.h"
#include "dsp/ConvolutionRoom.h"
#include "dsp/DelayLine.h"
#include "dsp/Gate.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"
#include "dsp/SqueezeComp.h"
#include "dsp/TransientShaper.h"
#include "frame/FrameProcessor.h"
#include "frame/SatelliteInput.h"
#include "layers/BlastDetector.h"
#include "layers/BodyLayer.h"
#include "layers/ClickLayer.h"
#include "layers/KnockLayer.h"
#include "layers/LayerOnset.h"
#include "layers/SnapLayer.h"
#include "layers/SnareDuck.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

/** The Kick channel strip: satellite bleed cancelling and snare-locked alignment, hit-driven
    click, knock, snap and body layers, gate, bleed reducer, the Kick EQ recipe, snare ducking,
    compression, transient shaping, room, voicing EQ, output and limiter, at a latency that no
    switch changes. Members are public: the editor reads meters and bus state straight from them. */
class KickProcessor : public ambrelo::FrameProcessor
{
public:
    KickProcessor();
    ~KickProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency the Kick reports at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** The Kick's own state history: the click curve was widened and a gate could be saved with
        no range before version 4. Leaves the version for the shared upgrade to stamp. */
    static void migrateKickState (juce::ValueTree& tree);

    /** Turns the parameters into block settings; filters are redesigned (in place) only when a
        value they depend on moved. Audio thread, once per chunk, and at the end of prepareToPlay. */
    void updateParameters() noexcept;

    // The blocks, in the order they are prepared (the frame's fields come first).
    ambrelo::Gate gate;
    ambrelo::Limiter limiter;
    ambrelo::ClickLayer clickLayer;
    ambrelo::KnockLayer knockLayer;
    ambrelo::BlastDetector blastDetector;
    /** The blast detector's key and blast envelopes hold the click layer's state (it has run on
        every chunk since the last reset, in blast mode as the layers were). */
    bool blastKeyInStep = true;

    virveli::SyncLink sync;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    // Sub shelf, thump peak, five Texas peaks and the Texas compensation shelf.
    std::array<ambrelo::IirPair, 8> eq;
    ambrelo::AmericaEq americaEq;
    std::array<ambrelo::IirPair, 2> channelEq; // "Channel" shelf and peak
    float lastChannelAmount = -1.0f;

    ambrelo::SnapLayer snapLayer;

    std::int32_t kickOutputOwnerId = 0;
    bool kickOutputClaimed = false;
    std::vector<float> kickOutputBuffer;

    ambrelo::BodyLayer bodyLayer;
    ambrelo::BleedReducer bleedReducer;
    ambrelo::SqueezeComp squeezeComp, slamComp;
    ambrelo::LoudnessMatch texasMatch, eqMatch;
    ambrelo::TransientShaper transientShaper;
    ambrelo::RoomFdn room;
    ambrelo::RoomGate roomGate;

    ambrelo::ConvolutionRoom convolutionRoom;
    juce::AudioBuffer<float> dryCopy;
    /** The algorithmic room's output for the chunk, ahead of the loop that mixes it in. */
    juce::AudioBuffer<float> roomOut;

    ambrelo::SatelliteInput satellite;

    std::array<ambrelo::DelayLine, 2> dryDelay, mainDelay;
    int mainDelaySamples = 0;

    juce::SmoothedValue<float> inputGain, outputGain;

    // Last designed values (update on change); prepareToPlay puts them back to these.
    struct DesignCache
    {
        float sub = -99.0f, tune = -1.0f, thump = -1.0f;
        bool eqActive = false;
        float scoop = -1.0f, scoopWide = -1.0f, scoopPlace = -99.0f;
        float america = -1.0f;
    } cache;

    /** Hits the click, knock and snap detectors found in the current chunk, and the own hits
        the snare duck confirmed (sample, position): each waits for its stage to reach the
        sample. Reserved for a whole chunk in prepareToPlay, so adding never allocates. */
    std::array<std::vector<ambrelo::LayerOnset>, 3> layerOnsets;
    std::vector<std::pair<int, std::int64_t>> ownHits;

    ambrelo::SnareDuck snareDucker;
    std::vector<float> snareStream;
    ambrelo::ReadCursor snareCursor;
    bool snareStreamOk = false;

    /** The snare stream is read this far ahead of the chain's own alignment (2 ms). */
    int snareLead = 0;
    /** The sync link's largest correction (5 ms), part of the latency. */
    int maxLagSamples = 1;

protected:
    void migrateState (juce::ValueTree& tree) override;
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    // Raw parameter values, read once per chunk.
    KickParams params;

    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        bool eqOn, gateOn, dynOn, transOn, revOn, limOn, texOn, clickOn, ameOn, blast;
        float wet, roomLevel, roomWidth, slam;
    };

    // Lifecycle pieces of prepareToPlay.
    void prepareEqAndLayers();
    void prepareDynamics();
    void prepareRoom();
    void prepareBusPaths();
    void releaseKickOutput() noexcept;

    // The chunk's stages.
    ChunkSettings readChunkSettings() noexcept;
    void readBusInputs (std::int64_t pos, int n) noexcept;
    void firstPass (float* const* x, int ch, int n, std::int64_t pos, const ChunkSettings& s) noexcept;
    /** The Low and Texas EQ with their level matches, over the chunk. */
    void runEq (float* const* x, int ch, int n, bool texOn) noexcept;
    void secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept;
    /** After the first pass: the detectors' shared key and level handed to the layers that
        did not run their own (see firstPass). */
    void shareDetectorState (bool blastRan) noexcept;
    void publishOutput (float* const* x, int ch, int n, std::int64_t pos) noexcept;
    void flushDenormals() noexcept;

    /** The chain's delay from its input to the snare duck and layers (everything but the limiter). */
    int alignmentDelay() const noexcept { return maxLagSamples + mainDelaySamples + satellite.lookback + 256; }

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickProcessor)
};
