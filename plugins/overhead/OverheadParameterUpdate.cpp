/*
 * Turns the current parameter values into the processor's filter designs, detector times, amounts
 * and ramp targets. Designs and times sit behind a cache of the values they were last made from,
 * so a chunk in which no knob moved skips their maths, while amounts and switches are written
 * again on each call. Preparation resets that cache and calls this after the modules have the new
 * rate, so a single pass sets everything up.
 */
#include "OverheadProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

/** True when v differs from the value of the last design (a NaN always differs); then remembers v. */
bool changed (float& cached, float v) noexcept
{
    if (v == cached)
        return false;
    cached = v;
    return true;
}
} // namespace

void OverheadProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;
    // Corner frequencies stay between 20 Hz and 45 % of the sample rate, which keeps them below
    // Nyquist. At 44.1 kHz the top is 19845 Hz, so East Coast at 20000 Hz is designed at 19845 Hz.
    const float e = (float) (0.45 * sr);
    const auto limitHz = [e] (float v) { return v < 20.0f ? 20.0f : std::min (v, e); };

    // Designs, in place and only when a value they depend on moved; switched-off stages keep
    // designing, so switching them on needs no design.
    if (changed (cache.west, read (params.west)))
    {
        // Two equal sections in series are 6 dB down at the corner; the unequal Qs of the east
        // pair give 3 dB.
        eqFilters[west1].setHighPass (sr, limitHz (cache.west), 0.7071f);
        eqFilters[west2].setHighPass (sr, limitHz (cache.west), 0.7071f);
    }
    if (changed (cache.east, read (params.east)))
    {
        // Fourth-order Butterworth.
        eqFilters[east1].setLowPass (sr, limitHz (cache.east), 0.5412f);
        eqFilters[east2].setLowPass (sr, limitHz (cache.east), 1.3066f);
    }
    if (changed (cache.kansasFreq, read (params.kansasFreq)))
        kansas.band.setBandPass (sr, limitHz (cache.kansasFreq), 1.0f);

    // All three are compared before the if, because a short-circuiting || would skip the later
    // calls and leave their cache fields old, and both peaks are designed from those fields.
    const bool misMoved = changed (cache.mississippi, read (params.mississippi));
    const bool valleyMoved = changed (cache.valley, read (params.valley));
    const bool bendMoved = changed (cache.bend, read (params.bend));
    if (misMoved || valleyMoved || bendMoved)
    {
        // Semitones to a frequency ratio: Bend 12 gives k = 2 and peaks at 2600 and 4800 Hz, Bend
        // -12 gives 650 and 1200 Hz.
        const float k = std::pow (2.0f, cache.bend / 12.0f);
        eqFilters[valleyPeak].setPeak (sr, limitHz (1300.0f * k), 1.5f, dbToGain (-cache.valley));
        eqFilters[mississippiPeak].setPeak (sr, limitHz (2400.0f * k), 4.0f, dbToGain (-cache.mississippi));
    }
    if (changed (cache.blueRidge, read (params.blueRidge)))
        eqFilters[blueRidgePeak].setPeak (sr, std::min (e, 5300.0f), 1.0f, dbToGain (cache.blueRidge));
    if (changed (cache.air, read (params.air)))
        eqFilters[airShelf].setHighShelf (sr, std::min (e, 10000.0f), 0.7f, dbToGain (cache.air));

    const bool atkMoved = changed (cache.compAtk, read (params.compAtk));
    const bool relMoved = changed (cache.compRel, read (params.compRel));
    if (atkMoved || relMoved)
    {
        rockies.peak.setTimes (cache.compAtk, cache.compRel, sr);
        kansas.peak.setTimes (cache.compAtk, cache.compRel, sr);
    }
    const bool glueAtkMoved = changed (cache.glueAtk, read (params.glueAtk));
    const bool glueRelMoved = changed (cache.glueRel, read (params.glueRel));
    if (glueAtkMoved || glueRelMoved)
        glue.setTimes (cache.glueAtk, cache.glueRel);
    if (changed (cache.duckRel, read (params.duckRel)))
    {
        snareDuck.setRelease (cache.duckRel, sr);
        kickDuck.setRelease (cache.duckRel, sr);
    }

    // Amounts and switches, every chunk.
    const bool eqOn = on (params.eqOn), dynOn = on (params.dynOn), rockiesOn = on (params.rockiesOn);
    // The rockies band needs its own switch besides eqOn for the lift and dynOn for the
    // compression; the kansas band follows eqOn and dynOn alone. Off means an amount of 0.
    rockies.liftDb = eqOn && rockiesOn ? read (params.rockies) : 0.0f;
    rockies.depthDb = dynOn && rockiesOn ? read (params.rockiesComp) : 0.0f;
    kansas.liftDb = eqOn ? read (params.kansasLift) : 0.0f;
    kansas.depthDb = dynOn ? read (params.kansas) : 0.0f;
    rockies.ratio = kansas.ratio = read (params.compRatio);

    const bool cutsOn = dynOn && on (params.harshOn);
    harsh.amountDb = cutsOn ? std::max (read (params.harsh), 0.0f) : 0.0f;
    wash.amountDb = cutsOn ? std::max (read (params.wash), 0.0f) : 0.0f;
    glue.amountDb = on (params.glueOn) ? read (params.glue) : 0.0f;
    const bool duckOn = on (params.duckOn);
    snareDuck.amountDb = duckOn ? read (params.duckSnare) : 0.0f;
    kickDuck.amountDb = duckOn ? read (params.duckKick) : 0.0f;

    grit.setDrivePercent (read (params.drive));
    roomGrit.setDrivePercent (read (params.drive));
    transient.setAmounts (read (params.dynamite), read (params.violence));
    america.setAmount (read (params.america));
    smashEq.setAmerica (read (params.america));
    // Percent becomes 0 to 24 dB: the default 25 % gives 6 dB, the Room preset's 70 % gives 16.8
    // dB.
    smash.amountDb = juce::jlimit (0.0f, 24.0f, 0.24f * read (params.slam));

    roleRamp.setTargetValue (isRoom() ? 1.0f : 0.0f);
    monoLowTarget = on (params.monoLowOn) ? 1.0f : 0.0f;
    width = juce::jlimit (0.0f, 2.0f, read (params.nasa) / 100.0f);
    limiter.setCeilingDb (read (params.ceiling));

    // The output level belongs to the limiter module.
    inputGain.setTargetValue (dbToGain (read (params.input)));
    outputGain.setTargetValue (on (params.limOn) ? dbToGain (read (params.output)) : 1.0f);
}
