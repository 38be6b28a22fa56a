// libFuzzer target: a bus block whose contents are arbitrary bytes, as another (older, faulty or
// hostile) library of the process could leave them, read by every reader we have: stream records
// and satellite slots with their cursors, track names, record claims, the satellite lamp's reader
// and the sync link's reference read.
//
// Input, in this order (bytes past the end read as zeros):
//   8       the clock, in milliseconds
//   1040    every field of the block outside the rings: the header, each slot's 104 bytes and each
//           record's 32 bytes, in block order
//   16 x 40 reads (see Read)
//   rest    ring contents, repeated over the window of each ring that ends just past its lastPos
//           (of each ring that one of the reads reads: the others cannot tell)
// Every ring sample outside those windows is zero (what an input or the sync link wrote there is
// cleared again after it). A crash, a hang, a sanitizer report, a sample
// that is not finite or a refused read that does not give silence ends the run.
//
// Run with --write-seeds DIR to write blocks that real writers filled as the seed corpus.
#include "bus/SharedBlock.h"
#include "bus/SyncLink.h"
#include "bus/Vayla.h"
#include "ui/SatelliteBusReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ambrelo;

namespace
{
constexpr int maxRead = 8192;
constexpr int numReads = 16;
constexpr int window = maxRead + 64; // samples of each ring the input fills
constexpr int windowAhead = 32;      // of them past lastPos
constexpr std::size_t slotFields = offsetof (SatelliteSlot, ring);
constexpr std::size_t recordFields = offsetof (StreamRecord, ring);
constexpr std::size_t fieldBytes = sizeof (VaylaHeader) + Vayla::numSatellites * slotFields + Vayla::numStreams * recordFields;
static_assert (fieldBytes == 1040);

/** One read: which reader, of what, where, and the cursor it brings from its previous reads. */
struct Read
{
    std::uint8_t kind;  // % 5: stream read, satellite read, track name, claim, sync link block
    std::int8_t index;  // record or slot; slots are clamped by the reader itself
    std::uint16_t size; // samples: 1 + size % 1024, or 1 + size % maxRead when its top four bits are set
    std::uint8_t where; // % 3: the newest block, lastPos + pos, pos itself; bit 7: read it twice
    std::uint8_t rate;  // % 4: 44.1, 48, 96 or 192 kHz
    std::uint8_t padding[2];
    std::int64_t pos;
    std::int64_t prevPos; // the cursor
    std::int64_t lastWriteCount;
    std::int32_t repeats;
    std::int32_t owner; // for claims
};
static_assert (sizeof (Read) == 40);

constexpr std::size_t headBytes = 8 + fieldBytes + numReads * sizeof (Read);

/** Reads little pieces off the input; zeros past its end. */
struct Bytes
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    void take (void* out, std::size_t n)
    {
        auto* o = static_cast<std::uint8_t*> (out);
        const auto have = at < size ? std::min (n, size - at) : 0;
        std::memcpy (o, data + at, have);
        std::memset (o + have, 0, n - have);
        at += n;
    }
};

std::int64_t fuzzClock = 0;
std::int64_t clockNow() { return fuzzClock; }

/** Calls fn on the one or two contiguous pieces of count ring samples from position first on. */
template <typename Fn>
void forRingSpan (float* ring, std::int64_t ringSize, std::int64_t first, int count, Fn&& fn)
{
    auto index = (std::int64_t) ((std::uint64_t) first & (std::uint64_t) (ringSize - 1));
    int done = 0;
    while (done < count)
    {
        const int piece = (int) std::min<std::int64_t> (count - done, ringSize - index);
        fn (ring + index, done, piece);
        done += piece;
        index = 0;
    }
}

/** A ring span this input filled or had written, zeroed again afterwards so no input sees another's samples. */
struct Span
{
    float* ring;
    std::int64_t ringSize;
    std::int64_t first;
    int count;
};

