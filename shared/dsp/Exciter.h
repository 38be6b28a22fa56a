#pragma once

#include "dsp/AdaaTanh.h"
#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/Oversampler2x.h"

#include <array>

namespace ambrelo
{
/** Harmonic exciter for one band: the band is isolated, normalised by its own peak envelope so
    soft and loud hits saturate alike, driven through a 2x oversampled anti-aliased tanh biased
    to 0.5 with the tangent at the bias taken off (only the distortion products remain),
    filtered and added to the channel. The Tom's and Snare's "excite" and the Snare Bottom's
    "sizzle" are this block with their own bands. */
struct Exciter
{
    /** A "excite"/"sizzle" value of 100 % adds the shaped band at this gain. */
    static constexpr float maxAmount = 4.8f;
    /** The shaper's working point: the curve is asymmetric there, so even harmonics appear too. */
    static constexpr float bias = 0.5f;
    /** The normalised band peaks at this drive. */
    static constexpr float drive = 1.2f;
    /** Band envelopes below this are normalised against it (gain at most 1200), so noise is not
        blown up to full drive. */
    static constexpr float envelopeFloor = 0.001f;

    /** High-pass (Q 0.5412, 1.3066), then low-pass (Q 0.5412, 1.3066); filter c serves channel c. */
    std::array<IirPair, 4> bandFilters;
    /** After the shaper: high-pass (Q 0.5412, 1.3066), then low-pass Q 0.7071. */
    std::array<IirPair, 3> postFilters;
    std::array<AdaaTanh, 2> shaper;
    std::array<Oversampler2x, 2> oversamplers;
    /** Peak of the band over the channels: attack 0 ms, release 300 ms. */
    EnvFollower envelope;
    /** Gain of the added signal, written by the owner's parameter update; 0 or less is off. */
    float amount = 0.0f;
    float tanhHalf = 0.0f;  // tanh(0.5)
    float slopeHalf = 0.0f; // 1 - tanh^2(0.5)
    std::array<float, 2> lastInput {};
    /** Processed at least one frame since the last reset. */
    bool active = false;

    /** The amount for a percent value: 4.8 * clamp(percent / 100, 0, 1). */
    static float amountFor (float percent) noexcept;

    /** Designs every filter for the band lowHz..highHz (corners kept below 0.35, 0.4 and 0.45
        times the rate), sets the envelope and shaper constants and resets. Leaves amount and
        active alone. Allocation-free. */
    void prepare (double sampleRate, double lowHz, double highHz) noexcept;
    /** Clears every filter, the envelope value and the shaper states (to the bias point). */
    void reset() noexcept;

    /** One sample frame in place on channels[0..numChannels) (at most two) at index i. At an
        amount of 0 or less the signal is left as it is (the first such frame clears the state). */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** Frames 0 .. numSamples - 1 in place: exactly process on each in turn, output and state bit
        for bit, with each filter stage run over a piece of frames at a time and both channels'
        filters side by side in SSE lanes. */
    void processRun (float* const* channels, int numChannels, int numSamples) noexcept;
    /** The two pairs of head in series in place on the frames (runPairs), then processRun on
        what they give: the same output and states bit for bit, with the head's filters and the
        band filters in one run where both channels run. */
    void processRun (float* const* channels, int numChannels, int numSamples, IirPair* const (&head)[2]) noexcept;

    /** The input frame is digital silence and every filter and shaper of the n channels rests
        (filter states zero, shaper on the bias point): the shaped band is then exactly zero. */
    bool restsOn (float* const* channels, int n, int i) const noexcept;

    /** Flushes tiny band and post filter states; once per chunk. */
    void snapToZero() noexcept;

    /** The tangent-free shaper on one oversampled sub-sample of channel c. */
    float shape (int c, float x, float gain, float restore) noexcept
    {
        const float biased = x * gain + bias;
        const float mid = 0.5f * (biased + lastInput[(size_t) c]);
        lastInput[(size_t) c] = biased;
        const float t = shaper[(size_t) c].process (biased);
        return (t - tanhHalf - (mid - bias) * slopeHalf) * restore;
    }

private:
    /** Frames per piece of processRun: the stage buffers live on the stack. */
    static constexpr int pieceLength = 256;
    /** Frames per block within a piece: the shaper runs on one block while the filters work on
        the blocks either side of it. */
    static constexpr int block = 32;
    /** The frame at rest (restsOn holds): only the envelope moves. */
    void restFrame (float* const* channels, int n, int i) noexcept;
    /** Every filter and shaper of the n channels rests (restsOn without the input). */
    bool statesRest (int n) const noexcept;
    /** processRun on 1 .. pieceLength frames from index start, switched on, after the two pairs
        of head in series if it is not null (two channels only). */
    void processPiece (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept;
    /** processPiece's body; its AVX-512 form (the same operations, with twice the registers for
        the lanes of the filters stepped side by side) runs where the processor has it. */
    void runPiece (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept;
    void processPieceAvx512 (float* const* channels, int n, int start, int length, IirPair* const* head) noexcept;
};
} // namespace ambrelo
