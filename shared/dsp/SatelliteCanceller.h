#pragma once

#include <array>

namespace ambrelo
{
/** Stand-in until the adaptive canceller lands: the own signal 256 samples late, nothing removed. */
struct SatelliteCanceller
{
    static constexpr int hopSize = 256;
    std::array<float, hopSize> ownHop {};
    int hopPos = 0;
    float amount = 0.0f;
    double sampleRate = 48000.0;

    void prepare (double sr) noexcept { sampleRate = sr; reset(); }
    void reset() noexcept { ownHop.fill (0.0f); hopPos = 0; }
    float processSample (float own, float) noexcept
    {
        const float out = ownHop[(size_t) hopPos];
        ownHop[(size_t) hopPos] = own;
        hopPos = (hopPos + 1) % hopSize;
        return out;
    }
};
} // namespace ambrelo
