/*
 * Turns twelve parameter atomics into coefficients for eleven filter pairs. The values are first
 * copied into a plain array and everything after that works from the copy, so a parameter that
 * moves during a redesign cannot mix old and new settings between bands. Order matters once: the
 * low shelf's gain is measured from the two upper Florida cuts, so those pairs must already hold
 * the new design.
 */
#include "blocks/SnareEqCascade.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }
} // namespace

SnareEqCascade::Snapshot SnareEqCascade::snapshot (const std::array<const std::atomic<float>*, 12>& values) noexcept
{
    // A null pointer leaves that slot at the fallback given here, in snapshot order.
    Snapshot s { 0.0f, 200.0f, 5.0f, 300.0f, 10.0f, 10.0f, 55.0f, 4000.0f, 0.4f, 3.0f, 8000.0f, 2.0f };
    for (size_t k = 0; k < s.size(); ++k)
        if (values[k] != nullptr)
            s[k] = values[k]->load (std::memory_order_relaxed);
    return s;
}

float SnareEqCascade::floridaShelfGain (const Snapshot& s, double sr, const Pairs& pairs) noexcept
{
    const float nyq = 0.5f * (float) sr;
    // The body frequency, at most a quarter of the rate.
    const float m = s[1] < 20.0f ? 20.0f : std::min (0.5f * nyq, s[1]);
    const double k = pairs[floridaCut3].getMagnitudeForFrequency (m, sr)
                     * pairs[floridaCut4].getMagnitudeForFrequency (m, sr);
    // A combined cut of 0.5 gives a shelf gain of 2. The 0.05 floor only guards the division: it
    // would allow 20, and the clamp below stops at 8.
    const double q = 1.0 / std::max (k, 0.05);
    return (float) std::clamp (q, 1.0, 8.0);
}

void SnareEqCascade::design (const Snapshot& s, double sr, Pairs& p) noexcept
{
    const float cap = 0.9f * (0.5f * (float) sr);
    const auto lim = [cap] (float f) { return std::clamp (f, 20.0f, cap); };

    p[highPassA].setHighPass (sr, 60.0f, 0.7071f);
    p[highPassB].setHighPass (sr, 60.0f, 0.7071f);
    p[americaPeak].setPeak (sr, 500.0f, 0.25f, dbToGain (s[0]));
    // A band about 33 Hz wide at the fundamental.
    p[bodyPeak].setPeak (sr, lim (s[1]), std::clamp (s[1] / 33.0f, 0.3f, 24.0f), dbToGain (s[2]));

    const float cut = dbToGain (-0.62f * s[4]);
    p[floridaCut1].setPeak (sr, lim (s[3]), s[5], cut);
    p[floridaCut2].setPeak (sr, lim (1.1f * s[3]), 0.85f * s[5], cut);
    // The slope up into the mids deepens with the "Panhandle" share.
    const float t = std::clamp (s[6] / 100.0f, 0.0f, 1.0f);
    // With depth 10 and a share of 55, t is 0.55 and this cut is 4.76 dB.
    p[floridaCut3].setPeak (sr, lim (1.45f * s[3]), 0.62f, dbToGain (-(0.3f + 0.32f * t) * s[4]));
    p[floridaCut4].setPeak (sr, lim (3.2f * s[3]), 0.48f, dbToGain (-(0.14f + 0.24f * t) * s[4]));
    p[floridaShelf].setLowShelf (sr, lim (0.74f * s[3]), 0.7f, floridaShelfGain (s, sr, p));

    p[crackPeak].setPeak (sr, lim (s[7]), s[8], dbToGain (s[9]));
    p[airShelf].setHighShelf (sr, lim (s[10]), 0.7f, dbToGain (s[11]));
}
} // namespace ambrelo
