/*
 * Each accessor here unscrambles its own embedded array into a block held for the rest of the
 * program, so the first call pays for the work and the allocation and later ones just return the
 * same reference.
 */
#include "dsp/EmbeddedResources.h"

#include "dsp/ScrambledResources.h"
#include "dsp/UnscrambleResource.h"

namespace ambrelo
{
namespace
{
juce::MemoryBlock unscrambled (const unsigned char* data, std::size_t size)
{
    juce::MemoryBlock block;
    unscrambleResource (block, data, size);
    return block;
}
} // namespace

const juce::MemoryBlock& bodySampleResource()
{
    // A function-local static is initialised once even when threads race: the others wait for it.
    static const juce::MemoryBlock block = unscrambled (scrambled::bodySample, scrambled::bodySampleSize);
    return block;
}

const juce::MemoryBlock& roomImpulseResource()
{
    static const juce::MemoryBlock block = unscrambled (scrambled::roomImpulse, scrambled::roomImpulseSize);
    return block;
}
const juce::MemoryBlock& snareRoomImpulseResource()
{
    static const juce::MemoryBlock block = unscrambled (scrambled::snareRoomImpulse, scrambled::snareRoomImpulseSize);
    return block;
}
const juce::MemoryBlock& tomRoomImpulseResource()
{
    static const juce::MemoryBlock block = unscrambled (scrambled::tomRoomImpulse, scrambled::tomRoomImpulseSize);
    return block;
}
} // namespace ambrelo
