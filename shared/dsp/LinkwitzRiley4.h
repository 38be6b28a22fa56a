#pragma once

#include <array>

namespace ambrelo
{
/** A fourth-order Linkwitz-Riley crossover for up to two channels: the same topology and
    arithmetic as JUCE's LinkwitzRileyFilter (two state-variable sections per band), written inline
    and free of allocation, since the Drum Bus runs seven of them per channel and sample. The low
    and high outputs sum to an all-pass. */
struct LinkwitzRiley4
{
    float g = 0.0f, r2 = 0.0f, h = 0.0f;
    std::array<float, 2> s1 {}, s2 {}, s3 {}, s4 {};

    /** Designs the split at cutoffHz for the rate and clears the state. */
    void prepare (double sampleRate, float cutoffHz) noexcept;
    /** Redesigns the split; the state stays. */
    void setCutoff (double sampleRate, float cutoffHz) noexcept;
    void reset() noexcept;
    /** State values of magnitude 1e-8 or less become 0; owners call it once per chunk. */
    void snapToZero() noexcept;

    void processSample (int channel, float x, float& low, float& high) noexcept
    {
        const auto c = (size_t) channel;
        const float yH = (x - (r2 + g) * s1[c] - s2[c]) * h;
        const float yB = g * yH + s1[c];
        s1[c] = g * yH + yB;
        const float yL = g * yB + s2[c];
        s2[c] = g * yB + yL;

        const float yH2 = (yL - (r2 + g) * s3[c] - s4[c]) * h;
        const float yB2 = g * yH2 + s3[c];
        s3[c] = g * yH2 + yB2;
        const float yL2 = g * yB2 + s4[c];
        s4[c] = g * yB2 + yL2;

        low = yL2;
        high = yL - r2 * yB + yH - yL2;
    }
};
} // namespace ambrelo
