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
    // process() per sample, a stage at a time over pieces of the block: the band filter first
    // (what it gives per sample: its input is the sample before the lift is added), the peak
    // over the channels, the envelopes and the gain law in locals, then the lift added.
    const int chans = std::min (numChannels, 2);
    if (chans < 1)
        return;
    constexpr int piece = 256;
    float bandData[2][piece], lifts[piece], fastValues[piece], ratios[piece];
    int which[piece];
    float* bandOut[2] = { bandData[0], bandData[1] };
    IirPair* const bandPair[] = { &band };
    EnvFollower f = fast, s = slow;
    const float depthNow = depth, ratioNow = ratio, maxLiftNow = maxLift, kNow = k, fullLiftBelowNow = fullLiftBelow;
    float* l = channels[0];
    float* r = channels[chans - 1];
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        const float* in[2] = { l + start, r + start };
        runPairs (bandPair, in, bandOut, chans, m);
        const float* y0 = bandOut[0];
        const float* y1 = bandOut[1];
        if (chans == 2)
            for (int i = 0; i < m; ++i)
                lifts[i] = std::max (std::abs (y0[i]), std::abs (y1[i]));
        else
            for (int i = 0; i < m; ++i)
                lifts[i] = std::abs (y0[i]);
        for (int i = 0; i < m; ++i)
        {
            const float a = lifts[i];
            fastValues[i] = f.process (a);
            lifts[i] = s.process (a);
        }
        // The lifts the decisions give, then the powers of the rest four at a time.
        int count = 0;
        for (int i = 0; i < m; ++i)
        {
            float ratioFastSlow = 0.0f;
            if (! liftWithoutPower (fastValues[i], lifts[i], depthNow, ratioNow, fullLiftBelowNow, maxLiftNow, lifts[i], ratioFastSlow))
            {
                which[count] = i;
                ratios[count] = ratioFastSlow;
                ++count;
            }
        }
        vmath::powRun (ratios, -kNow, ratios, count);
        for (int q = 0; q < count; ++q)
            lifts[which[q]] = std::min (ratios[q], maxLiftNow) - 1.0f;
        float* lp = l + start;
        for (int i = 0; i < m; ++i)
            lp[i] = sanitize (lp[i] + lifts[i] * y0[i]);
        if (chans == 2)
        {
            float* rp = r + start;
            for (int i = 0; i < m; ++i)
                rp[i] = sanitize (rp[i] + lifts[i] * y1[i]);
        }
    }
    fast.value = f.value;
    slow.value = s.value;
}
} // namespace ambrelo
