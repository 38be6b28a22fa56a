/*
 * Plays a set of plug-in instances block by block and reads back the state they leave. prepare()
 * sizes the outputs and clears the counters; play() then moves the timeline, runs the channels and
 * after them the buses, and times each block, on the calling thread or through a pool of one
 * thread per instance. Instances are borrowed by pointer and must outlive the runner. The
 * functions after the runner do not depend on it.
 */
#include "Kit.h"

#include "bus/Vayla.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <time.h>

namespace ambrelo::host
{
// The acquire load pairs with the release store in play(), since instances may ask from their own
// threads. Sample 24000 at 48 kHz reads as 0.5 s.
juce::Optional<juce::AudioPlayHead::PositionInfo> KitTimeline::getPosition() const
{
    PositionInfo info;
    const auto t = samples.load (std::memory_order_acquire);
    info.setTimeInSamples (t);
    info.setTimeInSeconds ((double) t / sampleRate);
    info.setIsPlaying (true);
    return info;
}

// Time spent waiting or preempted adds nothing. Only the difference of two readings on the same
// thread is meaningful.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

/** One thread per instance. Each block the player and every worker meet at the gate twice: once
    to release the block (all workers start together), once when all are done. */
struct KitRunner::Pool
{
    explicit Pool (KitRunner& r, size_t n) : runner (r), gate ((std::ptrdiff_t) n + 1), twoPhases (r.hasBuses)
    {
        for (size_t i = 0; i < n; ++i)
            threads.emplace_back ([this, i] { work (i); });
    }

    ~Pool()
    {
        // quit is set before the player arrives, so the workers released by this meeting see it
        // and return without going on to the end-of-block meeting.
        quit = true;
        gate.arrive_and_wait();
        for (auto& t : threads)
            t.join();
    }

    void work (size_t i)
    {
        for (;;)
        {
            gate.arrive_and_wait();
            if (quit)
                return;
            auto& k = *runner.instances[i];
            // With buses, a block has two phases: the channels, then (after all channels are
            // done) the buses that sum them.
            if (k.sources.empty())
                runner.processInstance (k, pos, n);
            if (twoPhases)
            {
                // Holds the buses back until every channel is done with this block. Workers that
                // play a channel must meet here too, or the gate would not open.
                gate.arrive_and_wait();
                if (! k.sources.empty())
                    runner.processInstance (k, pos, n);
            }
            gate.arrive_and_wait();
        }
    }

    /** Plays one block on every thread; returns once all are done. */
    void playBlock (std::int64_t blockPos, int blockSize)
    {
        pos = blockPos;
        n = blockSize;
        gate.arrive_and_wait();
        // The number of meetings has to match work(): two without buses, three with them. A
        // mismatch on either side leaves threads waiting for good.
        if (twoPhases)
            gate.arrive_and_wait();
        gate.arrive_and_wait();
    }

