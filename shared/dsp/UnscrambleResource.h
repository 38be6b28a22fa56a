#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ambrelo
{
/** Fills out with size bytes of data XORed with the resource keystream: block b of 32 bytes is the
    SHA-256 of (SHA-256 of the build's seed text, then b as four little-endian bytes). Applying it
    twice gives the input back, so the build scrambles the assets with this very routine.
    Not for the audio thread: it allocates and costs one hash per 32 bytes. */
void unscrambleResource (juce::MemoryBlock& out, const void* data, std::size_t size);
} // namespace ambrelo
