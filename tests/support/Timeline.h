#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace ambrelo::test
{
/** A host timeline that the test moves on block by block. */
struct Timeline : juce::AudioPlayHead
{
    std::int64_t samples = 0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setIsPlaying (playing);
        return info;
    }
};
} // namespace ambrelo::test
