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
        const int n = std::min (numChannels, 2);
        float inPeak = 0.0f;
        for (int c = 0; c < n; ++c)
            inPeak = std::max (inPeak, std::abs (channels[c][i]));
        attack.processSample (channels, numChannels, i);
        sustain.processSample (channels, numChannels, i);
        float outPeak = 0.0f;
        for (int c = 0; c < n; ++c)
            outPeak = std::max (outPeak, std::abs (channels[c][i]));

        inLevel.process (inPeak);
        outLevel.process (outPeak);
        const float r = outLevel.value > 1.0e-6f ? std::clamp (inLevel.value / outLevel.value, 0.25f, 4.0f) : 1.0f;
        gain = r + (gain - r) * gainCoef;
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i] * gain);  // a boosted near-overflow input must not reach infinity
    }

private:
    static double slowCoefficient (double fastCoef, float amount) noexcept;
};
} // namespace ambrelo
