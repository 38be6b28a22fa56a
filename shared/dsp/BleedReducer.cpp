#include "dsp/BleedReducer.h"

#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void BleedReducer::prepare (double sr, int maxBlock, float keyHz)
{
    sampleRate = sr;
    juce::ignoreUnused (maxBlock); // the crossover keeps its state for two channels inline
    crossover.prepare (sr, crossoverHz);
    key.setBandPass (sr, std::min ((float) (0.4 * sr), keyHz), 0.6f);
    fast.setTimes (1.0f, 40.0f, sr);
    slow.setTimes (5.0f, 2000.0f, sr);
    upCoef = std::exp (-1.0f / (float) (0.0005 * sr));
    downCoef = std::exp (-1.0f / (float) (0.045 * sr));
    reset();
}

void BleedReducer::reset() noexcept
{
    crossover.reset();
    key.reset();
    fast.value = 0.0f;
    slow.value = 0.0f;
    gain = 1.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void BleedReducer::setAmount (float bleedPercent) noexcept
{
    amountDb = std::clamp (bleedPercent / 100.0f, 0.0f, 1.0f) * maxCutDb;
}

void BleedReducer::publishMeter() noexcept
{
    if (! (amountDb > 0.0f))
        return;
    grMeterDb.store (lastMeter (gain, [] (float g) { return g > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (g)) : -60.0f; }),
                     std::memory_order_relaxed);
}

void BleedReducer::processSampleUnmetered (float** channels, int numChannels, int i) noexcept
{
    if (! (amountDb > 0.0f))
        return;

    numChannels = std::min (numChannels, 2);
    float k = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        k = std::max (k, std::abs (key.processSample (c, channels[c][i])));
    followKey (fast.process (k), slow.process (k));
    splitSample (channels, numChannels, i);
}

void BleedReducer::processRun (float* const* channels, int numChannels, int n) noexcept
{
    if (! (amountDb > 0.0f) || numChannels < 1 || n <= 0)
        return;
    Lanes lanes (*this, numChannels);
    if (lanes.channels == 2)
        runLanes<true> (lanes, channels, n);
    else
        runLanes<false> (lanes, channels, n);
    lanes.store();
    publishMeter();
}

template <bool two>
void BleedReducer::runLanes (Lanes& lanes, float* const* channels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        lanes.template processSample<two> (channels, i);
}

void BleedReducer::splitSample (float* const* channels, int numChannels, int i) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float low = 0.0f, high = 0.0f;
        crossover.processSample (c, sanitize (channels[c][i]), low, high);
        const float y = low + high * gain;
        if (std::isfinite (y)) [[likely]]
        {
            channels[c][i] = y;
        }
        else
        {
            // Only a state gone bad gets here (the input is sanitised): start the split clean.
            crossover.reset();
            channels[c][i] = 0.0f;
        }
    }
}
} // namespace ambrelo
