/*
 * Sizes and clears the limiter's state, and finds the window's minimum again once its slot is
 * overwritten. Processing relies on gainWindow[minPos] being equal to minGain, so the three are
 * set together. prepare comes first, as the window is empty until then.
 */
#include "dsp/Limiter.h"

#include <juce_core/juce_core.h>

namespace ambrelo
{
void Limiter::prepare (double sr)
{
    sampleRate = sr;
    // 96 samples at 48 kHz; at least 1, because rescanWindow reads element 0.
    const int samples = std::max (1, juce::roundToInt (0.002f * (float) sr));
    for (auto& line : delay)
        line.setSize (samples);
    gainWindow.assign ((size_t) samples, 1.0f);
    windowPos = 0;
    minPos = 0;
    minGain = 1.0f;
    gain = 1.0f;
    // The share of the gain's distance to its target kept per sample: at 48 kHz exp (-1 / 24),
    // about 0.96.
    attackCoef = (float) std::exp (-1.0 / (0.0005 * sr));
    releaseCoef = (float) std::exp (-1.0 / (0.06 * sr));
    grMeterDb.store (0.0f);
}

void Limiter::reset() noexcept
{
    for (auto& line : delay)
        line.clear();
    resetGainWindow();
    gain = 1.0f;
}

void Limiter::resetGainWindow() noexcept
{
    std::fill (gainWindow.begin(), gainWindow.end(), 1.0f);
    windowPos = 0;
    minPos = 0;
    minGain = 1.0f;
}

void Limiter::setCeilingDb (float db) noexcept
{
    ceiling = juce::Decibels::decibelsToGain (db);
}

void Limiter::rescanWindow() noexcept
{
    // The old minimum has just been overwritten: find the new one, the first of equals.
    minGain = gainWindow[0];
    minPos = 0;
    // A full pass, run only when a larger target replaces the minimum.
    for (int k = 1; k < (int) gainWindow.size(); ++k)
        if (gainWindow[(size_t) k] < minGain)
        {
            minGain = gainWindow[(size_t) k];
            minPos = k;
        }
}
} // namespace ambrelo
