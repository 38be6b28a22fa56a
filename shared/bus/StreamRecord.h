#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The records inside the bus block. Their layout is an inter-library format: every library of
// every version must agree on it to the byte, hence the asserts below. Everything read from a
// record may have been written by another, older or faulty library: positions are compared
// without overflow, indices are masked and samples are sanitised before anyone uses them.
namespace ambrelo
{
/** A reader's memory of its last read of one record; never shared. */
struct ReadCursor
{
    std::int64_t prevPos = std::numeric_limits<std::int64_t>::min();
    std::int64_t lastWriteCount = -1;
    std::int32_t repeats = 0;
};

/** 2.5 block durations, but at least 25 ms: how old a block may be when it is asked for again. */
std::int64_t repeatFreshnessLimitMs (int numSamples, double sampleRate) noexcept;

/** One writer's mono signal; claimed by compare-and-swap of an owner id. */
struct StreamRecord
{
    static constexpr std::int64_t ringSize = 131072;
    static constexpr std::int64_t takeoverMs = 10000;

    std::int32_t ownerId;
    float peak;
    std::int64_t lastPos;
    std::int64_t lastWriteMs;
    std::int64_t writeCount;
    float ring[ringSize];

    /** True when me holds the record, or just took it over from nobody or a silent owner. */
    bool claim (std::int32_t me) noexcept;
    void release (std::int32_t me) noexcept;
    /** The caller owns the record; write does not check. */
    void write (std::int64_t pos, const float* samples, int n, float blockPeak) noexcept;
    bool isFresh (std::int64_t limitMs) noexcept;
    /** Fills out with the block at pos if it is complete, not overwritten and recent; else zeros. */
    bool read (std::int64_t pos, float* out, int n, ReadCursor& cursor, double sampleRate) noexcept;
};

/** One satellite transmitter's mono signal and its host track name. */
struct SatelliteSlot
{
    static constexpr std::int64_t ringSize = 262144;
    static constexpr std::int64_t staleMs = 1500;
    static constexpr int trackNameSize = 64;

    std::int32_t active;
    std::int32_t nameLock;
    float peak;
    std::int32_t padding;
    std::int64_t lastPos;
    std::int64_t lastWriteMs;
    std::int64_t writeCount;
    char trackName[trackNameSize];
    float ring[ringSize];

    void write (std::int64_t pos, const float* samples, int n, float blockPeak) noexcept;

    /** Publishes a UTF-8 track name (at most 63 bytes, cut on a character boundary). False when
        the lock could not be had within a bounded number of attempts: nothing was written. */
    bool setTrackName (const char* utf8) noexcept;
    /** Copies the name with its last byte forced to 0. False when the lock could not be had:
        out is left as it was, so the caller keeps its previous name. */
    bool copyTrackName (char (&out)[trackNameSize]) noexcept;
};

static_assert (offsetof (StreamRecord, ownerId) == 0);
static_assert (offsetof (StreamRecord, peak) == 4);
static_assert (offsetof (StreamRecord, lastPos) == 8);
static_assert (offsetof (StreamRecord, lastWriteMs) == 16);
static_assert (offsetof (StreamRecord, writeCount) == 24);
static_assert (offsetof (StreamRecord, ring) == 32);
static_assert (sizeof (StreamRecord) == 0x80020);

static_assert (offsetof (SatelliteSlot, active) == 0);
static_assert (offsetof (SatelliteSlot, nameLock) == 4);
static_assert (offsetof (SatelliteSlot, peak) == 8);
static_assert (offsetof (SatelliteSlot, lastPos) == 16);
static_assert (offsetof (SatelliteSlot, lastWriteMs) == 24);
static_assert (offsetof (SatelliteSlot, writeCount) == 32);
static_assert (offsetof (SatelliteSlot, trackName) == 40);
static_assert (offsetof (SatelliteSlot, ring) == 104);
static_assert (sizeof (SatelliteSlot) == 0x100068);
} // namespace ambrelo
