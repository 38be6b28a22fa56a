/*
 * Copies the input into the output block, then XORs the copy in place with a hash-derived
 * keystream. The hash of the seed is computed on first use and shared by later calls; within a
 * call only the block counter in the hashed message changes.
 */
#include "dsp/UnscrambleResource.h"

#include "ResourceSeed.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ambrelo
{
namespace
{
using Digest = std::array<std::uint8_t, 32>;

Digest sha256 (const void* data, std::size_t size)
{
    const auto raw = juce::SHA256 (data, size).getRawData();
    Digest digest {};
    std::memcpy (digest.data(), raw.getData(), digest.size());
    return digest;
}

// The seed comes from the build settings; its hash is derived once per library.
const Digest& keystreamBase()
{
    static const Digest base = sha256 (resourceSeed, sizeof (resourceSeed));
    return base;
}
} // namespace

void unscrambleResource (juce::MemoryBlock& out, const void* data, std::size_t size)
{
    out.setSize (size, false);
    if (size == 0)
        return;
    out.copyFrom (data, 0, size);

    const Digest& base = keystreamBase();
    std::array<std::uint8_t, 36> message {};
    std::memcpy (message.data(), base.data(), base.size());

    auto* bytes = static_cast<std::uint8_t*> (out.getData());
    for (std::size_t start = 0, block = 0; start < size; start += 32, ++block)
    {
        for (int k = 0; k < 4; ++k)
            message[32 + (std::size_t) k] = (std::uint8_t) ((block >> (8 * k)) & 0xff);
        const Digest key = sha256 (message.data(), message.size());
        // The last block may be short: for size 70 the blocks start at 0, 32 and 64, and the last
        // one uses only 6 of its 32 key bytes.
        const std::size_t count = std::min<std::size_t> (32, size - start);
        for (std::size_t j = 0; j < count; ++j)
            bytes[start + j] ^= key[j];
    }
}
} // namespace ambrelo
