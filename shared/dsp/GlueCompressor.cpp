#include "dsp/GlueCompressor.h"

namespace ambrelo
{
void GlueCompressor::prepare (double sr) noexcept
{
    sampleRate = sr;
    weightA.reset();
    weightB.reset();
    designWeighting();
    slowLevel.setTimes (5.0f, 2000.0f, sr);
    setTimes (attackMs, releaseMs);
    reset();
}

void GlueCompressor::reset() noexcept
{
    weightA.reset();
    weightB.reset();
    for (auto& l : level)
        l.value = 0.0f;
    slowLevel.value = 0.0f;
    prevOut[0] = prevOut[1] = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void GlueCompressor::setMode (int mode) noexcept
{
    sidechainMode = mode;
    feedback = 0;
    designWeighting();
}

void GlueCompressor::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    // The floors also catch a time that is no number.
    const float attack = newAttackMs > 0.03f ? newAttackMs : 0.03f;
    const float release = newReleaseMs > 5.0f ? newReleaseMs : 5.0f;
    for (auto& l : level)
        l.setTimes (attack, release, sampleRate);
}

void GlueCompressor::designBounds (float v, float maxDb) noexcept
{
    bounds.amountDb = amountDb;
    bounds.ratio = ratio;
    bounds.kneeDb = kneeDb;
    bounds.noneRatio = 0.0f;
    bounds.fullRatio = std::numeric_limits<float>::infinity();
    // So gentle a ratio that amountDb / v dwarfs the margin: every level takes the logarithm.
    if (! (v >= 0.05f) || ! std::isfinite (amountDb) || ! std::isfinite (kneeDb))
        return;
    constexpr double margin = 0.01; // dB
    const double k = kneeDb;
    const double offset = (double) amountDb / (double) v;
    // None while the level over the threshold stays at or under the knee's lower edge.
    const double noneEdge = k > 0.0 ? -0.5 * k : 0.0;
    // All of maxDb once it is above the knee and over maxDb / v.
    const double fullEdge = std::max ((double) maxDb / (double) v, k > 0.0 ? 0.5 * k : 0.0);
    bounds.noneRatio = (float) std::pow (10.0, (noneEdge - offset - margin) / 10.0);
    bounds.fullRatio = (float) std::pow (10.0, (fullEdge - offset + margin) / 10.0);
}

void GlueCompressor::designWeighting() noexcept
{
    const double sr = sampleRate;
    switch (sidechainMode)
    {
        case 1:
            weightA.setLowShelf (sr, 300.0f, 0.5f, std::pow (10.0f, -0.45f));
            weightB.setHighShelf (sr, 2500.0f, 0.5f, std::pow (10.0f, 0.45f));
            break;
        case 2:
            weightA.setFirstOrderHighPass (sr, 800.0f);
            weightB.setHighShelf (sr, 4000.0f, 0.7f, std::pow (10.0f, 0.15f));
            break;
        default:
            // Flat: a peak filter of unity gain, held exactly as a pass-through.
            weightA.setIdentity();
            weightB.setIdentity();
            break;
    }
}
} // namespace ambrelo
