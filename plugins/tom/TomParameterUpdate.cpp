/*
 * Carries the current parameter values into the Tom's processing blocks in one pass. The EQ is
 * updated first, and its result decides whether the blocks that follow the drum's tuning are set
 * again; the settings after that are passed on at every call. Levels and pan are only given as
 * targets, which their smoothers then approach. The blocks must be prepared beforehand, as
 * prepareToPlay does before its own call.
 */
#include "TomProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;

} // namespace

void TomProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;
    const float nyq = (float) (0.45 * sr);

    ambrelo::TomEq::Settings s;
    s.tomType = read (params.tomType);
    s.tune = read (params.tune);
    s.body = read (params.body);
    s.nevadaDepth = read (params.florDepth);
    s.nevadaWidth = read (params.florWidth);
    s.stick = read (params.stick);
    s.air = read (params.air);
    if (eq.update (s))
    {
        // Everything else that follows the drum's tuning, in place and only on a change.
        const float tune = s.tune;
        room.setTunePeak (tune);
        breath.setTune (tune);
        attackLayer.setKey (tune);
        // The limit uses the reducer's own sample rate, the one its key filter is designed for,
        // and not the processor's.
        bleedReducer.key.setBandPass (bleedReducer.sampleRate,
                                      std::clamp (tune, 30.0f, (float) (0.4 * bleedReducer.sampleRate)), 0.6f);
        gateKeyFilter.setBandPass (sr, std::clamp (tune, 30.0f, nyq), 1.0f);
        chamberShare = ambrelo::TomTypeTable::rowFor (s.tomType).chamberShare;
    }
    america.setAmount (read (params.america));
    channel.update (read (params.kanava));

    // Above 30 dB on the knob the range opens fast: 40 dB there is a 100 dB range.
    const float rangeKnob = read (params.gateRange);
    // Both branches give 30 at the knee, so the range does not jump there; a knob at 35 gives 30 +
    // 7 * 5 = 65 dB.
    const float range = rangeKnob <= 30.0f ? rangeKnob : 30.0f + 7.0f * (rangeKnob - 30.0f);
    gate.setParameters (read (params.gateThr), range, 8.0f, read (params.gateTail), read (params.gateHold));

    bleedReducer.setAmount (read (params.bleed));
    exciter.amount = ambrelo::Exciter::amountFor (read (params.excite));
    attackLayer.setAmounts (read (params.attack), read (params.clickDrive));

    squeeze.amountDb = read (params.squeeze);
    squeeze.ratio = read (params.ratio);
    transient.setAmounts (read (params.dynamite), read (params.violence));

    room.setSustain (std::clamp (read (params.revSustain) / 100.0f, 0.0f, 1.0f));
    // The delay is counted in samples of the room's own rate: 22 ms at 48000 Hz gives 1056.
    room.setPreDelay (juce::roundToInt ((float) room.sampleRate * std::clamp (read (params.revPre), 0.0f, 150.0f) * 0.001f));
    breath.amount = breath.amountFor (read (params.orgasm));
    roomGate.setGateMs (read (params.revGate));
    limiter.setCeilingDb (read (params.ceiling));

    // Level, mix and pan belong to the limiter module.
    const bool limOn = read (params.limOn) > 0.5f;
    inputGain.setTargetValue (dbToGain (read (params.input)));
    outputGain.setTargetValue (limOn ? dbToGain (read (params.output)) : 1.0f);
    const float p = limOn ? std::clamp (read (params.pan) / 100.0f, -1.0f, 1.0f) : 0.0f;
    // Maps a pan of -1 to 1 onto 0 to a quarter turn. At 0.5 the gains are about 0.54 left and
    // 1.31 right, whose squares still add up to 2.
    const float theta = (p + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    // A constant-power law with unity at the centre (exactly: a centred tom passes untouched).
    panLeft.setTargetValue (p == 0.0f ? 1.0f : std::cos (theta) * juce::MathConstants<float>::sqrt2);
    panRight.setTargetValue (p == 0.0f ? 1.0f : std::sin (theta) * juce::MathConstants<float>::sqrt2);
}
