#pragma once

#include "TomParameters.h"
#include "blocks/AttackTube.h"
#include "blocks/ChannelSection.h"
#include "blocks/TomEq.h"
#include "bus/SyncLink.h"
#include "dsp/AmericaEq.h"
#include "dsp/BleedReducer.h"
#include "dsp/ConvolutionRoom.h"
#include "dsp/DelayLine.h"
#include "dsp/Exciter.h"
#include "dsp/Gate.h"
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

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

/** The Tom channel strip: satellite cancelling and alignment to the Snare (time only, never
    polarity) on record 3, a low cut and a gate keyed by the tuning with a 5 ms look-ahead, bleed
    reduction, the tuned EQ of the tom type with its Nevada cut and level match, stick peak, air,
    exciter and the attack layer, squeeze and parallel slam, a transient shaper whose sustain acts on
    the low band only, a room of feedback-delay lines and a convolution chamber with a breath
    layer, the America voicing, the console Channel section, pan, mix and limiter, at a latency
    that no switch changes. Members are public: the editor reads meters and bus state. */
class TomProcessor : public ambrelo::FrameProcessor
{
public:
    TomProcessor();
    ~TomProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency at a sample rate and block size; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Audio thread, once per chunk and at the end of prepareToPlay. Filters are redesigned (in
        place) only when a value they depend on moved. */
    void updateParameters() noexcept;

    ambrelo::Gate gate;
    ambrelo::Limiter limiter;
    ambrelo::AttackTube attackLayer;

    virveli::SyncLink sync;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    ambrelo::TomEq eq;
    ambrelo::AmericaEq america;
    ambrelo::ChannelSection channel;
    ambrelo::Exciter exciter;
    ambrelo::BleedReducer bleedReducer;
    ambrelo::SqueezeComp squeeze, slamComp;
    ambrelo::LoudnessMatch nevadaMatch;
    ambrelo::TransientShaper transient;
    ambrelo::RoomFdn room;
    ambrelo::SighLayer breath; // the noise voice
    ambrelo::RoomGate roomGate;

    /** The room's send (high-passed at 250 Hz) and the chamber: the convolution of its band up to
        1 kHz, from the Tom's own response with a 20 ms fade-in. */
    ambrelo::ConvolutionRoom chamber;
    juce::AudioBuffer<float> dryCopy;
    /** The convolution's share of the room (the tom type's); the feedback-delay room has the rest. */
    float chamberShare = 0.36f;

    ambrelo::SatelliteInput satellite;

    /** Band-pass at the tuning: the gate's key, taken before the look-ahead delay. */
    ambrelo::IirPair gateKeyFilter;
    std::array<ambrelo::DelayLine, 2> gateDelay;
    int gateDelaySamples = 1;

    /** The dry path for the mix, the room gate and the breath layer. */
    std::array<ambrelo::DelayLine, 2> dryDelay;
    juce::SmoothedValue<float> inputGain, outputGain, panLeft, panRight;

    /** The sync link's largest correction (5 ms), part of the latency. */
    int maxLagSamples = 1;

    TomParams params;

protected:
    void migrateState (juce::ValueTree& tree) override;
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        bool eqOn, nevadaOn, stickOn, ameOn, gateOn, dynOn, transOn, revOn, limOn;
        float wet, roomLevel, roomWidth, slam;
    };

    void prepareTone();
    void prepareRoom();
    void prepareBusPaths();

    ChunkSettings readChunkSettings() const noexcept;
    /** The passes run in pieces of at most this many samples, their scratch on the stack (about
        10 KB for the first pass at 256). Every block's output is the same whatever the piece;
        longer pieces start and end each block's run less often (256 took about 1.2 % fewer
        instructions over the chunk than 128). */
    static constexpr int passPiece = 256;

    void firstPass (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    void firstPassPiece (float* const* x, int ch, int start, int n, const ChunkSettings& s) noexcept;
    void prepareRoomSend (float* const* x, int ch, int n) noexcept;
    void secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept;
    void secondPassPiece (float* const* x, int ch, int start, int n, bool roomRuns, const ChunkSettings& s) noexcept;
    void flushDenormals() noexcept;

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TomProcessor)
};
