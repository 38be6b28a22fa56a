#include "blocks/BandComp.h"

#include "dsp/IirPairRun.h"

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
    // process() per sample, with the envelopes and the gain law held in locals and the band
    // filter's two channels in the lanes of one SSE register (each lane the scalar filter of its
    // channel, so the band is bit for bit the per-sample one).
    const int chans = std::min (numChannels, 2);
    if (chans < 1)
        return;
    IirPairLanes bandPass;
    bandPass.load (band, chans);
    EnvFollower f = fast, s = slow;
    const float depthNow = depth, ratioNow = ratio, maxLiftNow = maxLift, kNow = k, fullLiftBelowNow = fullLiftBelow;
    float* l = channels[0];
    float* r = channels[chans - 1];
    for (int i = 0; i < n; ++i)
    {
        const __m128 y = bandPass.process (_mm_setr_ps (l[i], chans == 2 ? r[i] : 0.0f, 0.0f, 0.0f));
        const float y0 = lane0 (y);
        float a = std::abs (y0);
        float y1 = 0.0f;
        if (chans == 2)
        {
            y1 = lane1 (y);
            a = std::max (a, std::abs (y1));
        }
        const float h = liftFor (f.process (a), s.process (a), depthNow, ratioNow, maxLiftNow, kNow, fullLiftBelowNow);
        l[i] = sanitize (l[i] + h * y0);
        if (chans == 2)
            r[i] = sanitize (r[i] + h * y1);
    }
    bandPass.store (band);
    fast.value = f.value;
    slow.value = s.value;
}
} // namespace ambrelo
