#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The little the bus needs of the operating system, behind one interface. Free of JUCE so that
// the Windows variant can be checked with a cross compiler and the bus can be built into any
// library on its own.
namespace ambrelo::platform
{
/** One mapping of a named shared block. view is null when the block could not be used. */
struct SharedBlock
{
    void* view = nullptr;
    std::size_t size = 0;
    std::intptr_t handle = -1; // file descriptor on POSIX, HANDLE on Windows
    std::string name;          // kept to unlink the object when the last user leaves
};

/** Creates the block (zero-filled) or opens the one this process already has, maps it
    read-write and counts this user in by an atomic increment of the 32-bit counter at
    counterOffset. On any failure returns a block without view and leaves nothing behind.
    An existing object that another user owns, that others may open, or that is larger than
    size is never used. */
SharedBlock openSharedBlock (const std::string& name, std::size_t size, std::size_t counterOffset);

/** Counts this user out, unmaps and closes; the last user of the process removes the name. */
void closeSharedBlock (SharedBlock& block, std::size_t counterOffset);

/** The name of the bus object for a block of size bytes in process pid. */
std::string sharedBlockName (std::size_t size, std::uint32_t pid);

std::uint32_t currentProcessId();

/** The process-wide high-resolution millisecond counter, truncated to an integer; every library
    of the process reads the same clock, so times written by one compare with another's. */
std::int64_t millisecondCounter();

/** Tests that check time limits stand the clock still with this (nullptr: the real clock again),
    so that a slow machine cannot move a read across a limit. */
using ClockFunction = std::int64_t (*)();
void setClockForTesting (ClockFunction clock) noexcept;
} // namespace ambrelo::platform