    KitRunner& runner;
    std::barrier<> gate;
    const bool twoPhases;
    std::vector<std::thread> threads;
    // Written by the player before the release; the barrier orders them for the workers.
    std::int64_t pos = 0;
    int n = 0;
    bool quit = false;
};

KitRunner::KitRunner (std::vector<KitInstance*> kitInstances, KitSettings kitSettings)
    : settings (kitSettings), instances (std::move (kitInstances))
{
    for (const auto* k : instances)
    {
        hasBuses = hasBuses || ! k->sources.empty();
        for ([[maybe_unused]] const auto* s : k->sources)
            jassert (s != k && s->sources.empty()); // the command line refuses both
    }
    // Comes after the loop because the pool copies hasBuses when it is made. ownThreads is read
    // only here, so changing it in settings later has no effect.
    if (settings.ownThreads)
        pool = std::make_unique<Pool> (*this, instances.size());
}

KitRunner::~KitRunner()
{
    // Joins the workers first, so that no thread can be inside an instance while its resources are
    // released.
    pool.reset();
    for (auto* k : instances)
        if (k->plugin != nullptr)
            k->plugin->releaseResources();
}

// Leaves output, stats and counters alone, so an instance put back in the middle of a run keeps
// what was recorded before.
void KitRunner::prepareInstance (KitInstance& k)
{
    if (k.plugin == nullptr)
        return;
    k.plugin->setPlayHead (&timeline);
    k.plugin->prepareToPlay (settings.sampleRate, settings.blockSize);
    // Read after prepareToPlay, where plug-ins commonly set their latency. A negative report
    // counts as 0.
    k.latency = std::max (0, k.plugin->getLatencySamples());
}

void KitRunner::prepare()
{
    timeline.sampleRate = settings.sampleRate;
    length = 0;
    for (auto* k : instances)
        length = std::max (length, (std::int64_t) k->track.getNumSamples());
    for (auto* k : instances)
    {
        prepareInstance (*k);
        const int outs = k->plugin != nullptr ? std::max (1, k->plugin->getTotalNumOutputChannels()) : 2;
        k->output.setSize (outs, (int) length);
        k->output.clear();
        k->stats = {};
        k->stats.peak.assign ((size_t) outs, 0.0);
        k->stats.sumSquares.assign ((size_t) outs, 0.0);
        k->busySeconds = 0.0;
        k->missedBlocks = 0;
    }
    wallSeconds = 0.0;
    playedSamples = 0;
}

void KitRunner::processInstance (KitInstance& k, std::int64_t pos, int n)
{
    if (k.plugin == nullptr)
        return;
    // stalledUntil is a timeline position and pos a track position, hence the offset. With
    // startPosition 1000, blocks of 512 and stalledUntil 1600, the block at 512 (1512) is missed
    // and the one at 1024 (2024) plays. A missed block leaves its stretch of output untouched.
    if (settings.startPosition + pos < k.stalledUntil)
    {
        ++k.missedBlocks;
        return;
    }
    auto& p = *k.plugin;
    const int ins = p.getTotalNumInputChannels(), outs = p.getTotalNumOutputChannels();
    const int width = std::max ({ ins, outs, 1 });
    // The block buffer is made here, on the instance's own thread, before the timed part: the
    // plug-in's work is what is measured.
    thread_local juce::AudioBuffer<float> block;
    block.setSize (width, n, false, false, true);
    // The buffer is reused between blocks, and a track past its end or a bus with silent gaps does
    // not fill it, so old samples would be heard.
    block.clear();
    const int trackChannels = k.sources.empty() ? k.track.getNumChannels() : 0;
    if (! k.sources.empty())
        mixSources (k, block, ins, pos, n);
    for (int c = 0; c < ins && trackChannels > 0; ++c)
    {
        // A track of 1000 samples at pos 768 with n = 512 gives 232 samples and leaves the rest
        // silent; from pos 1000 on it gives none.
        const auto available = std::clamp ((std::int64_t) k.track.getNumSamples() - pos, (std::int64_t) 0, (std::int64_t) n);
        if (available > 0)
            block.copyFrom (c, 0, k.track, std::min (c, trackChannels - 1), (int) pos, (int) available);
    }
    juce::MidiBuffer midi;

    const double before = threadCpuSeconds();
    p.processBlock (block, midi);
    k.busySeconds += threadCpuSeconds() - before;

    const int keep = (int) std::min<std::int64_t> (n, k.output.getNumSamples() - pos);
    for (int c = 0; c < k.output.getNumChannels() && keep > 0; ++c)
    {
        const float* y = block.getReadPointer (std::min (c, width - 1));
        k.output.copyFrom (c, (int) pos, y, keep);
        for (int i = 0; i < keep; ++i)
        {
            const double v = y[i];
            // A NaN would stick in the sum of squares for the rest of the run, so such samples are
            // counted apart. They are still kept in the output.
            if (! std::isfinite (v))
            {
                ++k.stats.nonFinite;
                continue;
            }
            k.stats.peak[(size_t) c] = std::max (k.stats.peak[(size_t) c], std::abs (v));
            k.stats.sumSquares[(size_t) c] += v * v;
        }
    }
    k.stats.samples += n;
    ++k.stats.blocks;
}

void KitRunner::mixSources (const KitInstance& bus, juce::AudioBuffer<float>& block, int channels, std::int64_t pos, int n) const
{
    // One compensation for the whole kit, as a host lines every track up with the longest, so
    // that every bus hears a channel at the same moment.
    int longest = 0;
    for (const auto* k : instances)
        if (k->sources.empty())
            longest = std::max (longest, k->latency);
    for (const auto* s : bus.sources)
    {
        const int sourceChannels = s->output.getNumChannels();
        if (sourceChannels == 0)
            continue;
        // Sample pos + i of the bus hears the source's sample pos + i - delay.
        const std::int64_t delay = longest - s->latency;
        // With longest = 64 and a source latency of 0, delay is 64. At pos 0 with n = 512, bus
        // samples 64 to 511 take source samples 0 to 447; at pos 512 the bus goes on from source
        // sample 448.
        const std::int64_t first = std::max<std::int64_t> (0, delay - pos);
        const std::int64_t last = std::min<std::int64_t> (n, (std::int64_t) s->output.getNumSamples() - pos + delay);
        if (last <= first)
            continue;
        const int start = (int) (pos + first - delay), count = (int) (last - first);
        for (int c = 0; c < channels; ++c)
        {
            if (channels == 1 && sourceChannels > 1)
            {
                for (int sc = 0; sc < sourceChannels; ++sc)
                    block.addFrom (0, (int) first, s->output, sc, start, count, 1.0f / (float) sourceChannels);
            }
            else
                block.addFrom (c, (int) first, s->output, std::min (c, sourceChannels - 1), start, count);
        }
    }
}

void KitRunner::play (std::int64_t from, std::int64_t to, const BetweenBlocks& between)
{
    to = std::min (to, length);
    std::int64_t blockIndex = 0;
    for (std::int64_t pos = std::max<std::int64_t> (0, from); pos < to; ++blockIndex)
    {
        // The last block may be short: 1000 samples in blocks of 512 play as 512 and 488.
        const int n = (int) std::min<std::int64_t> (settings.blockSize, to - pos);
        timeline.samples.store (settings.startPosition + pos, std::memory_order_release);

        const auto start = std::chrono::steady_clock::now();
        if (pool != nullptr)
            pool->playBlock (pos, n);
        else
        {
            for (auto* k : instances)
                if (k->sources.empty())
                    processInstance (*k, pos, n);
            for (auto* k : instances)
                if (! k->sources.empty())
                    processInstance (*k, pos, n);
        }
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        playedSamples += n;

        pos += n;
        // pos has already moved on, so the callback gets the next sample to play. Its own time is
        // not part of wallSeconds.
        if (between)
            between (pos, blockIndex);
    }
}

namespace
{
/** JUCE's binary XML: a magic number, the text's length, the text. The length comes from the
    plug-in and is held to the blob's own size. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const juce::MemoryBlock& blob)
{
    constexpr std::uint32_t magic = 0x21324356;
    if (blob.getSize() < 8 || juce::ByteOrder::littleEndianInt (blob.getData()) != magic)
        return nullptr;
    const auto stated = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
    // A blob of 100 bytes that states a length of 5000 is read as 92, so the text cannot run past
    // the data.
    const auto length = std::min (stated, blob.getSize() - 8);
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) length));
}
} // namespace

LockReading readLock (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return readLock (blob);
}

LockReading readLock (const juce::MemoryBlock& blob)
{
    LockReading r;
    auto xml = xmlFromBinary (blob);
    // JUCE's VST3 hosting wraps the plug-in's own blob (its component state) in its own XML.
    if (xml != nullptr && xml->hasTagName ("VST3PluginState"))
    {
        juce::MemoryBlock component;
        const auto* c = xml->getChildByName ("IComponent");
        // The right side is finished before the assignment frees the old document that c points
        // into. A missing component or bad base64 gives null, which reads as unlocked.
        xml = c != nullptr && component.fromBase64Encoding (c->getAllSubText()) ? xmlFromBinary (component) : nullptr;
    }
    if (xml == nullptr || ! xml->hasAttribute ("syncLag"))
        return r;
    const double lag = xml->getDoubleAttribute ("syncLag");
    // A NaN would pass through the clamp and has no integer to round to, so it counts as not
    // locked.
    if (! std::isfinite (lag))
        return r;
    r.locked = true;
    r.lagAt48k = (int) std::lround (std::clamp (lag, -48000.0, 48000.0));
    r.polarity = xml->getDoubleAttribute ("syncPol", 1.0) < 0.0 ? -1 : 1;
    return r;
}

BusReading readBus()
{
    BusReading r;
    auto* bus = vayla();
    if (bus == nullptr)
        return r;
    r.mapped = true;
    r.isPrivate = vaylaIsPrivate();
    // Others may write these fields meanwhile. Each load is atomic by itself, but the reading as a
    // whole is not one moment: lastPos and writeCount may come from different writes.
    auto load = [] (auto& field) { return std::atomic_ref (field).load (std::memory_order_acquire); };
    r.attachCount = load (bus->header.attachCount);
    for (int i = 0; i < Vayla::numStreams; ++i)
    {
        auto& s = bus->streams[i];
        r.streams.push_back ({ i, load (s.ownerId), load (s.lastPos), load (s.writeCount), load (s.peak) });
    }
    for (int i = 0; i < Vayla::numSatellites; ++i)
    {
        auto& s = bus->satellites[i];
        SatelliteReading sat { i, load (s.active) != 0, {}, load (s.lastPos), load (s.writeCount), load (s.peak) };
        char name[SatelliteSlot::trackNameSize] = {};
        if (s.copyTrackName (name))
        {
            // Another library wrote it: printable characters only.
            for (const char* c = name; *c != 0; ++c)
                sat.trackName += (unsigned char) *c >= 0x20 && *c != 0x7f ? *c : '?';
        }
        r.satellites.push_back (std::move (sat));
    }
    return r;
}
} // namespace ambrelo::host

#include "bus/SyncLink.h"

namespace ambrelo::host
{
std::vector<std::pair<std::string, std::pair<double, double>>> multitrackSyncBands()
{
    using namespace virveli::syncConfig;
    auto band = [] (const virveli::SyncConfig& c) { return std::pair<double, double> (c.band.lowHz, c.band.highHz); };
    // The two toms share one band, and the overheads and rooms share another. Each pair holds the
    // low edge first, in Hz.
    return { { "kick", band (kick) },          { "snareTop", band (snare) },       { "snareBottom", band (snareBottom) },
             { "tom1", band (tom) },           { "tom2", band (tom) },             { "hihat", band (hihatCymbal) },
             { "overhead.L", band (overhead) }, { "overhead.R", band (overhead) }, { "room.L", band (overhead) },
             { "room.R", band (overhead) } };
}
} // namespace ambrelo::host
