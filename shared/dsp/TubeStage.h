#pragma once

#include "dsp/AdaaTanh.h"
#include "dsp/IirPair.h"
#include "dsp/Oversampler2x.h"
#include "dsp/Sanitize.h"

#include <array>
#include <cmath>

namespace ambrelo
{
/** Tube-style saturation: 2x oversampled anti-aliased tanh around a bias point (the asymmetry
    gives even harmonics), normalised to unity gain for small signals whatever the drive, then a
    15 Hz DC blocker for the offset the bias leaves and a gentle output low-pass. When engaged it
    replaces the signal; the drive only sets how hard it saturates. */
struct TubeStage
{
    /** The operating point on the tanh curve. */
    static constexpr float bias = 0.28f;
    /** Corner of the DC blocker, Hz. */
    static constexpr double dcHz = 15.0;
    /** Highest corner of the output low-pass, Hz. */
    static constexpr float postHz = 17000.0f;

    IirPair post;
    std::array<AdaaTanh, 2> shaper;
    std::array<Oversampler2x, 2> oversamplers;
    float dcPrevIn[2] {};
    float dcPrevOut[2] {};
    float drive = 1.0f;
    float norm = 1.0f;
    float dcCoef = 0.0f;
    /** 0 to 1; 0 or less bypasses the stage. */
    float amount = 0.0f;
    /** tanh at the bias point, taken off again so silence stays silence. */
    float t0 = std::tanh (bias);

    /** Designs every filter for the rate (in place, no allocation) and resets; keeps drive and amount. */
    void prepare (double sampleRate) noexcept;
    /** Filters cleared, both shapers at rest on the bias point, DC memories 0. */
    void reset() noexcept;
    /** The owners' parameter update from a percent value: amount = clamp (percent / 100, 0, 1),
        drive = 1 + 7 amount. A value that is no number counts as 0. */
    void setDrivePercent (float percent) noexcept;
    /** Tiny filter and DC-blocker states become 0; owners call it once per chunk. */
    void snapToZero() noexcept;

    /** One sample frame in place on channels 0 .. min (numChannels, 2) - 1. Bypassed (and no
        state touched) while amount is 0 or less. */
    void process (float** channels, int numChannels, int i) noexcept
    {
        if (! (amount > 0.0f))
            return;
        const int n = numChannels < 2 ? numChannels : 2;
        const float outGain = norm / drive;
        for (int c = 0; c < n; ++c)
        {
            auto& s = shaper[(size_t) c];
            auto& os = oversamplers[(size_t) c];
            const float x = sanitize (channels[c][i]);
            float y = 0.0f;
            if (x == 0.0f && s.lastX == bias && os.atRest())
            {
                // Silence at rest: the shaper takes its zero step at the bias point and gives
                // exactly t0, so the oversampled part gives zero and stays at rest.
                s.lastFPending = true;
            }
            else
            {
                bool overflow = false;
                y = os.process (x, [&] (float u) noexcept
                {
                    // The shaper maps a NaN to silence, which would leave a broken up-sampling
                    // state unseen behind it: catch it here instead.
                    overflow |= ! std::isfinite (u);
                    return (s.process (drive * u + bias) - t0) * outGain;
                });
                if (overflow) [[unlikely]]
                {
                    restChannel (c);
                    channels[c][i] = 0.0f;
                    continue;
                }
            }
            const float out = dcCoef * dcPrevOut[c] + (y - dcPrevIn[c]);
            dcPrevIn[c] = y;
            dcPrevOut[c] = out;
            channels[c][i] = post.processSample (c, out);
        }
    }

    /** Frames 0 .. numSamples - 1 in place: exactly process on each in turn (the same values,
        states and shaper calls), with both channels' filters and DC blockers side by side in SSE
        lanes. */
    void processRun (float** channels, int numChannels, int numSamples) noexcept;

    /** min (0.45 fs, 17000): the output low-pass corner, shared with TubeDryMatch. */
    static float postCutoff (double sampleRate) noexcept;
    /** 1 - 2 pi 15 / fs. */
    static float dcCoefficient (double sampleRate) noexcept;
    /** The filters both tube blocks share, designed in place for the rate. */
    static void designFilters (IirPair& post, std::array<Oversampler2x, 2>& oversamplers, double sampleRate) noexcept;
    /** Their once-a-chunk flush, with the DC blocker's output memory. */
    static void snapFilters (IirPair& post, std::array<Oversampler2x, 2>& oversamplers, float (&dcPrevOut)[2]) noexcept;
    /** Section k of channel c for a run in lanes: 0, 1 up-sample, 2, 3 down-sample, 4 is the
        output low-pass. */
    static IirSection& section (IirPair& post, std::array<Oversampler2x, 2>& oversamplers, int c, int k) noexcept
    {
        auto& o = oversamplers[(size_t) c];
        if (k < 2)
            return o.up[(size_t) k];
        if (k < 4)
            return o.down[(size_t) k - 2];
        return post.filters[(size_t) c];
    }

private:
    void restChannel (int c) noexcept;
};
} // namespace ambrelo
