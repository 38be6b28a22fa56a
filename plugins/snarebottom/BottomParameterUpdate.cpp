/*
 * Carries the current parameter values into the filters, dynamics and gain ramps. Filter designs
 * are guarded by the values they were last made from, while the other settings are handed over on
 * every call. prepareToPlay resets that cache before calling here, which forces a full design for
 * the new rate.
 */
#include "BottomProcessor.h"

#include "frame/ChannelStrip.h"

#include <cstring>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;

} // namespace

void BottomProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;
    // Keeps design frequencies below half the rate: at 8 kHz the limit is 3600 Hz, so the 4 kHz
    // step would move down to it.
    const float top = (float) (0.45 * sr);

    // Cut: two equal sections in series, 24 dB per octave.
    const float cutHz = read (params.cut);
    // The raw value is compared and cached, not the limited one. This test must stay above the
    // steps block, which sets eqDesigned and would hide the first pass.
    if (! cache.eqDesigned || cutHz != cache.cutHz)
    {
        const float f = juce::jlimit (20.0f, top, cutHz);
        eq[cutA].setHighPass (sr, f, 0.7071f);
        eq[cutB].setHighPass (sr, f, 0.7071f);
        cache.cutHz = cutHz;
    }

    // The fixed steps and the air shelf; any change, bit for bit, redesigns all five.
    const std::array<float, 5> steps { read (params.eq500), read (params.eq1k), read (params.eq2k),
                                       read (params.eq4k), read (params.air) };
    // The cached steps start as zeros, which are valid settings, so the flag is needed to force
    // the first design.
    if (! cache.eqDesigned || std::memcmp (steps.data(), cache.steps.data(), sizeof (steps)) != 0)
    {
        eq[step500].setPeak (sr, 500.0f, 0.9f, dbToGain (steps[0]));
        eq[step1k].setPeak (sr, 1000.0f, 1.1f, dbToGain (steps[1]));
        eq[step2k].setPeak (sr, 2000.0f, 1.1f, dbToGain (steps[2]));
        eq[step4k].setPeak (sr, std::min (top, 4000.0f), 0.6f, dbToGain (steps[3]));
        eq[airShelf].setHighShelf (sr, std::min (top, 12000.0f), 0.7f, dbToGain (steps[4]));
        cache.steps = steps;
        cache.eqDesigned = true;
    }

    // Honk: a cut of "honkCut" dB at "Place".
    const float honkHz = read (params.honkFreq), honkDb = read (params.honkCut), honkQ = read (params.honkWidth);
    if (honkHz != cache.honkHz || honkDb != cache.honkDb || honkQ != cache.honkQ)
    {
        eq[honk].setPeak (sr, honkHz, honkQ, dbToGain (-honkDb));
        cache.honkHz = honkHz;
        cache.honkDb = honkDb;
        cache.honkQ = honkQ;
    }

    gate.setParameters (read (params.gateThr), read (params.gateRange), read (params.gateRatio), read (params.gateTail),
                        read (params.gateHold));
    sizzle.amount = ambrelo::Exciter::amountFor (read (params.sizzle));

    // The Overhead plug-in's tone recipe, scaled by the amount; the America voicing follows it.
    const float c = juce::jlimit (0.0f, 1.0f, read (params.overhead) / 100.0f);
    // At the default 30 percent c is 0.3: 5.4 dB off at 1100 Hz, 1.2 dB added at 4700 Hz and a
    // harsh cut of 3.6 dB. prepareToPlay zeroes the harsh cut, and the cache's -1 makes this block
    // set it again.
    if (c != cache.overhead)
    {
        eq[oh1100].setPeak (sr, 1100.0f, 0.6f, dbToGain (-18.0f * c));
        eq[oh1850].setPeak (sr, 1850.0f, 1.8f, dbToGain (-3.0f * c));
        eq[oh4700].setPeak (sr, std::min (top, 4700.0f), 0.8f, dbToGain (4.0f * c));
        eq[oh9000].setHighShelf (sr, std::min (top, 9000.0f), 0.7f, dbToGain (2.72f * c));
        harshCut.amountDb = 12.0f * c;
        americaEq.setAmount (6.94f * c);
        cache.overhead = c;
    }

    glue.amountDb = read (params.glue);
    glue.setTimes (read (params.glueAtk), read (params.glueRel));
    tube.setDrivePercent (read (params.tube));
    transientShaper.setAmounts (read (params.snap), read (params.rattle));

    limiter.setCeilingDb (read (params.ceiling));
    // Only the target moves here; prepareToPlay sets the ramp to 20 ms.
    inputGain.setTargetValue (dbToGain (read (params.input)));
    // The output level belongs to the limiter module.
    outputGain.setTargetValue (read (params.limOn) > 0.5f ? dbToGain (read (params.output)) : 1.0f);
}
