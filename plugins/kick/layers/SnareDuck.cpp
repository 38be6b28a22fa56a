#include "layers/SnareDuck.h"

#include "layers/KeyPeak.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void SnareDuck::prepare (double sr)
{
    refFast.setTimes (0.3f, 40.0f, sr);
    refSlow.setTimes (5.0f, 2500.0f, sr);
    duckSmooth.setTimes (0.5f, 150.0f, sr);
    ownKeyEnv.setTimes (0.3f, 30.0f, sr);
    ownHighEnv.setTimes (0.3f, 8.0f, sr);
    bands[0].setBandPass (sr, 210.0f, 1.0f);
    bands[1].setBandPass (sr, 430.0f, 1.0f);
    bands[2].setBandPass (sr, 2200.0f, 0.9f);
    bands[3].setBandPass (sr, (float) std::min (0.4 * sr, 5200.0), 0.9f);
    ownKey.setBandPass (sr, 70.0f, 0.7f);
    ownHigh.setHighPass (sr, 150.0f, 0.7071f);
    ownDetector.historyMode = true;
    confirmDelay = juce::roundToInt (0.006 * sr);
    ownDetector.prepare (sr, 2.0f, 25.0f);
    before = juce::roundToInt (0.015 * sr);
    after = juce::roundToInt (0.04 * sr);
    fade = std::max (1, juce::roundToInt (0.005 * sr));
    reset();
}

void SnareDuck::reset() noexcept
{
    refFast.value = refSlow.value = duckSmooth.value = 0.0f;
    duckDb = 0.0f;
    for (auto& b : bands)
        b.reset();
    ownKey.reset();
    ownHigh.reset();
    ownKeyEnv.value = ownHighEnv.value = 0.0f;
    ownDetector.reset();
    hitTimes.fill (noHit);
    ringIndex = 0;
    pendingHit = -1;
}

void SnareDuck::noteOwnHit (float* const* channels, int numChannels, int i, std::int64_t pos) noexcept
{
    const int n = layerChannels (numChannels);
    float m = 0.0f;
    for (int c = 0; c < n; ++c)
        m += sanitize (channels[c][i]);
    m /= (float) std::max (1, n);
    ownKeyEnv.process (std::abs (ownKey.processSample (0, m)));
    ownHighEnv.process (std::abs (ownHigh.processSample (0, m)));

    const bool wasIdle = ownDetector.capture == 0;
    const float v = ownDetector.process (ownKeyEnv.value, -1.0f);
    if (wasIdle && (ownDetector.capture > 0 || v >= 0.0f))
        pendingHit = pos;

    // 6 ms after the onset the spectrum tells a kick (low-heavy) from snare bleed.
    if (pendingHit >= 0 && pos - pendingHit >= confirmDelay)
    {
        if (ownKeyEnv.value > 0.5f * ownHighEnv.value)
        {
            hitTimes[(std::size_t) ringIndex] = pendingHit;
            ringIndex = (ringIndex + 1) % (int) hitTimes.size();
        }
        pendingHit = -1;
    }
}

float SnareDuck::ownHitWeight (std::int64_t pos) const noexcept
{
    float p = 1.0f;
    for (const auto h : hitTimes)
    {
        const std::int64_t diff = pos - h;
        float w = 1.0f;
        if (diff >= -before && diff <= after)
            w = 0.0f;
        else if (diff < -before)
            w = diff > -(before + fade) ? (float) (-diff - before) / (float) fade : 1.0f;
        else
            w = diff < after + fade ? (float) (diff - after) / (float) fade : 1.0f;
        p = std::min (p, w);
    }
    return p;
}

void SnareDuck::apply (float* const* channels, int numChannels, int i, float snareSample, std::int64_t pos) noexcept
{
    refFast.process (std::abs (sanitize (snareSample)));
    refSlow.process (refFast.value);

    float cut = 0.0f;
    if (depthDb <= 0.0f)
        duckDb = 0.0f;
    else
    {
        // A snare onset lifts the fast level over the slow one; the ratio's upper range drives
        // a smooth-step duck.
        const float r = refSlow.value > 1.0e-6f ? std::clamp (refFast.value / refSlow.value, 0.0f, 1.0f) : 0.0f;
        const float s = std::clamp ((r - 0.3f) / 0.45f, 0.0f, 1.0f);
        duckSmooth.process (depthDb * s * s * (3.0f - 2.0f * s));
        duckDb = duckSmooth.value;
        const float g = juce::Decibels::decibelsToGain (-duckDb);
        if (g < 1.0f)
        {
            const float p = ownHitWeight (pos);
            if (p >= 1.0f)
                cut = g - 1.0f;
            else if (p > 0.0f)
                cut = std::pow (g, p) - 1.0f;
        }
    }

    // The bands run even without a cut, so their state is current when a duck begins.
    for (int c = 0; c < layerChannels (numChannels); ++c)
    {
        float y = sanitize (channels[c][i]);
        for (auto& b : bands)
            y += b.processSample (c, y) * cut;
        channels[c][i] = y;
    }
}

void SnareDuck::snapToZero() noexcept
{
    for (auto& b : bands)
        b.snapToZero();
    ownKey.snapToZero();
    ownHigh.snapToZero();
}
} // namespace ambrelo
