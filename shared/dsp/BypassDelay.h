#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace ambrelo
{
/** Keeps the dry input delayed by the plug-in's latency, so that bypass never shifts the track in time.
    Every block is pushed before the chain runs; while bypassed the host hears the ring read back. */
struct BypassDelay
{
    /** Ring head room beyond the latency: the longest host block the bypass path handles. */
    static constexpr int headRoom = 16384;

    std::array<std::vector<float>, 2> ring { std::vector<float> (1, 0.0f), std::vector<float> (1, 0.0f) };
    int size = 1;
    int writePos = 0;
    int latency = 0;

    void prepare (int latencySamples);

    /** Writes the first min(2, numChannels) channels of the block (one when numChannels <= 0). */
    void push (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    /** Overwrites the buffer with the block just pushed, `latency` samples earlier. A mono input
        goes to both outputs; channels from the third on are cleared. */
    void readDelayed (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept;
};
} // namespace ambrelo
