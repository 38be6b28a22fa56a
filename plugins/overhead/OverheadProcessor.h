#pragma once

#include "blocks/RoomSmash.h"
#include "blocks/RoomTail.h"
#include "blocks/SmashEq.h"
#include "bus/CrossfadeDelay.h"
#include "bus/SatelliteSender.h"
#include "bus/StreamRecord.h"
#include "bus/SyncAnalyser.h"
#include "bus/SyncLink.h"
#include "dsp/AmericaEq.h"
#include "dsp/BandCompressor.h"
#include "dsp/DelayLine.h"
#include "dsp/DuckDetector.h"
#include "dsp/DynamicCut.h"
#include "dsp/GlueCompressor.h"
#include "dsp/IirPair.h"
#include "dsp/Limiter.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/SqueezeComp.h"
#include "dsp/TransientShaper.h"
#include "dsp/TubeDryMatch.h"
#include "dsp/TubeStage.h"
#include "frame/FrameProcessor.h"
#include "OverheadParameters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The Overhead/Room channel strip. On an overhead pair: high- and low-pass, two band compressors,
    the clank cut with its loudness keeping, dynamic cuts, top shelves, grit, ducking under the
    Snare's and the Kick's hits, glue, parallel slam, transient shaping, the America voicing, mono
    low and width, output and limiter. Its centre aligner lines the left and right microphones up
    on the snare with a second analyser; it aligns to the Snare and transmits its input on its
    satellite link. In the Room role the same knobs also drive a room tail, a smash compressor
    with grit after it and a room voicing, blended in over 30 ms. The latency is fixed by the rate
    and block size. Members are public: the editor reads meters and bus state. */
class OverheadProcessor : public ambrelo::FrameProcessor
{
public:
    OverheadProcessor();
    ~OverheadProcessor() override;

    static ambrelo::ParameterLayout createParameterLayout();

    /** The latency at a sample rate and block size: look-back, the centre delay, the sync link's
        base delay and the limiter's look-ahead; constant whatever is switched. */
    static int latencyFor (double sampleRate, int samplesPerBlock);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** 1.5 s in the Room role, 0.5 s otherwise: follows "role" at once. */
    double getTailLengthSeconds() const override;

    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    juce::AudioProcessorEditor* createEditor() override;

    /** "role" > 0.5. */
    bool isRoom() const noexcept;

    /** Audio thread, once per chunk and at the end of prepareToPlay. Filters are redesigned (in
        place) only when a value they depend on moved. */
    void updateParameters() noexcept;

    /** Turns n key samples into the detector's gains in place, as calling process on each would.
        A silent key into a detector at rest gives exactly 1 and leaves it at rest, so that run is
        skipped (the usual case without a Snare on the bus). */
    static void duckGains (ambrelo::DuckDetector& duck, float* key, int n) noexcept;

    /** The centre aligner's lamp: its analyser's state (0 dark, 1 measuring, 2 locked). */
    int centreState() const noexcept { return centreAnalyser.state.load (std::memory_order_relaxed); }

    // Time alignment to the Snare (bus record 4 published).
    virveli::SyncLink syncLink;
    std::int32_t restoredLag = 0; // samples at 48 kHz
    float restoredPolarity = 1.0f;
    bool hasRestoredLock = false;
    bool prepared = false;

    // The centre aligner: the right channel against the left.
    virveli::SyncAnalyser centreAnalyser { "Ambrelo Sync" };
    std::array<ambrelo::CrossfadeDelay, 2> centreDelay;
    /** The chunk's (left, right) pairs for the analyser, handed over once per chunk. */
    std::vector<float> centreOwn, centreRef;
    std::int32_t centreMaxLag = 240;
    std::int32_t restoredCentreLag = 0; // samples at 48 kHz
    bool centreRestorePending = false;

    enum EqFilter
    {
        west1,
        west2,
        east1,
        east2,
        valleyPeak,
        mississippiPeak,
        blueRidgePeak,
        airShelf,
        numEqFilters
    };
    std::array<ambrelo::IirPair, numEqFilters> eqFilters;
    ambrelo::IirPair kickKeyOwn, kickKeyBus, duckLowPass;
    ambrelo::BandCompressor rockies, kansas;
    ambrelo::DynamicCut harsh, wash;
    ambrelo::LoudnessMatch mississippiMatch;
    ambrelo::TubeStage grit;
    ambrelo::GlueCompressor glue;
    ambrelo::DuckDetector snareDuck, kickDuck;
    ambrelo::SqueezeComp slamComp;
    ambrelo::TransientShaper transient;
    ambrelo::AmericaEq america;
    ambrelo::IirPair monoLowFilter;
    float monoLow = 1.0f, monoLowTarget = 1.0f, monoLowCoef = 0.0f, width = 1.0f;
    ambrelo::Limiter limiter;

    ambrelo::RoomTail roomTail;
    ambrelo::RoomSmash smash;
    ambrelo::TubeStage roomGrit;
    ambrelo::TubeDryMatch dryMatch;
    ambrelo::SmashEq smashEq;
    juce::SmoothedValue<float> roleRamp;

    std::array<ambrelo::DelayLine, 2> inputDelay;
    std::array<ambrelo::DelayLine, 2> dryTap;
    int lookback = 1024;
    int duckLead = 288;
    std::vector<float> snareKey, kickKey;
    /** The chunk's role-ramp, output-gain and (all Room) smash-gain values, one per sample. */
    std::vector<float> rampValues, outputGains, smashGains;
    /** A copy of the chunk: for the parallel slam in the Overhead role, for the grit-matched dry
        path in the Room role. */
    std::array<std::vector<float>, 2> chunkCopy;
    // Whether the last chunk read the Snare's and the Kick's streams (editor indicators).
    std::atomic<bool> snareAlive { false }, kickAlive { false };
    juce::AudioBuffer<float> dryBuffer;

    ambrelo::SatelliteSender sender;
    juce::SmoothedValue<float> inputGain, outputGain;
    ambrelo::ReadCursor snareCursor, kickCursor;

    /** The values the designs were last made for: west, east, kansasFreq, mississippi, valley,
        bend, blueRidge, air, compAtk, compRel, glueAtk, glueRel, duckRel. */
    struct DesignCache
    {
        float west, east, kansasFreq, mississippi, valley, bend, blueRidge, air, compAtk, compRel, glueAtk, glueRel,
            duckRel;
    };
    static constexpr DesignCache freshCache { -1, -1, -1, -1, -1, -99, -1, -1, -1, -1, -1, -1, -1 };
    DesignCache cache = freshCache;

protected:
    void addStateProperties (juce::ValueTree& copy) override;
    void restoreStateProperties (const juce::ValueTree& tree) override;
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override;

private:
    OverheadParams params;

    /** The switches and mix constants of one chunk. */
    struct ChunkSettings
    {
        bool eqOn, dynOn, misOn, ridgeOn, ameOn, gritOn, duckOn, transOn, satOn, limOn, harshOn, centreOn;
        float wet, dry, slam, steep;
    };

    ChunkSettings readChunkSettings (int channels) const noexcept;
    void prepareTone();
    void prepareRoom();
    void prepareAlignment();
    void readDuckKeys (std::int64_t pos, int n, bool duckOn) noexcept;
    void setCentreTargets (bool active) noexcept;
    void processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    /** Everything after the delays, over the chunk in place; snareKey and kickKey hold the ducking
        gains by then. */
    void toneChain (float* const* x, int ch, int n, const ChunkSettings& s) noexcept;
    void flushDenormals() noexcept;

    ambrelo::Vayla* bus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverheadProcessor)
};
