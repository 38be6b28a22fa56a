#include "dsp/Exciter.h"

#include "dsp/IirCascade2.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
float Exciter::amountFor (float percent) noexcept
{
    if (! (percent > 0.0f)) // NaN too
        return 0.0f;
    return maxAmount * std::min (percent / 100.0f, 1.0f);
}

void Exciter::prepare (double sr, double lowHz, double highHz) noexcept
{
    for (auto& f : bandFilters)
        f.reset();
    for (auto& f : postFilters)
        f.reset();
    for (auto& o : oversamplers)
        o.prepare (sr);

    constexpr float q0 = IirCascade2::butterworthQ0, q1 = IirCascade2::butterworthQ1;
    const auto low = (float) std::min (0.35 * sr, lowHz);
    const auto high = (float) std::min (0.4 * sr, highHz);
    bandFilters[0].setHighPass (sr, low, q0);
    bandFilters[1].setHighPass (sr, low, q1);
    bandFilters[2].setLowPass (sr, high, q0);
    bandFilters[3].setLowPass (sr, high, q1);

    const auto postHigh = (float) std::min (0.4 * sr, 0.85 * highHz);
    const auto postLow = (float) std::min (0.45 * sr, 14000.0);
    postFilters[0].setHighPass (sr, postHigh, q0);
    postFilters[1].setHighPass (sr, postHigh, q1);
    postFilters[2].setLowPass (sr, postLow, 0.7071f);

    envelope.setTimes (0.0f, 300.0f, sr);
    // Computed as the shaper computes tanh on a zero step, so silence cancels exactly.
    tanhHalf = std::tanh (bias);
    slopeHalf = 1.0f - tanhHalf * tanhHalf;
    reset();
}

void Exciter::reset() noexcept
{
    for (auto& f : bandFilters)
        f.reset();
    for (auto& f : postFilters)
        f.reset();
    envelope.value = 0.0f;
    for (auto& s : shaper)
    {
        s.lastX = bias;
        s.lastF = AdaaTanh::antiderivative (bias);
    }
    lastInput.fill (bias);
    for (auto& o : oversamplers)
        o.reset();
}

void Exciter::process (float* const* channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    if (! (amount > 0.0f))
    {
        if (active)
        {
            reset();
            active = false;
        }
        // Every finite sample passes bit for bit; only a NaN or infinity is stopped here.
        for (int c = 0; c < n; ++c)
            if (! std::isfinite (channels[c][i])) [[unlikely]]
                channels[c][i] = 0.0f;
        return;
    }
    active = true;

    if (restsOn (channels, n, i))
    {
        // Digital silence with every state at rest: each stage would give exactly zero and keep
        // its state, so only the envelope moves, and each shaper takes its zero step.
        envelope.process (0.0f);
        for (int c = 0; c < n; ++c)
        {
            shaper[(size_t) c].lastFPending = true;
            channels[c][i] = 0.0f;
        }
        return;
    }

    float band[2] {};
    float peak = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        float x = channels[c][i];
        for (auto& f : bandFilters)
            x = f.processSample (c, x);
        band[c] = x;
        peak = std::max (peak, std::abs (x));
    }

    const float e = std::max (envelope.process (peak), envelopeFloor);
    const float gain = drive / e;
    const float restore = e / drive;

    for (int c = 0; c < n; ++c)
    {
        float y = oversamplers[(size_t) c].process (band[c], [&] (float u) { return shape (c, u, gain, restore); });
        for (auto& f : postFilters)
            y = f.processSample (c, y);
        channels[c][i] = sanitize (channels[c][i] + y * amount);
    }
}

bool Exciter::restsOn (float* const* channels, int n, int i) const noexcept
{
    for (int c = 0; c < n; ++c)
        if (channels[c][i] != 0.0f)
            return false;
    for (int c = 0; c < n; ++c)
    {
        for (auto& f : bandFilters)
            if (! f.atRest (c))
                return false;
        for (auto& f : postFilters)
            if (! f.atRest (c))
                return false;
        if (! oversamplers[(size_t) c].atRest() || shaper[(size_t) c].lastX != bias || lastInput[(size_t) c] != bias)
            return false;
    }
    return true;
}

void Exciter::snapToZero() noexcept
{
    for (auto& f : bandFilters)
        f.snapToZero();
    for (auto& f : postFilters)
        f.snapToZero();
}
} // namespace ambrelo
