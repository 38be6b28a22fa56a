#pragma once

#include "bus/SharedBlock.h"
#include "bus/StreamRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ambrelo
{
struct VaylaHeader
{
    std::int32_t attachCount; // libraries of this process that have the block mapped
    std::int32_t nextOwnerId; // owner ids are drawn from here; 0 in a fresh block
    std::int64_t sharedClock; // block position for hosts that give none
};

/** The bus: one block per host process, shared by every library of the family. */
struct Vayla
{
    static constexpr int numSatellites = 8;
    static constexpr int numStreams = 6;
    static constexpr std::size_t byteSize = 0xB00410;

    VaylaHeader header;
    SatelliteSlot satellites[numSatellites];
    StreamRecord streams[numStreams];
};

static_assert (offsetof (VaylaHeader, attachCount) == 0);
static_assert (offsetof (VaylaHeader, nextOwnerId) == 4);
static_assert (offsetof (VaylaHeader, sharedClock) == 8);
static_assert (sizeof (VaylaHeader) == 16);
static_assert (offsetof (Vayla, satellites) == 0x10);
static_assert (offsetof (Vayla, streams) == 0x800350);
static_assert (sizeof (Vayla) == Vayla::byteSize && Vayla::byteSize == 11535376);

/** The library's one mapping of the bus, or its private block when the shared one is not to be had. */
struct VaylaMapping
{
    Vayla* view = nullptr;
    bool isPrivate = false;
    platform::SharedBlock mapping;

    /** Maps the named shared object; leaves view null when that fails. */
    void open (const std::string& name);
    /** open, and a zero-filled private block of the same size when that leaves no view. */
    void openOrPrivate (const std::string& name);
    /** Counts out, unmaps and closes (or frees the private block). */
    void detach();
};

/** The block's address; maps it on first use. Null only if even the private block failed. */
Vayla* vayla();
/** True when this library works alone on its private block. */
bool vaylaIsPrivate();
/** The same address, held by the satellite readers and writers and the satellite lamp. */
Vayla*& satelliteVayla();
/** 1, 2, 3, ...: unique among all instances of all libraries of the process; never 0. */
std::int32_t newOwnerId();
/** Advances the shared sample clock by n; returns the position before. */
std::int64_t advanceSharedClock (std::int64_t n);

std::int32_t newOwnerId (Vayla& bus) noexcept;
std::int64_t advanceSharedClock (Vayla& bus, std::int64_t n) noexcept;

/** Reads a satellite slot (index clamped to the slots there are). With pos equal to the previous
    read's, it gives the newest n samples the slot holds. Zeros and false when not valid. */
bool readSatellite (Vayla& bus, int slot, std::int64_t pos, float* out, int n, ReadCursor& cursor,
                    double sampleRate) noexcept;
} // namespace ambrelo
