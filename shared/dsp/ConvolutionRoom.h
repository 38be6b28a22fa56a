#pragma once

#include "dsp/IirPair.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace ambrelo
{
/** A room from a stereo impulse response: the chain's signal goes in through a fourth-order
    Butterworth high-pass (the send, which a feedback-delay room may share), and the convolution
    runs once per chunk over a copy of it (the wet side). No latency. */
struct ConvolutionRoom
{
    juce::dsp::Convolution convolution;
    std::array<IirPair, 2> inputFilter;
    juce::AudioBuffer<float> send, wet;
    /** False while no response is in: the wet side is then silence (an empty convolution would
        pass its input through). */
    bool loaded = false;

    /** Sizes for the rate and block, designs the high-pass at min(0.45 sr, highPassHz) and loads
        the response (the bytes of an audio file), waiting until it is in (3 s at most) so that
        playback starts with the room. A response that cannot be decoded is not loaded and not
        waited for: the room is then silent. Returns whether the response loaded. Allocates. */
    bool prepare (double sampleRate, int maxBlock, double highPassHz, const juce::MemoryBlock& impulse);

    /** Clears the convolution's and the high-pass's state. */
    void reset() noexcept;

    /** Fills send and wet (channels 0..ch-1, a mono send feeds both wet sides) with the high-passed
        x, then convolves wet in place. At most the prepared block size. */
    void feed (const float* const* x, int ch, int n) noexcept;

    void snapToZero() noexcept;
};
} // namespace ambrelo
