/*
 * Turns the current parameter values into settings for the processing stages. Filter coefficients
 * and compressor times are recomputed only when a value differs from its last* cache;
 * prepareToPlay sets those caches to -1, which forces a full update at the new sample rate. Gains
 * and on/off changes go to ramps as targets instead of jumping.
 */
#include "BusProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

/** A NaN on either side counts as a change. */
bool changed (float value, float cache) noexcept
{
    return ! (value == cache);
}

/** A stage's amount while its engage ramp fades it out: the last non-zero amount, then 0. */
float fadingAmount (float value, float& lastNonZero, const juce::SmoothedValue<float>& engage) noexcept
{
    // With Swell at 6 and Squash switched off, this keeps returning 6 until the ramp reaches 0, so
    // the stage fades out at its old strength.
    if (value > 0.0f)
    {
        lastNonZero = value;
        return value;
    }
    return engage.getCurrentValue() > 0.0f ? lastNonZero : 0.0f;
}
} // namespace

void BusProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;

    const float floorHz = read (params.floor);
    if (changed (floorHz, lastFloor))
    {
        floorFilter.setButterworthHighPass (sr, floorHz);
        lastFloor = floorHz;
    }

    const float americaDb = read (params.america);
    if (changed (americaDb, lastAmerica))
    {
        america.setAmount (americaDb);
        lastAmerica = americaDb;
    }

    const int m = (int) read (params.mode);
    if (m != lastMode)
    {
        squash.setMode (m); // the stored times again, with the mode's factors
        lastMode = m;
        // Attack never goes below 0.5 ms, so -1 makes the check below call setTimes again under
        // the new mode.
        lastAttack = -1.0f;
    }

    const float attackMs = read (params.attack), releaseMs = read (params.release);
    if (changed (attackMs, lastAttack) || changed (releaseMs, lastRelease))
    {
        squash.setTimes (attackMs, releaseMs);
        lastAttack = attackMs;
        lastRelease = releaseMs;
    }

    const int b = (int) read (params.bdThru);
    if (b != lastBdThru)
    {
        // Going back to Off does not undo the latch, so the longer latency stays.
        lastBdThru = b;
        if (b > 0)
            latchBdThru();
    }

    const bool compOn = on (params.compOn);
    const float swell = compOn ? read (params.swell) : 0.0f;
    squashEngage.setTargetValue (swell > 0.0f ? 1.0f : 0.0f);
    squash.amountDb = fadingAmount (swell, lastSwell, squashEngage);
    squash.subAmount = read (params.sub) * 0.01f;

    const float w = juce::jlimit (0.0f, 1.0f, read (params.violence) * 0.01f);
    // Violence 25 gives 2 + 18 * 0.125 = 4.25, and mode 2 raises that to 6.375. At 100 the ratio
    // is already 20, so the cap holds it there.
    squash.ratio = 2.0f + 18.0f * std::pow (w, 1.5f);
    if (squash.mode == 2)
        squash.ratio = std::min (1.5f * squash.ratio, 20.0f);

    dist.setDrivePercent (read (params.dist));

    const float tameDb = on (params.tameOn) ? read (params.tame) : 0.0f;
    // Tame is split: at 12 dB the dynamic part gets 4.2 dB and the fixed bell at 4 kHz cuts 7.8
    // dB.
    tame.amountDb = std::max (0.0f, 0.35f * tameDb);
    if (changed (tameDb, lastTame))
    {
        tameBell.setPeak (sr, 4000.0f, 0.7f, dbToGain (-0.65f * tameDb));
        lastTame = tameDb;
    }

    const float loudAmount = on (params.loudOn) ? read (params.loud) : 0.0f;
    loudEngage.setTargetValue (loudAmount > 0.0f ? 1.0f : 0.0f);
    // Loud at 50 gives a depth of 4 dB: the ceiling factor drops by 4 dB and the makeup raises by
    // the same 4 dB.
    const float depthDb = 8.0f * juce::jlimit (0.0f, 1.0f, fadingAmount (loudAmount, lastLoud, loudEngage) * 0.01f);
    loud.ceilingFactor = dbToGain (-depthDb);
    loud.makeup = dbToGain (depthDb);

    monoLowTarget = on (params.monoLowOn) ? 1.0f : 0.0f;
    monoLowRamp.setTargetValue (monoLowTarget);

    limiter.ceiling = dbToGain (read (params.ceiling));
    inputGain.setTargetValue (dbToGain (read (params.input)));
    outputGain.setTargetValue (on (params.limOn) ? dbToGain (read (params.output)) : 1.0f);
}
