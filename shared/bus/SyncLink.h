#pragma once

#include "bus/CrossfadeDelay.h"
#include "bus/StreamRecord.h"
#include "bus/SyncAnalyser.h"
#include "bus/Vayla.h"
#include "dsp/DelayLine.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace virveli
{
/** The sync configuration of one plug-in, as its prepareToPlay passes it to SyncLink::prepare. */
struct SyncConfig
{
    int syncIndex;
    SyncBand band;
    float maxLagMs;
};

namespace syncConfig
{
inline constexpr SyncConfig kick { 1, { 50.0f, 400.0f, true }, 5.0f };
inline constexpr SyncConfig tom { 3, { 150.0f, 2500.0f, false }, 5.0f };
inline constexpr SyncConfig snare { 0, { 100.0f, 1500.0f, true }, 5.0f };
inline constexpr SyncConfig overhead { 4, { 200.0f, 3000.0f, true }, 10.0f };
inline constexpr SyncConfig snareBottom { 2, { 80.0f, 400.0f, false }, 5.0f };
inline constexpr SyncConfig hihatCymbal { 4, { 200.0f, 1500.0f, true }, 7.0f };
} // namespace syncConfig

/** The audio-thread half of the time alignment: publishes the plug-in's sync stream, becomes the
    reference or feeds own/reference pairs to its analyser, and applies the measured lag and
    polarity through two crossfading delays whose base delay is maxLag, so the latency never moves. */
class SyncLink
{
public:
    static constexpr int referenceIndex = 0;

    SyncLink();
    ~SyncLink();

    /** Message thread; restarts the analyser. */
    void prepare (double sr, int maximumBlockSize, int lookbackSamples, int newSyncIndex, SyncBand newBand,
                  float maxLagMs);
    void prepare (double sr, int maximumBlockSize, int lookbackSamples, const SyncConfig& config)
    {
        prepare (sr, maximumBlockSize, lookbackSamples, config.syncIndex, config.band, config.maxLagMs);
    }

    /** Audio thread, once per chunk at block position pos. */
    void processBlock (bool syncOn, std::int64_t pos, int n, const float* const* channels, int numChannels) noexcept;

    /** Applies a lock saved at 48 kHz; the delays follow at the next block with sync on. A lag that
        is not a finite number restores nothing. */
    void restoreLock (double lagAt48k, float lockPolarity) noexcept;
    /** Gives back the records this instance holds. */
    void releaseRecords() noexcept;
    /** The owner's releaseResources: gives back the records and stops the analyser, so a released
        instance leaves no thread running (prepare starts it again). Message thread. */
    void release() noexcept;

    std::int32_t ownerId = 0;
    SyncAnalyser analyser { "Ambrelo Sync" };
    ambrelo::CrossfadeDelay delays[2];
    ambrelo::DelayLine ownDelayLine;
    ambrelo::ReadCursor refCursor;
    std::vector<float> refBuffer, ownBuffer;

    int syncIndex = 1;
    SyncBand band;
    double sampleRate = 48000.0;
    int maxLag = 480;
    int lookback = 1024;
    int channelIndex = -1; // -1: the mean of the channels
    /** For a link that never flips (no polarity applied): the owner flips its signal itself after
        the link (the Snare Bottom's polarity switch, set every chunk), so a lock that finds the
        signal inverted is the one that agrees and is applied, without a flip of its own. */
    bool flippedDownstream = false;

    // Read by the editor's sync lamp.
    std::atomic<bool> isReference { false };
    std::atomic<bool> syncActive { false };
    std::atomic<bool> refOk { false };
    std::atomic<bool> ownClaimed { false };
    /** Set by restoreLock: the lock stands until the reference has actually been read once. */
    std::atomic<bool> restoredLockPending { false };

private:
    void processChunk (bool syncOn, std::int64_t pos, int offset, int n, const float* const* channels,
                       int numChannels) noexcept;
    void setTargets (int delay, float gain) noexcept;

    ambrelo::Vayla* bus = nullptr;
};
} // namespace virveli