template <typename Record>
void fillWindows (Record* records, int count, const bool* read, const std::uint8_t* bytes, std::size_t n,
                  std::vector<Span>& spans)
{
    for (int k = 0; k < count; ++k)
    {
        if (! read[k])
            continue; // no reader of this input looks at it: it keeps its zeros
        auto& r = records[k];
        const auto first = (std::int64_t) ((std::uint64_t) r.lastPos + windowAhead - window + 1);
        spans.push_back ({ r.ring, Record::ringSize, first, window });
        if (n < 4)
            continue;
        // The bytes as whole samples, repeated; each ring starts elsewhere in them.
        const std::size_t samples = n / 4;
        std::size_t from = ((std::size_t) k * 1024) % samples;
        forRingSpan (r.ring, Record::ringSize, first, window, [&] (float* p, int, int piece)
        {
            for (int done = 0; done < piece;)
            {
                const int run = (int) std::min<std::size_t> ((std::size_t) (piece - done), samples - from);
                std::memcpy (p + done, bytes + from * 4, (std::size_t) run * 4);
                done += run;
                from = (from + (std::size_t) run) % samples;
            }
        });
    }
}

void clearSpans (const std::vector<Span>& spans)
{
    for (const auto& s : spans)
        forRingSpan (s.ring, s.ringSize, s.first, s.count, [] (float* p, int, int piece) { std::fill (p, p + piece, 0.0f); });
}

[[noreturn]] void fail (const char* what, int kind, int index, int i, float x)
{
    std::fprintf (stderr, "bus fuzz: %s (reader %d, index %d, sample %d: %g)\n", what, kind, index, i, (double) x);
    std::abort();
}

void check (const float* out, int n, bool ok, int kind, int index)
{
    for (int i = 0; i < n; ++i)
    {
        if (! std::isfinite (out[i]))
            fail ("non-finite sample", kind, index, i, out[i]);
        if (! ok && out[i] != 0.0f)
            fail ("a refused read that is not silence", kind, index, i, out[i]);
    }
}

struct Harness
{
    Vayla* bus = nullptr;
    std::int32_t attachCount = 0;
    std::vector<float> out = std::vector<float> (maxRead);
    std::vector<float> own = std::vector<float> (512);
    SatelliteLamp::Reader lampReader;
    std::unique_ptr<virveli::SyncLink> link;

    Harness()
    {
        juce::MessageManager::getInstance();
        bus = vayla();
        if (bus == nullptr)
            std::abort();
        attachCount = bus->header.attachCount;
        lampReader = satelliteBusReader();
        link = std::make_unique<virveli::SyncLink>();
        link->prepare (48000.0, (int) own.size(), 1024, virveli::syncConfig::kick);
        link->analyser.stopThread (2000); // nothing in the background: each input is one run
        for (std::size_t i = 0; i < own.size(); ++i)
            own[i] = 0.5f * (float) std::sin (0.05 * (double) i);
        platform::setClockForTesting (clockNow);
    }
};

Harness& harness()
{
    static Harness h;
    return h;
}

