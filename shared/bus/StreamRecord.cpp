/*
 * Passes mono sample blocks from a writer to its readers through rings in shared memory, without a
 * lock on the sample path. A sample's absolute position picks its ring slot, so both sides only
 * have to agree on positions. The writer stores the samples first and then the end position, time
 * and count. A reader checks position, age and repeats before it copies, and gets zeros when a
 * check fails. Track names go through a separate lock with a bounded number of tries.
 */
#include "bus/StreamRecord.h"

#include "bus/SharedBlock.h"
#include "bus/Vayla.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace ambrelo
{
namespace
{
// The records hold plain fields to keep their layout fixed; a short-lived atomic view per access
// keeps concurrent use free of data races.
template <typename T>
std::atomic_ref<T> shared (T& field) noexcept
{
    return std::atomic_ref<T> (field);
}

/** a - b, false where the difference does not fit (positions from other libraries may be anything). */
bool difference (std::int64_t a, std::int64_t b, std::int64_t& result) noexcept
{
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    // The limits are shifted by b before comparing, so the test itself cannot overflow: a = hi
    // with b = -1 is refused.
    if ((b < 0 && a > hi + b) || (b > 0 && a < lo + b))
        return false;
    result = a - b;
    return true;
}

/** Ring index of pos + i, wrapping like the writer's own arithmetic. */
std::size_t ringIndex (std::int64_t pos, int i, std::int64_t ringSize) noexcept
{
    // The mask equals a modulo only because ringSize is a power of two; position -1 in a ring of
    // 131072 lands on 131071.
    return (std::size_t) (((std::uint64_t) pos + (std::uint64_t) i) & (std::uint64_t) (ringSize - 1));
}

std::int64_t endOfBlock (std::int64_t pos, int n) noexcept
{
    return (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) (n - 1));
}

bool isFreshAt (std::int64_t& lastWriteMs, std::int64_t limitMs) noexcept
{
    std::int64_t age = 0;
    if (! difference (platform::millisecondCounter(), shared (lastWriteMs).load (std::memory_order_relaxed), age))
        return false;
    return age < limitMs;
}

/** Whole block written and none of it overwritten yet. */
bool blockAvailable (std::int64_t lastPos, std::int64_t start, int n, std::int64_t ringSize) noexcept
{
    std::int64_t ahead = 0;
    // For n = 512 in a ring of 131072, ahead must lie between 511 and 130560. The upper limit
    // leaves room for n - 1 more samples before the slot of start is reused.
    return difference (lastPos, start, ahead) && ahead >= n - 1 && ahead <= ringSize - n;
}

/** The repeat rule: the same position may be read three times per write, not more. */
bool countRepeat (std::int64_t writeCount, bool samePosition, ReadCursor& cursor) noexcept
{
    if (writeCount != cursor.lastWriteCount)
    {
        cursor.lastWriteCount = writeCount;
        cursor.repeats = 0;
        return true;
    }
    if (samePosition)
    {
        // The first read after a write leaves repeats at 0, the next two raise it to 1 and 2 and
        // pass, the fourth makes it 3 and fails. The cap keeps the counter from growing further.
        cursor.repeats = std::min (cursor.repeats + 1, 3);
        return cursor.repeats <= 2;
    }
    // A new position without a new write passes uncounted, so short reads can walk through one
    // long written block.
    return true;
}

void copyRing (float* ring, std::int64_t ringSize, std::int64_t start, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sanitize (shared (ring[ringIndex (start, i, ringSize)]).load (std::memory_order_relaxed));
}

template <typename Record>
void publish (Record& record, std::int64_t pos, const float* samples, int n, float blockPeak) noexcept
{
    const auto end = endOfBlock (pos, n);
    if (n > Record::ringSize)
    {
        // Only the newest ring's worth survives anyway.
        const int skip = n - (int) Record::ringSize;
        pos = (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) skip);
        samples += skip;
        n -= skip;
    }
    for (int i = 0; i < n; ++i)
        shared (record.ring[ringIndex (pos, i, Record::ringSize)]).store (samples[i], std::memory_order_relaxed);
    // Stored after the samples: a reader that acquires this end position also sees the samples up
    // to it.
    shared (record.lastPos).store (end, std::memory_order_release);
    shared (record.peak).store (blockPeak, std::memory_order_relaxed);
    shared (record.lastWriteMs).store (platform::millisecondCounter(), std::memory_order_relaxed);
    shared (record.writeCount).fetch_add (1, std::memory_order_release);
}

// A lock held by a library that died or misbehaves must not hang us: give up after this many tries.
constexpr int nameLockAttempts = 4096;

