/*
 * Exercises the rings through which one writer passes sample blocks to many readers: stream
 * records, which have an owner, and satellite slots, which become active when written. A write
 * stores samples at their position modulo the ring size and updates the last position, time and
 * write count. A read compares the wanted range with that state and with the reader's own cursor,
 * and gives either the samples or silence. Most limits depend on age, so the tests move the stored
 * write time back or replace the clock. Fields are also set by hand to imitate dead or faulty
 * writers.
 */
#include "bus/SharedBlock.h"
#include "bus/Vayla.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ambrelo;

namespace
{
/** A bus of our own (the private block), so nothing else in the process writes into it. */
struct PrivateBus : testing::Test
{
    VaylaMapping mapping;
    Vayla* bus = nullptr;

    void SetUp() override
    {
        // A name that can't be opened makes the mapping fall back to private memory, so each test
        // starts from a zero-filled bus.
        mapping.openOrPrivate ("/no/such/dir");
        bus = mapping.view;
        ASSERT_NE (bus, nullptr);
    }
    void TearDown() override { mapping.detach(); }

    // A rising ramp makes each sample in a block different, so a shifted or mixed-up copy shows at
    // once.
    static std::vector<float> block (int n, float start)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = start + (float) i;
        return v;
    }
    // Moves the stored write time back instead of sleeping. The age then keeps growing with the
    // clock, so tests on the real clock need some margin below a limit.
    static void age (std::int64_t& lastWriteMs, std::int64_t ms) { lastWriteMs = platform::millisecondCounter() - ms; }
};

constexpr std::int64_t lastPos = 1'000'000;
} // namespace

TEST (ReadRules, FreshnessLimitIsTwoAndAHalfBlocksButAtLeast25Ms)
{
    // 2.5 * 512 / 48000 s is 26.67 ms, rounded up to 27. With 64 samples it is 3.3 ms, so the
    // floor of 25 applies; 4096 at 44100 Hz gives 232.2, hence 233. At 1 Hz, 512 samples give
    // 1,280,000 ms.
    EXPECT_EQ (repeatFreshnessLimitMs (512, 48000.0), 27);
    EXPECT_EQ (repeatFreshnessLimitMs (64, 48000.0), 25);
    EXPECT_EQ (repeatFreshnessLimitMs (4096, 44100.0), 233);
    EXPECT_EQ (repeatFreshnessLimitMs (512, 0.0), 1280000) << "a zero rate counts as 1 Hz";
}

