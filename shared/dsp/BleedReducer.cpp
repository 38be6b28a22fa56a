#include "dsp/BleedReducer.h"

#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void BleedReducer::prepare (double sr, int maxBlock, float keyHz)
{
    sampleRate = sr;
    crossover.prepare ({ sr, (juce::uint32) std::max (1, maxBlock), 2 });
    crossover.setType (juce::dsp::LinkwitzRileyFilterType::lowpass); // yields both bands
    crossover.setCutoffFrequency (crossoverHz);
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
    const float f = fast.process (k);
    const float s = slow.process (k);

    // Silence counts as "between hits": full cut.
    float r = s > 1.0e-6f ? f / s : 0.0f;
    r = std::clamp (r, 0.0f, 1.0f);
    const float open = std::clamp ((r - 0.15f) / 0.35f, 0.0f, 1.0f);
    const float targetDb = -(1.0f - open * open * (3.0f - 2.0f * open)) * amountDb;
    const float h = lastTarget (targetDb, [] (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; });
    gain = h + (gain - h) * (h > gain ? upCoef : downCoef);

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
