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
    // process() per sample, with the band filter, the envelopes and the gain law held in locals.
    const int chans = std::min (numChannels, 2);
    IirPair* const filter[] = { &band };
    IirPairRun<1> bandPass (filter, chans);
    EnvFollower f = fast, s = slow;
    const float depthNow = depth, ratioNow = ratio, maxLiftNow = maxLift, kNow = k, fullLiftBelowNow = fullLiftBelow;
    float* l = channels[0];
    float* r = channels[chans - 1];
    for (int i = 0; i < n; ++i)
    {
        float y[2] {};
        y[0] = bandPass.processSample (0, l[i]);
        float a = std::abs (y[0]);
        if (chans == 2)
        {
            y[1] = bandPass.processSample (1, r[i]);
            a = std::max (a, std::abs (y[1]));
        }
        const float h = liftFor (f.process (a), s.process (a), depthNow, ratioNow, maxLiftNow, kNow, fullLiftBelowNow);
        l[i] = sanitize (l[i] + h * y[0]);
        if (chans == 2)
            r[i] = sanitize (r[i] + h * y[1]);
    }
    bandPass.store();
    fast.value = f.value;
    slow.value = s.value;
}
} // namespace ambrelo