TEST_F (PrivateBus, ReadRulesTable)
{
    // Time stands still here: every age below is exact, however slow the machine.
    struct FrozenClock
    {
        FrozenClock() { platform::setClockForTesting ([] () -> std::int64_t { return 5'000'000; }); }
        // Restores the real clock even when an ASSERT leaves the test early; otherwise the tests
        // that follow would run on frozen time.
        ~FrozenClock() { platform::setClockForTesting (nullptr); }
    } frozen;

    enum Kind
    {
        stream,
        satellite
    };
    struct Case
    {
        const char* what;
        Kind kind;
        int n;
        std::int64_t offset;   // read position relative to the writer's last position
        int earlierReads;      // reads of the same position just before
        std::int64_t ageMs;    // how long ago the last write was, at the checked read
        bool ok;
    };
    // A 512-sample read may start at most ringSize - 512 behind lastPos. One position further back
    // is refused, although the ramp written below reaches 511 positions older still.
    constexpr std::int64_t sRing = StreamRecord::ringSize, satRing = SatelliteSlot::ringSize;
    // A position can be read three times without a new write: once, plus two repeats. Repeats also
    // have to fall within the freshness limit, tested 10 ms to either side of 27 and 25. A first
    // read has no age limit on a stream, but 1500 ms on a satellite.
    const Case cases[] = {
        { "complete block", stream, 512, -511, 0, 0, true },
        { "last sample not written yet", stream, 512, -510, 0, 0, false },
        { "oldest block still in the ring", stream, 512, -(sRing - 512), 0, 0, true },
        { "first sample overwritten", stream, 512, -(sRing - 512) - 1, 0, 0, false },
        { "satellite: oldest block still in the ring", satellite, 512, -(satRing - 512), 0, 0, true },
        { "satellite: first sample overwritten", satellite, 512, -(satRing - 512) - 1, 0, 0, false },
        { "satellite: last sample not written yet", satellite, 64, -62, 0, 0, false },
        { "second read of the same block", stream, 512, -4000, 1, 0, true },
        { "third read of the same block", stream, 512, -4000, 2, 0, true },
        { "fourth read of the same block", stream, 512, -4000, 3, 0, false },
        { "satellite: fourth read of the same position", satellite, 512, -4000, 3, 0, false },
        { "repeat within 27 ms (512 at 48 kHz)", stream, 512, -4000, 1, 17, true },
        { "repeat after 27 ms (512 at 48 kHz)", stream, 512, -4000, 1, 37, false },
        { "repeat within 25 ms (64 at 48 kHz)", stream, 64, -4000, 1, 15, true },
        { "repeat after 25 ms (64 at 48 kHz)", stream, 64, -4000, 1, 35, false },
        { "first read of an old stream block", stream, 512, -4000, 0, 60000, true },
        { "satellite: first read within 1500 ms", satellite, 512, -4000, 0, 1490, true },
        { "satellite: first read after 1500 ms", satellite, 512, -4000, 0, 1510, false },
        { "satellite: repeat after 27 ms", satellite, 512, -4000, 1, 37, false },
    };

    int slotIndex = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& record = bus->streams[2];
        auto& slot = bus->satellites[slotIndex];
        const auto written = block (c.n, 0.5f);
        // Any owner but 0 will do: a record with owner 0 counts as free and reads as silence.
        record.ownerId = 7;
        // Written so that the newest sample sits at lastPos; the ring holds a ramp of positions.
        for (std::int64_t p = lastPos - sRing + 1; p <= lastPos; ++p)
            record.ring[p & (sRing - 1)] = (float) (p % 100000);
        // Overwrites the newest end of the ramp. The block's values end in .5 and the ramp's are
        // whole numbers, so a sample shows which of the two it came from. The write also renews
        // the write time that the previous case had aged.
        record.write (lastPos - c.n + 1, written.data(), c.n, 1.0f);
        for (std::int64_t p = lastPos - satRing + 1; p <= lastPos; ++p)
            slot.ring[p & (satRing - 1)] = (float) (p % 100000);
        slot.write (lastPos - c.n + 1, written.data(), c.n, 1.0f);

        // The repeat count belongs to the reader, so a new cursor keeps the cases independent even
        // though they share one stream record.
        ReadCursor cursor;
        const auto pos = lastPos + c.offset;
        std::vector<float> out ((size_t) c.n, -1.0f);
        auto read = [&]
        {
            return c.kind == stream ? record.read (pos, out.data(), c.n, cursor, 48000.0)
                                    : readSatellite (*bus, slotIndex, pos, out.data(), c.n, cursor, 48000.0);
        };
        for (int i = 0; i < c.earlierReads; ++i)
            ASSERT_TRUE (read()) << "earlier read " << i + 1;
        // Aged only after the earlier reads, so those succeed on a fresh write and the checked
        // read alone meets the age.
        age (c.kind == stream ? record.lastWriteMs : slot.lastWriteMs, c.ageMs);

        // Filled with -1 again, so samples left from an earlier read can't pass for a result, nor
        // can an untouched buffer pass for silence.
        std::fill (out.begin(), out.end(), -1.0f);
        EXPECT_EQ (read(), c.ok);
        if (! c.ok)
        {
            EXPECT_EQ (out, std::vector<float> ((size_t) c.n, 0.0f)) << "a failed read is silence";
        }
        else if (c.kind == stream || c.earlierReads == 0)
        {
            // Repeated satellite reads are left out here, because they return the newest samples
            // and not those at the asked position.
            for (int i = 0; i < c.n; ++i)
            {
                // With offset -511 and 512 samples, pos is 999489 and the first sample is
                // written[0], 0.5. With offset -4000, pos is 996000 and the whole read lies in the
                // ramp, starting at 96000.
                const auto p = pos + i;
                const float expected = p > lastPos - c.n ? written[(size_t) (p - (lastPos - c.n + 1))]
                                                         : (float) (p % 100000);
                ASSERT_EQ (out[(size_t) i], expected) << "sample " << i;
            }
        }
        // Moves to another slot for each case and starts over when they run out.
        slotIndex = (slotIndex + 1) % Vayla::numSatellites;
    }
}

