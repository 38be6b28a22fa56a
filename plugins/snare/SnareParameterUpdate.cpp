#include "AmbreloSnareProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>
#include <cstring>

using ambrelo::strip::dbToGain;

namespace
{
using ambrelo::param::read;

} // namespace

void AmbreloSnareProcessor::updateParameters() noexcept
{
    const double sr = sampleRate;

    // Any change of any of the twelve values, bit for bit, redesigns the cascade; the filter
    // states stay.
    const auto s = ambrelo::SnareEqCascade::snapshot (eqValues);
    if (std::memcmp (s.data(), eqSnapshot.data(), sizeof (float) * s.size()) != 0)
    {
        ambrelo::SnareEqCascade::design (s, sr, eq);
        eqSnapshot = s;
    }

    // The body band is about 33 Hz wide at the fundamental.
    const float bodyHz = juce::jlimit (20.0f, (float) (0.45 * sr), s[1]);
    bodyComp.setBand (sr, bodyHz, juce::jlimit (0.3f, 24.0f, s[1] / 33.0f));
    bodyComp.setTimes (read (params.loAtk), read (params.loRel), sr);
    bodyComp.setCompression (read (params.loDepth), read (params.loRatio));
    crackComp.setBand (sr, juce::jlimit (20.0f, (float) (0.45 * sr), s[7]), s[8]);
    crackComp.setTimes (read (params.hiAtk), read (params.hiRel), sr);
    crackComp.setCompression (read (params.hiDepth), read (params.hiRatio));

    exciter.amount = ambrelo::Exciter::amountFor (read (params.excite));
    bodyTone.setTone (s[1], s[2]);
    transient.setAmounts (read (params.dynamite), read (params.violence));

    room.setSustain (juce::jlimit (0.0f, 1.0f, read (params.revSustain) / 100.0f));
    room.setPreDelay (juce::roundToInt ((float) room.sampleRate * juce::jlimit (0.0f, 150.0f, read (params.revPre)) * 0.001f));
    if (s[1] != roomTuneHz)
    {
        room.setTunePeak (s[1]); // the room's tune cut follows the body frequency
        roomTuneHz = s[1];
    }
    sigh.amount = sigh.amountFor (read (params.orgasm));
    roomGate.setGateMs (read (params.revGate));
    bleedReducer.setAmount (read (params.bleed));
    limiter.setCeilingDb (read (params.ceiling));

    // The output level belongs to the limiter module.
    inputGain.setTargetValue (dbToGain (read (params.input)));
    outputGain.setTargetValue (read (params.limOn) > 0.5f ? dbToGain (read (params.output)) : 1.0f);
}