bool lockName (std::int32_t& lock) noexcept
{
    for (int attempt = 0; attempt < nameLockAttempts; ++attempt)
    {
        std::int32_t expected = 0;
        if (shared (lock).compare_exchange_weak (expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void unlockName (std::int32_t& lock) noexcept
{
    shared (lock).store (0, std::memory_order_release);
}
} // namespace

std::int64_t repeatFreshnessLimitMs (int numSamples, double sampleRate) noexcept
{
    // 512 samples at 48000 Hz give 26.7, rounded up to 27 ms; 256 give 14, which the next line
    // raises to 25. Holding the rate at 1 or more avoids dividing by zero.
    const double blockMs = std::ceil ((double) numSamples * 2500.0 / std::max (1.0, sampleRate));
    return std::max<std::int64_t> (25, (std::int64_t) std::min (blockMs, 1.0e12));
}

bool StreamRecord::claim (std::int32_t me) noexcept
{
    auto owner = shared (ownerId).load (std::memory_order_relaxed);
    if (owner == me)
        return true;
    // Each write renews lastWriteMs, so an owner keeps the record as long as its pauses stay under
    // takeoverMs.
    if (owner != 0 && isFreshAt (lastWriteMs, takeoverMs))
        return false;
    return shared (ownerId).compare_exchange_strong (owner, me, std::memory_order_acq_rel, std::memory_order_relaxed);
}

void StreamRecord::release (std::int32_t me) noexcept
{
    auto expected = me;
    // Does nothing when another owner has taken over meanwhile; a plain store of 0 would free a
    // record still in use.
    shared (ownerId).compare_exchange_strong (expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
}

void StreamRecord::write (std::int64_t pos, const float* samples, int n, float blockPeak) noexcept
{
    if (n > 0)
        publish (*this, pos, samples, n, blockPeak);
}

bool StreamRecord::isFresh (std::int64_t limitMs) noexcept
{
    return isFreshAt (lastWriteMs, limitMs);
}

bool StreamRecord::read (std::int64_t pos, float* out, int n, ReadCursor& cursor, double sampleRate) noexcept
{
    if (n <= 0)
        return false;

    const auto prev = cursor.prevPos;
    cursor.prevPos = pos;
    const bool samePosition = pos == prev;

    bool ok = shared (ownerId).load (std::memory_order_relaxed) != 0
              && blockAvailable (shared (lastPos).load (std::memory_order_acquire), pos, n, ringSize);
    if (ok && samePosition)
        ok = isFresh (repeatFreshnessLimitMs (n, sampleRate));
    // Last of the checks because it changes the cursor: a read refused above uses up no repeat.
    if (ok)
        ok = countRepeat (shared (writeCount).load (std::memory_order_acquire), samePosition, cursor);

    if (ok)
        copyRing (ring, ringSize, pos, out, n);
    else
        std::fill (out, out + n, 0.0f);
    return ok;
}

void SatelliteSlot::write (std::int64_t pos, const float* samples, int n, float blockPeak) noexcept
{
    if (n <= 0)
        return;
    publish (*this, pos, samples, n, blockPeak);
    shared (active).store (1, std::memory_order_release);
}

bool SatelliteSlot::setTrackName (const char* utf8) noexcept
{
    char text[trackNameSize] = {};
    if (utf8 != nullptr)
    {
        std::size_t length = std::strlen (utf8);
        if (length > (std::size_t) trackNameSize - 1)
        {
            // If a two-byte character occupies bytes 62 and 63, the cut at 63 falls on its second
            // byte; the loop steps back to 62 and drops the whole character.
            length = (std::size_t) trackNameSize - 1;
            // Never cut a character in two: back off over continuation bytes.
            while (length > 0 && ((unsigned char) utf8[length] & 0xC0) == 0x80)
                --length;
        }
        std::memcpy (text, utf8, length);
    }

    if (! lockName (nameLock))
        return false;
    // All 64 bytes are stored, so the zeros after a short name wipe the rest of a longer one.
    for (int i = 0; i < trackNameSize; ++i)
        shared (trackName[i]).store (text[i], std::memory_order_relaxed);
    unlockName (nameLock);
    return true;
}

bool SatelliteSlot::copyTrackName (char (&out)[trackNameSize]) noexcept
{
    char text[trackNameSize];
    if (! lockName (nameLock))
        return false;
    for (int i = 0; i < trackNameSize; ++i)
        text[i] = shared (trackName[i]).load (std::memory_order_relaxed);
    unlockName (nameLock);
    text[trackNameSize - 1] = 0;
    std::memcpy (out, text, sizeof (text));
    return true;
}

bool readSatellite (Vayla& bus, int slotIndex, std::int64_t pos, float* out, int n, ReadCursor& cursor,
                    double sampleRate) noexcept
{
    if (n <= 0)
        return false;

    auto& slot = bus.satellites[std::clamp (slotIndex, 0, Vayla::numSatellites - 1)];
    const auto prev = cursor.prevPos;
    cursor.prevPos = pos;
    const bool samePosition = pos == prev;

    // Loaded once, so start and the availability check use the same value while the writer goes
    // on. A repeat with lastPos 10000 and n = 512 starts at 9489, exactly 511 behind.
    const auto lastPos = shared (slot.lastPos).load (std::memory_order_acquire);
    // Asked again for the same block, the reader gets the newest n samples instead.
    const auto start = samePosition ? (std::int64_t) ((std::uint64_t) lastPos - (std::uint64_t) (n - 1)) : pos;

    bool ok = shared (slot.active).load (std::memory_order_acquire) != 0
              && blockAvailable (lastPos, start, n, SatelliteSlot::ringSize)
              && isFreshAt (slot.lastWriteMs, samePosition ? repeatFreshnessLimitMs (n, sampleRate)
                                                            : SatelliteSlot::staleMs);
    if (ok)
        ok = countRepeat (shared (slot.writeCount).load (std::memory_order_acquire), samePosition, cursor);

    if (ok)
        copyRing (slot.ring, SatelliteSlot::ringSize, start, out, n);
    else
        std::fill (out, out + n, 0.0f);
    return ok;
}
} // namespace ambrelo