TEST_F (PrivateBus, FreeRecordAndSilentSlotReadAsSilence)
{
    std::vector<float> out (64, 1.0f);
    ReadCursor cursor;
    // Nobody owns this record and nobody has written the slot, so both refuse and must overwrite
    // the ones in the buffer with zeros.
    EXPECT_FALSE (bus->streams[0].read (0, out.data(), 64, cursor, 48000.0));
    EXPECT_FALSE (readSatellite (*bus, 0, 0, out.data(), 64, cursor, 48000.0));
    EXPECT_EQ (out, std::vector<float> (64, 0.0f));

    // Written, but by nobody who owns it any more.
    auto& r = bus->streams[1];
    const auto x = block (64, 1.0f);
    // ownerId is still 0: write fills the ring but doesn't claim the record, so the read below
    // must fail in spite of good samples.
    r.write (0, x.data(), 64, 1.0f);
    ReadCursor fresh;
    EXPECT_FALSE (r.read (0, out.data(), 64, fresh, 48000.0));
}

TEST_F (PrivateBus, RepeatedSatelliteReadsGetTheNewestSamples)
{
    auto& slot = bus->satellites[3];
    constexpr int n = 128;
    ReadCursor cursor;
    std::vector<float> out (n);
    std::int64_t writePos = 10'000;
    // Well behind the writer and never moved, as if the reader's transport stood still while the
    // satellite played on.
    const std::int64_t readPos = 9'000;

    auto first = block (n, 0.0f);
    slot.write (writePos, first.data(), n, 1.0f);
    ASSERT_TRUE (readSatellite (*bus, 3, readPos, out.data(), n, cursor, 48000.0));
    // In round 1 the write covers 10128 to 10255 with values from 1000, and the read at 9000 must
    // return just those. Four repeats are more than an unchanged block allows; they pass because
    // each follows a new write.
    for (int round = 1; round <= 4; ++round)
    {
        SCOPED_TRACE (round);
        writePos += n;
        const auto newest = block (n, 1000.0f * (float) round);
        slot.write (writePos, newest.data(), n, 1.0f);
        ASSERT_TRUE (readSatellite (*bus, 3, readPos, out.data(), n, cursor, 48000.0));
        EXPECT_EQ (out, newest);
    }
}

TEST_F (PrivateBus, RepeatCountRestartsWithANewWrite)
{
    auto& r = bus->streams[4];
    r.ownerId = 3;
    const auto x = block (64, 0.0f);
    r.write (0, x.data(), 64, 1.0f);
    ReadCursor cursor;
    std::vector<float> out (64);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (r.read (0, out.data(), 64, cursor, 48000.0));
    ASSERT_FALSE (r.read (0, out.data(), 64, cursor, 48000.0));
    // The new block lies at 64 to 127 and the read asks for 0 again. The position has not changed,
    // so it is the write alone that makes it readable.
    r.write (64, x.data(), 64, 1.0f);
    EXPECT_TRUE (r.read (0, out.data(), 64, cursor, 48000.0));
}

