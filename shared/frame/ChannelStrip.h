#pragma once

#include "frame/FrameProcessor.h"

#include <cstdint>

namespace ambrelo::strip
{
/** The first steps of every channel strip's chunk. A mono input feeds both sides of a stereo
    output and channels past the second are cleared; returns the number of channels the chain
    processes (1 or 2). */
int prepareChannels (FrameProcessor& processor, juce::AudioBuffer<float>& chunk);

/** The input gain as a ramp over the chunk (a NaN or infinity from the host enters as silence),
    then the editor's input meters. wasClear: the host handed a cleared buffer. */
void applyInputGain (FrameProcessor& processor, float* const* x, int ch, int n,
                     juce::SmoothedValue<float>& inputGain, bool wasClear);

/** The chunk's place on the timeline: the host's position plus offset or, without a timeline, the
    bus's shared clock (so every plug-in of the process agrees). */
std::int64_t chunkPosition (FrameProcessor& processor, int offset, int n);

/** pos + delta with the bus's wrapping arithmetic (positions never overflow into undefined
    behaviour). */
inline std::int64_t offsetPosition (std::int64_t pos, std::int64_t delta) noexcept
{
    return (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) delta);
}

/** Nothing non-finite or denormal leaves the plug-in; then the editor's output meters. */
void finishOutput (FrameProcessor& processor, juce::AudioBuffer<float>& chunk, int ch, int n);

/** 10^(db / 20), and 0 at -100 dB and below. */
float dbToGain (float db) noexcept;
} // namespace ambrelo::strip
