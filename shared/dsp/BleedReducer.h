#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/IirPair.h"
#include "dsp/LastValue.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace ambrelo
{
/** Turns the upper band of a Linkwitz-Riley split down between hits, keyed by the ratio of a
    fast and a slow envelope of a band-pass tuned to the drum, so the drum's low end is never gated. */
struct BleedReducer
{
    static constexpr float crossoverHz = 1500.0f;
    static constexpr float maxCutDb = 20.0f;

    juce::dsp::LinkwitzRileyFilter<float> crossover;
    IirPair key;
    EnvFollower fast; // 1 ms / 40 ms
    EnvFollower slow; // 5 ms / 2000 ms
    float amountDb = 0.0f;
    float gain = 1.0f;
    float upCoef = 0.0f;
    float downCoef = 0.0f;
    double sampleRate = 48000.0;
    std::atomic<float> grMeterDb { 0.0f };
    /** The target gain and the meter's dB of the last sample: both hold between hits. */
    LastValue lastTarget, lastMeter;

    /** Sizes the crossover for two channels and designs the key band-pass at keyHz (Kick 80, Tom
        110, Snare 160), capped at 0.4 times the rate; then resets. */
    void prepare (double sampleRate, int maxBlock, float keyHz);
    void reset() noexcept;
    /** The per-chunk update from the owner's "bleed" percentage: 0 to 100 % is 0 to 20 dB. */
    void setAmount (float bleedPercent) noexcept;

    /** Sample i of every channel, in place; leaves the signal untouched while the amount is 0. */
    void processSample (float** channels, int numChannels, int i) noexcept
    {
        processSampleUnmetered (channels, numChannels, i);
        publishMeter();
    }

    /** processSample without the meter, for an owner that publishes it once per chunk: the meter
        then reads as it would have after the chunk's last sample. */
    void processSampleUnmetered (float** channels, int numChannels, int i) noexcept;
    /** The meter from the current gain (nothing while the amount is 0, which leaves it alone). */
    void publishMeter() noexcept;
};
} // namespace ambrelo