TEST_F (PrivateBus, SilentOwnerIsTakenOverAfterTenSeconds)
{
    auto& r = bus->streams[1];
    const auto x = block (64, 0.0f);
    // Claiming a free record succeeds, and claiming again with the same id changes nothing.
    ASSERT_TRUE (r.claim (5));
    r.write (0, x.data(), 64, 1.0f);
    EXPECT_TRUE (r.claim (5)) << "the owner keeps it";
    EXPECT_FALSE (r.claim (6));

    // 10 ms under the limit, as the real clock runs on between this line and the claim.
    age (r.lastWriteMs, 9'990);
    EXPECT_FALSE (r.claim (6)) << "still alive";
    // Exactly ten seconds is already enough, so the claim must succeed even if the clock has not
    // ticked since.
    age (r.lastWriteMs, 10'000);
    EXPECT_TRUE (r.claim (6));
    EXPECT_EQ (r.ownerId, 6);

    // A former owner that releases late must not free the record under its new owner.
    r.release (5);
    EXPECT_EQ (r.ownerId, 6) << "only the owner releases";
    r.release (6);
    EXPECT_EQ (r.ownerId, 0);
}

TEST_F (PrivateBus, WriteIsPublishedAfterItsSamples)
{
    auto& r = bus->streams[3];
    const auto x = block (100, 2.0f);
    // Covers -50 to 49. Masking -50 with ringSize - 1 gives index ringSize - 50, which a remainder
    // with % would not, as it stays negative.
    r.write (-50, x.data(), 100, 0.75f);
    EXPECT_EQ (r.lastPos, 49);
    // The peak is stored as passed in, not measured: the samples themselves go up to 101.
    EXPECT_EQ (r.peak, 0.75f);
    EXPECT_EQ (r.writeCount, 1);
    EXPECT_EQ (r.ring[StreamRecord::ringSize - 50], 2.0f) << "negative positions wrap into the ring";
    EXPECT_LE (platform::millisecondCounter() - r.lastWriteMs, 1000);

    auto& s = bus->satellites[0];
    EXPECT_EQ (s.active, 0);
    // Writing is what makes a slot active; there is no claim as there is for a stream record.
    s.write (0, x.data(), 100, 0.5f);
    EXPECT_EQ (s.active, 1);
    EXPECT_EQ (s.writeCount, 1);
}

// What another, older or faulty library left in the block must not crash or hang us.
TEST_F (PrivateBus, HostileContentsAreSurvived)
{
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    std::vector<float> out (256, 1.0f);

    auto& r = bus->streams[2];
    r.ownerId = 9;
    // The distance between hi and lo doesn't fit in 64 bits, and 256 samples from hi - 3 run past
    // the largest position. Signed overflow is undefined, so the range check has to refuse these
    // without computing such a value.
    for (const auto& [written, asked] : { std::pair { hi, lo }, std::pair { lo, hi }, std::pair { hi, hi - 3 } })
    {
        r.lastPos = written;
        ReadCursor cursor;
        EXPECT_FALSE (r.read (asked, out.data(), 256, cursor, 48000.0)) << written << " / " << asked;
    }
    // The age of a write at the smallest possible time would overflow as well. It has to count as
    // long expired, or the record could never be claimed again.
    r.lastWriteMs = lo;
    EXPECT_TRUE (r.claim (10)) << "an absurd write time is no live owner";

    // Non-finite and denormal samples come out as silence.
    const float bad[] = { std::nanf (""), INFINITY, -INFINITY, 1e-40f, 0.25f };
    r.write (0, bad, 5, 1.0f);
    ReadCursor cursor;
    ASSERT_TRUE (r.read (0, out.data(), 5, cursor, 48000.0));
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 5), (std::vector<float> { 0, 0, 0, 0, 0.25f }));

    // Slot indices are clamped to the slots there are.
    bus->satellites[7].write (0, bad, 5, 1.0f);
    ReadCursor satCursor;
    // Index 99 must land on slot 7, which was just written, and -5 on slot 0, which never was.
    EXPECT_TRUE (readSatellite (*bus, 99, 0, out.data(), 5, satCursor, 48000.0));
    EXPECT_EQ (out[4], 0.25f);
    ReadCursor lowCursor;
    EXPECT_FALSE (readSatellite (*bus, -5, 0, out.data(), 5, lowCursor, 48000.0)) << "slot 0 is silent";

    // Reads of nothing, or of more than a ring, are refused without touching memory beyond.
    EXPECT_FALSE (r.read (0, out.data(), 0, cursor, 48000.0));
    std::vector<float> huge ((size_t) StreamRecord::ringSize + 1, 1.0f);
    // The 0 to ringSize range now ends exactly at the last written position, so the length, one
    // more than the ring holds, is what must refuse it.
    r.lastPos = StreamRecord::ringSize;
    EXPECT_FALSE (r.read (0, huge.data(), (int) huge.size(), cursor, 48000.0));
}

TEST_F (PrivateBus, TrackNameLockIsBoundedAndNamesStayTerminated)
{
    auto& slot = bus->satellites[5];
    char name[64] = {};
    EXPECT_TRUE (slot.setTrackName ("Overheads L/R"));
    EXPECT_TRUE (slot.copyTrackName (name));
    EXPECT_STREQ (name, "Overheads L/R");

    // A name without its terminator, as a faulty writer might leave it.
    std::memset (slot.trackName, 'x', sizeof (slot.trackName));
    EXPECT_TRUE (slot.copyTrackName (name));
    EXPECT_EQ (std::strlen (name), 63u);

    // Long names are cut at 63 bytes, never inside a character.
    std::string longName (62, 'a');
    // 62 + 4 bytes. A plain cut at 63 would keep the first half of a two-byte character, so the
    // name has to end at 62.
    longName += "\xC3\xA4\xC3\xA4"; // two two-byte characters across the cut
    EXPECT_TRUE (slot.setTrackName (longName.c_str()));
    EXPECT_TRUE (slot.copyTrackName (name));
    EXPECT_EQ (std::string (name), std::string (62, 'a'));

    // A lock its holder never gave back: both sides give up and keep what they had.
    std::strcpy (name, "previous");
    slot.nameLock = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (slot.copyTrackName (name));
    EXPECT_FALSE (slot.setTrackName ("new"));
    // Both attempts together stay under a second, so a dead lock holder can delay a caller but not
    // stop it.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    EXPECT_STREQ (name, "previous");
    slot.nameLock = 0;
    // The stored name is still the long one, which shows that the refused setTrackName wrote
    // nothing.
    EXPECT_TRUE (slot.copyTrackName (name));
    EXPECT_EQ (std::string (name), std::string (62, 'a'));
}