void runRead (Harness& h, const Read& r, std::vector<Span>& spans)
{
    auto& bus = *h.bus;
    const int kind = r.kind % 5;
    // Mostly host-sized blocks; one read in sixteen up to the longest block a host sends.
    const int n = (r.size & 0xF000) == 0xF000 ? 1 + r.size % maxRead : 1 + r.size % 1024;
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    const double rate = rates[r.rate % 4];
    ReadCursor cursor { r.prevPos, r.lastWriteCount, r.repeats };
    const int times = (r.where & 0x80) != 0 ? 2 : 1;

    auto positionAfter = [&] (std::int64_t lastPos)
    {
        switch ((r.where & 0x7f) % 3)
        {
            case 0: return (std::int64_t) ((std::uint64_t) lastPos - (std::uint64_t) (n - 1));
            case 1: return (std::int64_t) ((std::uint64_t) lastPos + (std::uint64_t) r.pos);
            default: return r.pos;
        }
    };

    if (kind == 0)
    {
        auto& record = bus.streams[(std::uint8_t) r.index % Vayla::numStreams];
        const auto pos = positionAfter (record.lastPos);
        for (int t = 0; t < times; ++t)
        {
            const bool ok = record.read (pos, h.out.data(), n, cursor, rate);
            check (h.out.data(), n, ok, kind, r.index);
        }
        (void) record.isFresh (repeatFreshnessLimitMs (n, rate));
    }
    else if (kind == 1)
    {
        const auto& slot = bus.satellites[std::clamp ((int) r.index, 0, Vayla::numSatellites - 1)];
        const auto pos = positionAfter (slot.lastPos);
        for (int t = 0; t < times; ++t)
        {
            const bool ok = readSatellite (bus, r.index, pos, h.out.data(), n, cursor, rate);
            check (h.out.data(), n, ok, kind, r.index);
        }
    }
    else if (kind == 2)
    {
        auto& slot = bus.satellites[(std::uint8_t) r.index % Vayla::numSatellites];
        char name[SatelliteSlot::trackNameSize];
        std::memset (name, 'x', sizeof (name));
        if (slot.copyTrackName (name) && name[SatelliteSlot::trackNameSize - 1] != 0)
            fail ("a track name without its terminator", kind, r.index, 63, 0.0f);
        const auto reading = h.lampReader (r.index);
        (void) reading.trackName.toStdString();
    }
    else if (kind == 3)
    {
        auto& record = bus.streams[(std::uint8_t) r.index % Vayla::numStreams];
        if (record.claim (r.owner))
            record.release (r.owner);
    }
    else
    {
        auto& link = *h.link;
        link.refCursor = cursor;
        const auto pos = positionAfter (bus.streams[virveli::SyncLink::referenceIndex].lastPos);
        const int length = std::min (n, (int) h.own.size());
        const float* channels[] = { h.own.data() };
        link.processBlock (true, pos, length, channels, 1);
        auto& ownRecord = bus.streams[link.syncIndex];
        spans.push_back ({ ownRecord.ring, StreamRecord::ringSize, pos, length });
        check (link.refBuffer.data(), length, true, kind, 0);
        for (int i = 0; i < length; ++i)
        {
            const float y = link.delays[0].process (h.own[(size_t) i]);
            if (! std::isfinite (y))
                fail ("non-finite delayed sample", kind, 0, i, y);
        }
    }
}

/** The fields of the block, in block order. */
template <typename Fn>
void forEachFieldRange (Vayla& bus, Fn&& fn)
{
    fn (reinterpret_cast<std::uint8_t*> (&bus.header), sizeof (VaylaHeader));
    for (auto& s : bus.satellites)
        fn (reinterpret_cast<std::uint8_t*> (&s), slotFields);
    for (auto& r : bus.streams)
        fn (reinterpret_cast<std::uint8_t*> (&r), recordFields);
}

