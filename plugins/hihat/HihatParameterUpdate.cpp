#include "HihatProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;

} // namespace

void HihatProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;
    const float fmax = (float) (0.45 * sr);

    // Every design below rewrites the pair's coefficients in place: automation allocates nothing.
    const float cut = read (params.cut);
    if (cut != lastCut)
    {
        // Two sections of a fourth-order Butterworth high-pass, 24 dB per octave.
        const float fc = cut < 20.0f ? 20.0f : std::min (fmax, cut);
        eq[cutA].setHighPass (sr, fc, 0.5412f);
        eq[cutB].setHighPass (sr, fc, 1.3066f);
        lastCut = cut;
    }

    const float scoop = read (params.scoop);
    const float scoopWide = read (params.scoopWide);
    if (scoop != lastScoop || scoopWide != lastScoopWide)
    {
        // From Q 1.3 at width 0 to 0.6 at full width; a helper a sixth as deep above it.
        const float w = juce::jlimit (0.0f, 1.0f, scoopWide / 100.0f);
        const float q = std::max (0.45f, 1.3f - 0.7f * w);
        eq[arizonaA].setPeak (sr, std::min (fmax, 1100.0f), q, dbToGain (-scoop));
        eq[arizonaB].setPeak (sr, std::min (fmax, 1850.0f), 1.8f, dbToGain (-scoop * 3.0f / 18.0f));
        lastScoop = scoop;
        lastScoopWide = scoopWide;
    }

    const float rise = read (params.rise);
    if (rise != lastRise)
    {
        eq[risePeak].setPeak (sr, std::min (fmax, 4700.0f), 0.8f, dbToGain (rise));
        lastRise = rise;
    }

    const float air = read (params.air);
    if (air != lastAir)
    {
        eq[airShelf].setHighShelf (sr, std::min (fmax, 9000.0f), 0.7f, dbToGain (air));
        lastAir = air;
    }

    const float duckRel = read (params.duckRel);
    if (duckRel != lastDuckRel)
    {
        snareDuck.setRelease (duckRel, sr);
        lastDuckRel = duckRel;
    }

    america.setAmount (read (params.america));
    // Switched off the tamer still runs at amount 0, so the latency stays.
    nevada.amount = read (params.nevadaOn) > 0.5f ? juce::jlimit (0.0f, 1.0f, read (params.nevada) / 100.0f) : 0.0f;
    glue.amountDb = read (params.glueOn) > 0.5f ? read (params.glue) : 0.0f;
    snareDuck.amountDb = read (params.duckOn) > 0.5f ? read (params.duckSnare) : 0.0f;
    grit.setDrivePercent (read (params.drive));
    harsh.amountDb = std::max (read (params.harsh), 0.0f);
    sizzle.amountDb = std::max (read (params.sizzle), 0.0f);
    wash.amountDb = std::max (read (params.wash), 0.0f);
    transient.setAmounts (read (params.stick), read (params.open));
    limiter.setCeilingDb (read (params.ceiling));

    // The output level belongs to the limiter module.
    inputGain.setTargetValue (dbToGain (read (params.input)));
    outputGain.setTargetValue (read (params.limOn) > 0.5f ? dbToGain (read (params.output)) : 1.0f);
}
