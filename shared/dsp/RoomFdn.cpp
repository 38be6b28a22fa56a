#include "dsp/RoomFdn.h"

#include <algorithm>

namespace ambrelo
{
namespace
{
// Line lengths in samples at 44.1 kHz before the 0.38 scale, group by group (mutually prime, so
// the echoes of the lines never pile up on one another).
constexpr int baseLengths[RoomFdn::numLines] = { 3407, 1823, 859, 331, 4801, 2909, 1153, 461, 7607, 4217, 2269, 1597 };
} // namespace

void RoomFdn::prepare (double sr)
{
    sampleRate = sr;
    const float t = (float) (sr / 44100.0);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numLines; ++k)
        {
            const float stretch = c == 1 ? 1.037f : 1.0f;
            const int size = std::max (1, juce::roundToInt ((float) baseLengths[k] * 0.38f * t * stretch));
            // A line of n samples returns its input of n - 1 steps earlier.
            auto& line = lines[c][k];
            line.buffer.assign ((size_t) size, 0.0f);
            line.writePos = 0;
            line.delay = size - 1;
        }

    for (auto& line : preDelay)
    {
        const int keep = line.delay;
        line.buffer.assign ((size_t) std::max (2, juce::roundToInt (0.15 * sr) + 2), 0.0f);
        line.writePos = 0;
        line.delay = std::clamp (keep, 0, (int) line.buffer.size() - 1);
    }

    inputHighPass.setHighPass (sr, std::min (0.45f * (float) sr, highPassHz), 0.7071f);
    setTunePeak (200.0f);
    // 0.9375 at 44.1 kHz, less at higher rates. Below about 38.8 kHz the value would pass 1 and
    // turn the smoother into a Nyquist boost; it stops at a plain pass instead.
    inputCoef = std::min (1.0f, 0.9375f / std::sqrt (t));
    dampingCoef = 0.038627125f;
    reset();
}

void RoomFdn::reset() noexcept
{
    for (auto& channel : lines)
        for (auto& line : channel)
            line.clear();
    for (auto& line : preDelay)
        line.clear();
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < linesPerGroup; ++k)
        {
            loopOut[c][k] = 0.0f;
            damped[c][k] = 0.0f;
            saturator[c][k].reset();
        }
        lowLeak[c] = 0.0f;
        inputSmooth[c] = 0.0f;
    }
    inputHighPass.reset();
    tunePeak.reset();
}

void RoomFdn::setTunePeak (float hz) noexcept
{
    const float f = hz < 40.0f ? 40.0f : std::min (0.4f * (float) sampleRate, hz);
    tunePeak.setPeak (sampleRate, f, 3.0f, std::pow (10.0f, -0.3f));
}

void RoomFdn::setSustain (float s) noexcept
{
    feedback = 0.0625f + 0.03125f * s;
    lowLeakCoef = (0.3f - 0.22f * s) * 0.25f * 0.1f;
}

void RoomFdn::setPreDelay (int samples) noexcept
{
    for (auto& line : preDelay)
        line.delay = std::clamp (samples, 0, std::max (0, (int) line.buffer.size() - 1));
}

void RoomFdn::snapToZero() noexcept
{
    inputHighPass.snapToZero();
    tunePeak.snapToZero();
    auto snap = [] (float& v) { if (std::abs (v) <= 1.0e-8f) v = 0.0f; };
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < linesPerGroup; ++k)
        {
            snap (loopOut[c][k]);
            snap (damped[c][k]);
        }
        snap (lowLeak[c]);
        snap (inputSmooth[c]);
    }
}
} // namespace ambrelo