/** Blocks as real writers leave them: blocks of a few sizes written, names set, records claimed. */
int writeSeeds (const char* folder)
{
    const std::string dir (folder);
    std::error_code error;
    std::filesystem::create_directories (dir, error);
    std::vector<float> x (maxRead);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.8f * (float) std::sin (0.01 * (double) i) * std::exp (-0.0005f * (float) (i % 4000));

    struct Seed
    {
        const char* name;
        std::int64_t pos;
        int blockLength;
        int blocks;
    };
    const Seed seeds[] = { { "fresh", 1'000'000, 512, 4 }, { "near-wrap", INT64_MAX - 2000, 256, 8 },
                           { "negative", -4096, 64, 3 }, { "long-blocks", 5'000'000, 8192, 2 } };
    for (const auto& s : seeds)
    {
        auto* bus = static_cast<Vayla*> (std::calloc (1, Vayla::byteSize));
        const std::int64_t now = 500'000;
        fuzzClock = now - 5;
        platform::setClockForTesting (clockNow);
        for (int k = 0; k < Vayla::numStreams; ++k)
            if (k != 3) // one record free
                bus->streams[k].claim (newOwnerId (*bus));
        for (int b = 0; b < s.blocks; ++b)
        {
            const auto pos = (std::int64_t) ((std::uint64_t) s.pos + (std::uint64_t) (b * s.blockLength));
            for (int k = 0; k < Vayla::numStreams; ++k)
                if (k != 3)
                    bus->streams[k].write (pos, x.data(), s.blockLength, 0.8f);
            for (int k = 0; k < Vayla::numSatellites; k += 2)
                bus->satellites[k].write (pos, x.data(), s.blockLength, 0.8f);
        }
        bus->satellites[0].setTrackName ("Overheads");
        bus->satellites[2].setTrackName ("Ride \xC3\xA4 long name that is cut at sixty-three bytes, never inside");
        advanceSharedClock (*bus, s.pos);

        std::string bytes (8, '\0');
        std::memcpy (bytes.data(), &now, 8);
        forEachFieldRange (*bus, [&] (const std::uint8_t* p, std::size_t n) { bytes.append ((const char*) p, n); });
        for (int i = 0; i < numReads; ++i)
        {
            Read r {};
            r.kind = (std::uint8_t) i;
            r.index = (std::int8_t) (i % 8);
            r.size = (std::uint16_t) (s.blockLength - 1);
            r.where = (std::uint8_t) (i % 3 == 0 ? 0x80 : 0);
            r.rate = 1;
            r.prevPos = INT64_MIN;
            r.lastWriteCount = -1;
            r.owner = 1000 + i;
            bytes.append ((const char*) &r, sizeof (r));
        }
        // The rings' newest samples, as they stand.
        const auto& ref = bus->streams[0];
        for (int i = 0; i < 1024; ++i)
        {
            const float v = ref.ring[((std::uint64_t) ref.lastPos - 1023 + (std::uint64_t) i) & (StreamRecord::ringSize - 1)];
            bytes.append ((const char*) &v, 4);
        }
        std::ofstream file (dir + "/" + s.name, std::ios::binary);
        file << bytes;
        std::free (bus);
        if (! file)
            return 1;
    }
    platform::setClockForTesting (nullptr);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i + 1 < *argc; ++i)
        if (std::strcmp ((*argv)[i], "--write-seeds") == 0)
            std::exit (writeSeeds ((*argv)[i + 1]));
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& bus = *h.bus;
    Bytes in { data, size };
    in.take (&fuzzClock, 8);
    forEachFieldRange (bus, [&] (std::uint8_t* p, std::size_t n) { in.take (p, n); });
    // The one field no reader reads; this process's own count keeps the object from being left behind.
    bus.header.attachCount = h.attachCount;
    Read reads[numReads];
    for (auto& r : reads)
        in.take (&r, sizeof (r));

    const auto* ringBytes = size > headBytes ? data + headBytes : nullptr;
    const auto ringSize = size > headBytes ? size - headBytes : 0;
    thread_local std::vector<Span> spans;
    spans.clear();
    bool slotRead[Vayla::numSatellites] = {}, streamRead[Vayla::numStreams] = {};
    for (const auto& r : reads)
    {
        const int kind = r.kind % 5;
        if (kind == 0)
            streamRead[(std::uint8_t) r.index % Vayla::numStreams] = true;
        else if (kind == 1)
            slotRead[std::clamp ((int) r.index, 0, Vayla::numSatellites - 1)] = true;
        else if (kind == 4)
            streamRead[virveli::SyncLink::referenceIndex] = true;
    }
    fillWindows (bus.satellites, Vayla::numSatellites, slotRead, ringBytes, ringSize, spans);
    fillWindows (bus.streams, Vayla::numStreams, streamRead, ringBytes, ringSize, spans);

    for (const auto& r : reads)
        runRead (h, r, spans);

    clearSpans (spans);
    return 0;
}
