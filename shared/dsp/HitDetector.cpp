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

float HitDetector::process (float key, float blastKey) noexcept
{
    const float f = fast.process (key);
    // Only the plain onset test reads the medium envelope; in history mode it rests at 0.
    if (! historyMode)
        medium.process (key);
    level = slow.process (key);

    const int pastIndex = (writeIndex - historyOffset) & (ringSize - 1);
    const float past = history[(size_t) pastIndex];
    history[(size_t) writeIndex] = f;

    if (blastMode && blastKey >= 0.0f)
    {
        const float bf = blastFast.process (blastKey);
        blastLevel = blastSlow.process (blastKey);
        const float pastBlast = blastHistory[(size_t) pastIndex];
        blastHistory[(size_t) writeIndex] = bf;
        if (bf > pastBlast * historyRatio && bf > floor * 0.25f && bf > blastLevel * 0.25f)
            blastAge = 0;
        else if (blastAge < maxAge)
            ++blastAge;
    }

    writeIndex = (writeIndex + 1) & (ringSize - 1);

    const bool onset = historyMode ? (f > past * historyRatio && f > floor && f > level * 0.12f)
                                   : (f > medium.value * onsetRatio && f > floor);

    bool free = true;
    if (lockout > 0)
    {
        free = blastMode && (lockoutSamples - lockout >= blastMinGap) && blastAge < blastWindow;
        --lockout;
    }

    if (capture == 0)
    {
        if (! (onset && free))
            return -1.0f;
        lockout = 0;
        capture = captureSamples;
        capturePeak = f;
    }

    capturePeak = std::max (capturePeak, f);
    if (--capture > 0)
        return -1.0f;

    lockout = lockoutSamples;
    float r = level > 1.0e-6f ? capturePeak / level : 0.0f;
    r = std::min (std::max (r, 0.0f), 1.0f);
    const float t = std::clamp ((r - velocityOffset) / velocityScale, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
} // namespace ambrelo
