#pragma once

#include "Render.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Several plug-in instances in one process, each on its own track, played block by block the way
// a multi-core host plays them: every instance on its own thread, all released together for each
// block and waited for before the next, on one timeline that every instance reads through its
// play head, so that their bus positions agree.
namespace ambrelo::host
{
/** The host's timeline: the position of the block being played, the same for every instance. */
struct KitTimeline : juce::AudioPlayHead
{
    std::atomic<std::int64_t> samples { 0 };
    double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override;
};

struct KitInstance
{
    std::string name;   // unique in the kit
    std::string bundle;
    std::unique_ptr<juce::AudioPluginInstance> plugin; // null while removed from the kit
    juce::AudioBuffer<float> track;   // its input; silence past its end
    juce::AudioBuffer<float> output;  // what it played, at the same positions as the track
    RenderStats stats;
    double busySeconds = 0.0;         // its thread's CPU time inside processBlock
    /** A fault: the instance's thread is held up, and the instance misses every block that
        starts before this position (the kit goes on without it). */
    std::int64_t stalledUntil = std::numeric_limits<std::int64_t>::min();
    std::int64_t missedBlocks = 0;
    /** A bus, as a host's group track: when not empty, the instance's input is the sum of these
        instances' outputs of the same block instead of its track. The kit plays every other
        instance first in each block, then the buses. Each source is delayed by what its latency
        falls short of the longest of the kit's channels, as a host's delay compensation lines
        its tracks up; a mono source feeds both channels of a stereo bus, a stereo source feeds a
        mono bus with the mean of its channels. Sources are channels, not buses. */
    std::vector<const KitInstance*> sources;
    /** The latency the instance reported when it was last prepared (for the buses' compensation). */
    int latency = 0;
};

struct KitSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    /** Every instance on its own thread (a multi-core host), or all on the calling thread in order. */
    bool ownThreads = true;
    /** Timeline position of the first sample of the tracks. */
    std::int64_t startPosition = 0;
};

/** Called on the playing thread after every block, with all instances idle: the place to read
    states, change parameters, pace the run, or take an instance out and put it back. */
using BetweenBlocks = std::function<void (std::int64_t nextSample, std::int64_t blockIndex)>;

class KitRunner
{
public:
    KitRunner (std::vector<KitInstance*> instances, KitSettings settings);
    ~KitRunner();

    /** Sets each instance's play head and prepares it for the rate and block size (a new rate for
        all: call again; instances are idle between calls). Outputs are sized to the longest track. */
    void prepare();
    /** Plays samples [from, to) of every track. */
    void play (std::int64_t from, std::int64_t to, const BetweenBlocks& between = {});

    /** Prepares a newly made instance (put back into the kit) as prepare() does. */
    void prepareInstance (KitInstance& instance);

    KitSettings settings;
    KitTimeline timeline;
    std::int64_t length = 0;      // samples of the longest track
    double wallSeconds = 0.0;     // wall time of the played blocks, from release to the last done
    std::int64_t playedSamples = 0;

private:
    struct Pool;
    std::vector<KitInstance*> instances;
    std::unique_ptr<Pool> pool;

    bool hasBuses = false;

    void processInstance (KitInstance& k, std::int64_t pos, int n);
    /** The bus's input for samples [pos, pos + n): its sources' outputs, compensated and summed. */
    void mixSources (const KitInstance& bus, juce::AudioBuffer<float>& block, int channels, std::int64_t pos, int n) const;
};

/** The sync lock a plug-in reports in its state (the "syncLag" at 48 kHz and "syncPol" that the
    family saves when locked). */
struct LockReading
{
    bool locked = false;
    int lagAt48k = 0;
    int polarity = 1;
};
LockReading readLock (juce::AudioPluginInstance& plugin);
/** The same from a state blob as the host saved it. */
LockReading readLock (const juce::MemoryBlock& hostState);

/** The bus as this process's own mapping of the shared block shows it. */
struct StreamReading
{
    int index;
    std::int32_t ownerId;
    std::int64_t lastPos;
    std::int64_t writeCount;
    float peak;
};
struct SatelliteReading
{
    int slot;
    bool active;
    std::string trackName;
    std::int64_t lastPos;
    std::int64_t writeCount;
    float peak;
};
struct BusReading
{
    bool mapped = false;
    bool isPrivate = false;
    std::int32_t attachCount = 0;
    std::vector<StreamReading> streams;
    std::vector<SatelliteReading> satellites;
};
BusReading readBus();

/** Thread CPU time of the calling thread, seconds. */
double threadCpuSeconds();
} // namespace ambrelo::host

namespace ambrelo::host
{
/** The sync band of the plug-in each generated microphone is meant for (the family's own table),
    for the multitrack's sync truth. */
std::vector<std::pair<std::string, std::pair<double, double>>> multitrackSyncBands();
} // namespace ambrelo::host
