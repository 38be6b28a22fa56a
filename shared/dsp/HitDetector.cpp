#include "dsp/HitDetector.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace ambrelo
{
void HitDetector::prepare (double sr, float captureMs, float lockoutMs) noexcept
{
    fast.setTimes (0.3f, 30.0f, sr);
    medium.setTimes (25.0f, 140.0f, sr);
    slow.setTimes (3.0f, 2500.0f, sr);
    blastFast.setTimes (0.3f, 30.0f, sr);
    blastSlow.setTimes (3.0f, 2500.0f, sr);
    captureSamples = std::max (1, juce::roundToInt (captureMs * 0.001 * sr));
    lockoutSamples = std::max (0, juce::roundToInt (lockoutMs * 0.001 * sr));
    historyOffset = std::clamp (juce::roundToInt (0.004 * sr), 1, ringSize - 1);
    blastMinGap = juce::roundToInt (0.02 * sr);
    blastWindow = juce::roundToInt (0.012 * sr);
    reset();
}

void HitDetector::reset() noexcept
{
    for (auto* e : { &fast, &medium, &slow, &blastFast, &blastSlow })
        e->value = 0.0f;
    capturePeak = 0.0f;
    level = 0.0f;
    lockout = 0;
    capture = 0;
    blastLevel = 0.0f;
    history.fill (0.0f);
    blastHistory.fill (0.0f);
    writeIndex = 0;
    blastAge = maxAge;
}

void HitDetector::takeBlastState (const HitDetector& leader) noexcept
{
    blastFast.value = leader.blastFast.value;
    blastSlow.value = leader.blastSlow.value;
    blastLevel = leader.blastLevel;
    blastHistory = leader.blastHistory;
    blastAge = leader.blastAge;
}
} // namespace ambrelo
