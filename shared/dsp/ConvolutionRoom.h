#pragma once

#include "dsp/IirPair.h"
#include "dsp/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace ambrelo
{
/** A room from a stereo impulse response: the chain's signal goes in through a fourth-order
    Butterworth high-pass (the send, which a feedback-delay room may share), and the convolution
    runs once per chunk over a copy of it (the wet side). No latency. */
struct ConvolutionRoom
{
    /** What a room may add to the plain one. */
    struct Options
    {
        /** > 0: the wet side hears only the send below this (a fourth-order Butterworth low-pass,
            at most 0.45 sr): a chamber of the band between the high-pass and this. */
        double wetTopHz = 0.0;
        /** > 0: the response is decoded here and its first milliseconds faded in (a raised cosine),
            so its first click stays out of the room. */
        float fadeInMs = 0.0f;
    };

    /** The convolver's largest partition size (its tail's for the longest responses): the
        response's first samples run in smaller partitions and directly, without latency. */
    static constexpr int headSize = PartitionedConvolver::largestBlock;

    PartitionedConvolver convolution;
    std::array<IirPair, 2> inputFilter;
    std::array<IirPair, 2> wetLowPass;
    bool wetLimited = false;
    juce::AudioBuffer<float> send, wet;
    /** False when no response loaded: the wet side is then silence. */
    bool loaded = false;

    /** Sizes for the rate and block, designs the high-pass at min(0.45 sr, highPassHz) and loads
        the response (the bytes of a WAV file): decoded, its start faded in when asked, trimmed of
        its quiet ends, resampled to sr and normalised, so that playback starts with the room. A
        response that cannot be decoded is not loaded: the room is then silent. Returns whether
        the response loaded. Allocates. */
    bool prepare (double sampleRate, int maxBlock, double highPassHz, const juce::MemoryBlock& impulse)
    {
        return prepare (sampleRate, maxBlock, highPassHz, impulse, Options {});
    }
    bool prepare (double sampleRate, int maxBlock, double highPassHz, const juce::MemoryBlock& impulse,
                  const Options& options);

    /** Decodes a response (a WAV file), fades its first fadeMs in and hands it to a JUCE
        convolution (trimmed, resampled and normalised there as prepare does here). False when it
        could not be decoded: the convolution then keeps no response. Allocates. */
    static bool loadFadedImpulse (juce::dsp::Convolution& convolution, const juce::MemoryBlock& impulse, float fadeMs);

    /** The response as prepare gives it to the convolver at sampleRate (one or two channels), or
        no channels when it cannot be decoded. Allocates. */
    static juce::AudioBuffer<float> prepareResponse (const juce::MemoryBlock& impulse, float fadeMs, double sampleRate);

    /** Clears the convolution's and the high-pass's state. */
    void reset() noexcept;

    /** Fills send and wet (channels 0..ch-1, a mono send feeds both wet sides) with the high-passed
        x, then convolves wet in place. At most the prepared block size. */
    void feed (const float* const* x, int ch, int n) noexcept;

    void snapToZero() noexcept;
};
} // namespace ambrelo
