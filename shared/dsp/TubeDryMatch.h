#pragma once

#include "dsp/IirPair.h"
#include "dsp/Oversampler2x.h"
#include "dsp/Sanitize.h"

#include <array>
#include <cmath>

namespace ambrelo
{
/** The linear twin of a TubeStage for a dry path mixed against it: the same up- and
    down-sampling filters, DC blocker and output low-pass, with the two-sample average that the
    anti-aliased tanh becomes on a straight line in place of the curve. The dry path thus gets the
    tube's delay and phase without its saturation, and a mix of the two does not comb. */
struct TubeDryMatch
{
    IirPair post;
    std::array<Oversampler2x, 2> oversamplers;
    float dcPrevIn[2] {};
    float dcPrevOut[2] {};
    /** The previous up-sampled value per channel: the memory of the half-sample average. */
    float prevUp[2] {};
    float dcCoef = 0.0f;

    /** Designs the filters as TubeStage does (in place, no allocation), then resets. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** Tiny filter and DC-blocker states become 0; owners call it once per chunk. */
    void snapToZero() noexcept;

    /** One dry sample of channel c (0 or 1). */
    float processSample (int c, float x) noexcept
    {
        float& prev = prevUp[c];
        auto& os = oversamplers[(size_t) c];
        x = sanitize (x);
        float y = 0.0f;
        // Silence at rest gives exactly zero and leaves the oversampled part at rest.
        if (! (x == 0.0f && prev == 0.0f && os.atRest()))
        {
            bool overflow = false;
            y = os.process (x, [&] (float u) noexcept
            {
                overflow |= ! std::isfinite (u);
                const float m = 0.5f * (u + prev);
                prev = u;
                return m;
            });
            if (overflow) [[unlikely]]
            {
                restChannel (c);
                return 0.0f;
            }
        }
        float out = dcCoef * dcPrevOut[c] + (y - dcPrevIn[c]);
        if (! std::isfinite (out)) [[unlikely]] // a linear path can overflow near the top of the float range
        {
            restChannel (c);
            return 0.0f;
        }
        dcPrevIn[c] = y;
        dcPrevOut[c] = out;
        return post.processSample (c, out);
    }

    /** Frames 0 .. numSamples - 1 of the channels in place: exactly processSample on each
        sample of each channel (the same values and states), with both channels' filters side by
        side in SSE lanes over pieces free of silence; a piece that meets a zero, a non-finite value
        or a single channel goes sample by sample. */
    void processRun (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    /** Frames per piece of processRun: a piece's input is kept on the stack to redo it. */
    static constexpr int pieceLength = 128;
    /** processRun's lanes over frames [start, start + length) of two channels; false (and nothing
        changed) when a value on the way was not finite. */
    bool runPiece (float* const* channels, int start, int length) noexcept;
    void restChannel (int c) noexcept;
};
} // namespace ambrelo
