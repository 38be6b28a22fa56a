#include "blocks/BandComp.h"

#include "blocks/PairRun.h"

#include <algorithm>

namespace ambrelo
{
void BandComp::prepare (double sampleRate) noexcept
{
    band.reset();
    slow.setTimes (5.0f, 2000.0f, sampleRate);
    bandRate = 0.0; // the next setBand designs at the new rate
    reset();
}

void BandComp::reset() noexcept
{
    band.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
}

void BandComp::setBand (double sampleRate, float frequency, float q) noexcept
{
    if (sampleRate == bandRate && frequency == bandFrequency && q == bandQ)
        return;
    bandRate = sampleRate;
    bandFrequency = frequency;
    bandQ = q;
    band.setBandPass (sampleRate, frequency, q);
}

void BandComp::setTimes (float attackMs, float releaseMs, double sampleRate) noexcept
{
    fast.setTimes (attackMs, releaseMs, sampleRate);
}
void BandComp::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    const int chans = std::min (numChannels, 2);
    constexpr int run = 64;
    float bandOut[2][run];
    float* bandChannels[2] = { bandOut[0], bandOut[1] };
    IirPair* const filter[] = { &band };
    for (int start = 0; start < n; start += run)
    {
        const int m = std::min (run, n - start);
        for (int c = 0; c < chans; ++c)
            std::copy (channels[c] + start, channels[c] + start + m, bandOut[c]);
        runPairs (filter, bandChannels, chans, m);
        for (int i = 0; i < m; ++i)
        {
            float a = 0.0f;
            for (int c = 0; c < chans; ++c)
                a = std::max (a, std::abs (bandOut[c][i]));
            const float h = lift (fast.process (a), slow.process (a));
            for (int c = 0; c < chans; ++c)
            {
                float& v = channels[c][start + i];
                v = sanitize (v + h * bandOut[c][i]);
            }
        }
    }
}
} // namespace ambrelo