// A writer that dies, or is stopped, while it copies a block: half the samples reach the ring,
// nothing is published. Readers never see the half block and fall silent by their usual limits.
TEST_F (PrivateBus, WriterStoppedInTheMiddleOfABlockLeavesOnlyWhatItPublished)
{
    // Static, so that the clock's lambda can read it without a capture. It is assigned separately
    // because the initialiser runs only once, even when the test is repeated in one process.
    static std::int64_t now = 0;
    now = 7'000'000;
    struct Clock
    {
        Clock() { platform::setClockForTesting ([] { return now; }); }
        ~Clock() { platform::setClockForTesting (nullptr); }
    } clock;

    constexpr int n = 256;
    constexpr std::int64_t pos = 200'000;
    auto& record = bus->streams[3];
    auto& slot = bus->satellites[2];
    ASSERT_TRUE (record.claim (4));
    const auto whole = block (n, 1.0f);
    record.write (pos, whole.data(), n, 1.0f);
    slot.write (pos, whole.data(), n, 1.0f);
    const auto next = block (n, 5000.0f);
    // Puts 128 samples straight into both rings, past write(), so the last position stays at
    // 200255 as if the writer had stopped before publishing.
    for (int i = 0; i < n / 2; ++i)
    {
        record.ring[(pos + n + i) & (StreamRecord::ringSize - 1)] = next[(size_t) i];
        slot.ring[(pos + n + i) & (SatelliteSlot::ringSize - 1)] = next[(size_t) i];
    }
    now += 1;

    const std::vector<float> silence (n, 0.0f);
    std::vector<float> out (n, -1.0f);
    ReadCursor streamAhead, slotAhead;
    // Asks for 200256 to 200511, wholly beyond the last published position. The later read from
    // 200128 has 128 published samples and 128 that are not, and must be all silence too.
    EXPECT_FALSE (record.read (pos + n, out.data(), n, streamAhead, 48000.0)) << "the half block";
    EXPECT_EQ (out, silence);
    EXPECT_FALSE (readSatellite (*bus, 2, pos + n, out.data(), n, slotAhead, 48000.0));
    EXPECT_EQ (out, silence);
    EXPECT_FALSE (record.read (pos + n / 2, out.data(), n, streamAhead, 48000.0)) << "half of each";
    EXPECT_EQ (out, silence);

    // A host that stopped asks for the same block again: the last whole block, for 25 ms.
    ReadCursor streamSame, slotSame;
    // Two reads only, which leaves a third within the repeat limit for the check after the clock
    // moves.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (record.read (pos, out.data(), n, streamSame, 48000.0));
        EXPECT_EQ (out, whole);
        ASSERT_TRUE (readSatellite (*bus, 2, pos, out.data(), n, slotSame, 48000.0));
        EXPECT_EQ (out, whole) << "the newest samples are the last published ones";
    }
    // The write is now 31 ms old. This would be the third read, still allowed by count, so the 25
    // ms limit for 256 samples is what refuses it.
    now += 30;
    EXPECT_FALSE (record.read (pos, out.data(), n, streamSame, 48000.0));
    EXPECT_EQ (out, silence);
    EXPECT_FALSE (readSatellite (*bus, 2, pos, out.data(), n, slotSame, 48000.0));
    EXPECT_EQ (out, silence);

    // The satellite's block is stale after 1.5 s for everyone; the record is free for others after 10 s.
    ReadCursor late;
    // The age is now 1531 ms: past the satellite's 1500 but far from the record's 10,000. The next
    // step brings it to 11,531 and frees the record.
    now += 1500;
    EXPECT_FALSE (readSatellite (*bus, 2, pos, out.data(), n, late, 48000.0));
    EXPECT_FALSE (record.claim (9)) << "still within its owner's ten seconds";
    now += 10'000;
    EXPECT_TRUE (record.claim (9));
}
