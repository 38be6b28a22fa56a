/*
 * Reads the current parameter values and passes them to the modules of the kick chain. Filter
 * designs are costly, so the EQ bands, the Texas group and the channel EQ are redesigned only when
 * a value they depend on differs from the one remembered from the last call; the other modules get
 * their values on every call. The order matters in the Texas group, whose make-up shelf is worked
 * out from the bands set just before it, and for the remembered tune, which two blocks compare.
 */
#include "KickProcessor.h"

#include <cmath>

namespace
{
// Decibels to linear gain: 0 dB gives 1 and -6.15 dB about 0.49. At -100 dB or below the result is
// exact silence, and so it is for NaN, which fails the comparison.
float dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

using ambrelo::param::read;

} // namespace

void KickProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;
    // Upper limit for filter frequencies, kept below half the sample rate: 21600 Hz at 48 kHz.
    const float nyq = (float) (0.45 * sr);
    const auto band = [nyq] (float f) { return juce::jlimit (20.0f, nyq, f); };

    const float sub = read (params.sub), tune = read (params.tune), thump = read (params.thump);
    const float scoop = read (params.scoop), scoopWide = read (params.scoopWide), scoopPlace = read (params.scoopPlace);
    const float americaDb = read (params.america);

    // The comparisons look at parameter values alone, so after a change of sample rate the cache
    // must hold differing values for the filters to be designed anew.
    if (sub != cache.sub)
    {
        eq[0].setLowShelf (sr, 55.0f, 0.7f, dbToGain (sub));
        cache.sub = sub;
    }

    if (tune != cache.tune || thump != cache.thump)
    {
        // The thump peak, the room's tune cut and the body sample all follow the drum's tuning.
        eq[1].setPeak (sr, juce::jlimit (20.0f, nyq, tune), 1.2f, dbToGain (thump));
        room.setTunePeak (tune);
        bodyLayer.update (tune, thump);
        // cache.tune stays old here on purpose: the Texas block below still has to see that the
        // tuning moved.
        cache.thump = thump;
    }
    cache.eqActive = std::abs (sub) > 0.005f || std::abs (thump) > 0.005f;

    if (scoop != cache.scoop || scoopWide != cache.scoopWide || tune != cache.tune || scoopPlace != cache.scoopPlace)
    {
        // "Texas": a scoop of the boxy low mids that moves with the tuning, with a shelf that
        // gives the fundamental back what the scoop took (18 dB at most).
        const float w = juce::jlimit (0.0f, 1.0f, scoopWide / 100.0f);
        const float k = std::pow (2.0f, scoopPlace / 12.0f);
        const float d = -scoop;
        // The centres follow the tuning until a limit stops them. At the defaults, tune 50 and
        // place -5.3, k is about 0.74 and the products 123, 184 and 346 Hz are raised to 150, 240
        // and 500.
        const float f1 = std::min (nyq, juce::jlimit (150.0f, 700.0f, tune * 3.33f * k));
        const float f2 = std::min (nyq, juce::jlimit (240.0f, 1000.0f, tune * 5.0f * k));
        const float f3 = std::min (nyq, juce::jlimit (500.0f, 1800.0f, tune * 9.4f * k));
        eq[2].setPeak (sr, f1, std::max (3.6f - 0.8f * w, 1.8f), dbToGain (0.45f * d));
        eq[3].setPeak (sr, f2, std::max (1.0f - 0.45f * w, 0.5f), dbToGain (0.4f * d));
        eq[4].setPeak (sr, band ((1.22f + 0.4f * w) * f2), std::max (0.9f - 0.4f * w, 0.45f), dbToGain (0.4f * d));
        eq[5].setPeak (sr, f3, std::max (4.0f - 0.7f * w, 2.2f), dbToGain (0.6f * d));
        eq[6].setPeak (sr, std::min (nyq, 200.0f), 4.0f, dbToGain (0.55f * d));

        // Linear magnitudes multiply, so m is what all five bands together leave at the tuned
        // note. Its inverse is the make-up gain: m = 0.5 gives 2, about 6 dB. The 0.05 floor keeps
        // the division finite, and the lower limit of 1 stops the shelf from ever cutting.
        double m = 1.0;
        for (int b = 2; b <= 6; ++b)
            m *= eq[(size_t) b].getMagnitudeForFrequency (tune, sr);
        const float g = juce::jlimit (1.0f, 8.0f, (float) (1.0 / std::max (m, 0.05)));
        eq[7].setLowShelf (sr, band (0.55f * f1), 0.7f, g);

        cache.scoop = scoop;
        cache.scoopWide = scoopWide;
        cache.scoopPlace = scoopPlace;
    }

    const float channelAmount = juce::jlimit (0.0f, 1.0f, read (params.kanava) / 100.0f);
    if (channelAmount != lastChannelAmount)
    {
        channelEq[0].setLowShelf (sr, std::min (nyq, 399.2f), 1.0f, dbToGain (1.77f * channelAmount));
        channelEq[1].setPeak (sr, std::min (nyq, 87.6f), 3.37f, dbToGain (-21.44f * channelAmount));
        lastChannelAmount = channelAmount;
    }

    americaEq.setAmount (americaDb);
    // Safe to store only now that both blocks that depend on the tuning have compared it.
    cache.tune = tune;
    cache.america = americaDb;

    const bool blast = read (params.blast) > 0.5f;
    const float tight = read (params.clickTight);
    clickLayer.update (read (params.click), tight, read (params.clickDrive), read (params.clickFreq),
                       read (params.clickFrom), blast);
    knockLayer.update (read (params.knock), blast);
    snapLayer.update (read (params.snap), tight, blast);

    gate.setParameters (read (params.gateThr), read (params.gateRange), 4.0f, read (params.gateTail),
                        read (params.gateHold));
    bleedReducer.setAmount (read (params.bleed));
    snareDucker.update (read (params.snareDuck));
    squeezeComp.amountDb = read (params.squeeze);
    transientShaper.setAmounts (read (params.dynamite), read (params.violence));

    room.setSustain (juce::jlimit (0.0f, 1.0f, read (params.revSustain) / 100.0f));
    // Counted at the room's own rate: 576 samples if that is 48 kHz.
    room.setPreDelay (juce::roundToInt (0.012 * room.sampleRate)); // the Kick's room has a fixed 12 ms
    roomGate.setGateMs (read (params.revGate));

    limiter.setCeilingDb (read (params.ceiling));

    // The output level belongs to the limiter module.
    inputGain.setTargetValue (dbToGain (read (params.input)));
    // With the limiter switched off the gain goes to 1, so the Level knob has no effect.
    outputGain.setTargetValue (read (params.limOn) > 0.5f ? dbToGain (read (params.output)) : 1.0f);
}
