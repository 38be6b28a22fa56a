#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/Sanitize.h"
#include "dsp/TransientStage.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** Attack and sustain shaper: two envelope-ratio stages in series, then an automatic gain that
    holds the output level at the input level (within 0.25 to 4). */
struct TransientShaper
{
    TransientStage attack;
    TransientStage sustain;
    EnvFollower inLevel;
    EnvFollower outLevel;
    float gain = 1.0f;
    float gainCoef = 0.0f;
    float sustainScale = 0.0062f;

    /** attackBase and sustainBase are each owner's "a + 0.2" values (0.64 and 0.42 in the Kick):
        both smoothers of a stage start at (sampleRate / 44100) / base^7 samples. */
    void prepare (double sampleRate, float attackBase, float sustainBase) noexcept;
    /** Clears the stages and the level match (coefficients stay). */
    void reset() noexcept;
    /** Per chunk: the attack and sustain amounts of the owner ("dynamite" and "violence" in the Kick). */
    void setAmounts (float attackAmount, float sustainAmount) noexcept;

    void processSample (float** channels, int numChannels, int i) noexcept
    {
        const float inPeak = peakOf (channels, numChannels, i);
        attack.processSample (channels, numChannels, i);
        sustain.processSample (channels, numChannels, i);
        matchLevel (channels, numChannels, i, inPeak);
    }

    /** Samples [start, start + n) of the channels: exactly what n calls of processSample leave
        (output and state). The stages take a piece of the samples each in turn through their
        run form (both channels in SSE2 lanes), then the level match goes over the piece. */
    void process (float** channels, int numChannels, int start, int n) noexcept;

    /** The level match alone, for an owner that runs the stages itself (on split bands, say):
        inPeak is the largest |x| before its stages, the channels hold their result. */
    void matchLevel (float** channels, int numChannels, int i, float inPeak) noexcept
    {
        const int n = std::min (numChannels, 2);
        const float outPeak = peakOf (channels, numChannels, i);
        inLevel.process (inPeak);
        outLevel.process (outPeak);
        const float r = outLevel.value > 1.0e-6f ? std::clamp (inLevel.value / outLevel.value, 0.25f, 4.0f) : 1.0f;
        gain = r + (gain - r) * gainCoef;
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i] * gain);  // a boosted near-overflow input must not reach infinity
    }

    /** matchLevel on samples 0..n of the channels in turn, inPeak[i] sample i's peak before the
        stages: the same output and state bit for bit, the scaling four samples at a time. */
    void matchLevelRun (float* const* channels, int numChannels, const float* inPeak, int n) noexcept;

    /** The largest |x| of sample i over (at most two) channels. */
    static float peakOf (const float* const* channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        float peak = 0.0f;
        for (int c = 0; c < n; ++c)
            peak = std::max (peak, std::abs (channels[c][i]));
        return peak;
    }

private:
    static double slowCoefficient (double fastCoef, float amount) noexcept;
};
} // namespace ambrelo
