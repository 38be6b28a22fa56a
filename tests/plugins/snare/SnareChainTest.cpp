/*
 * Renders a synthetic snare hit train through the whole processor and compares two outputs sample
 * by sample, so what a switch or control reaches is judged from the sound itself. A settings list
 * goes through apply into the parameters, render feeds the hits in blocks of 512, and
 * largestDifference reduces two renders to one number. The parameter tests further down run no
 * audio: they read the processor's filters, delays and gain targets straight after prepareToPlay
 * or updateParameters. Each render and each table row builds its own processor, so no filter tail
 * or parameter value carries over.
 */
#include "AmbreloSnareProcessor.h"
#include "support/ParameterSetup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// Writes the pairs in list order, so when an id occurs twice the later value is the one left
// standing. The tables depend on this: they append overrides behind a base list instead of editing
// it.
void apply (AmbreloSnareProcessor& snare, const Settings& settings)
{
    for (const auto& [id, v] : settings)
        ambrelo::test::setPlain (snare, id, v);
}

/** The processor prepared at 48 kHz / 512 with the settings, then fed a snare hit train (on a
    stereo or a mono track); returns the outputs one after the other. */
std::vector<float> render (const Settings& settings, int channels = 2)
{
    AmbreloSnareProcessor snare;
    // The mono layout has to be agreed before prepareToPlay, which sets the processor up for the
    // buses it finds. The buffer built below must then have the same number of channels.
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (snare.setBusesLayout (layout));
    }
    // Settings go in before prepareToPlay, so the chain is set up from them and the first block
    // does not start with a move away from the defaults.
    apply (snare, settings);
    snare.prepareToPlay (48000, 512);

    ambrelo::test::HitTrainSettings hitSettings;
    hitSettings.drum = ambrelo::test::Drum::snare;
    hitSettings.seconds = 1.0;
    hitSettings.intervalMs = 300.0;
    const auto hits = ambrelo::test::makeHitTrain (hitSettings);
    std::vector<float> out[2];
    juce::MidiBuffer midi;
    // Only whole blocks are rendered and a shorter rest is dropped: 48000 samples would give 93
    // blocks, or 47616 samples, and leave 384 out. Two renders with the same channel count
    // therefore have the same length.
    for (int pos = 0; pos + 512 <= hits.size(); pos += 512)
    {
        juce::AudioBuffer<float> buffer (channels, 512);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, (c == 0 ? hits.left : hits.right).data() + pos, 512);
        snare.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            out[c].insert (out[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }
    // The right channel follows the whole left one, so one pass over the vector compares both. For
    // mono, out[1] is empty and nothing is added.
    out[0].insert (out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

// Precondition: b is at least as long as a, because only a's length is checked. std::max (d, NaN)
// keeps d, so a NaN would not show in the result; the tests call allFinite on a render for that.
// Two empty vectors give 0.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

// Takes base by value, so the shared allOff list stays unchanged. with (allOff, dynOn 1) holds
// dynOn twice, first 0 and then 1, and apply ends on 1.
Settings with (Settings base, const Settings& more)
{
    base.insert (base.end(), more.begin(), more.end());
    return base;
}

// Besides the switches this sets bleed, slam and orgasm to 0. Those three are heard with all the
// switches off, as rows of the table below show, so switching the stages out would not be enough
// for a neutral base.
const Settings allOff { { "eqOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 },
                        { "syncOn", 0 }, { "limOn", 0 }, { "florOn", 0 }, { "crackOn", 0 }, { "ameOn", 0 },
                        { "hiDynOn", 0 }, { "bleed", 0 }, { "slam", 0 }, { "orgasm", 0 } };
} // namespace

// Which switch runs which stage: moving a control of a stage that is switched out leaves the
// output bit for bit as it was; moving one that runs changes it.
TEST (SnareChain, EveryStageRunsUnderItsOwnSwitches)
{
    struct Case
    {
        const char* what;
        Settings base;
        Settings moved;
        bool heard;
    };
    // Each base switches on just what its row is about, and the moved controls are the sole
    // difference between its two renders. A row with several moved controls and heard set to false
    // checks them all at once, since any one that got through would break the equality.
    const Case cases[] = {
        { "Crack Comp alone does nothing without Comp", with (allOff, { { "hiDynOn", 1 } }), { { "hiDepth", 12 }, { "loDepth", 12 } }, false },
        { "Comp without Crack Comp runs the body band", with (allOff, { { "dynOn", 1 } }), { { "loDepth", 12 } }, true },
        { "Comp without Crack Comp leaves the crack band", with (allOff, { { "dynOn", 1 } }), { { "hiDepth", 12 } }, false },
        { "Comp and Crack Comp run the crack band", with (allOff, { { "dynOn", 1 }, { "hiDynOn", 1 } }), { { "hiDepth", 12 } }, true },
        { "Crack off removes the crack peak", with (allOff, { { "eqOn", 1 } }), { { "hiGain", 0 } }, false },
        { "Crack off removes the air shelf", with (allOff, { { "eqOn", 1 } }), { { "shelfGain", -12 } }, false },
        { "Crack off removes the exciter", with (allOff, { { "eqOn", 1 } }), { { "excite", 100 } }, false },
        { "Crack on runs the exciter", with (allOff, { { "eqOn", 1 }, { "crackOn", 1 } }), { { "excite", 100 } }, true },
        { "Florida off removes the box cut", with (allOff, { { "eqOn", 1 } }), { { "florDepth", 24 } }, false },
        { "Florida off keeps the Body peak", with (allOff, { { "eqOn", 1 } }), { { "lowGain", 0 } }, true },
        { "Florida on runs the box cut", with (allOff, { { "eqOn", 1 }, { "florOn", 1 } }), { { "florDepth", 24 } }, true },
        { "EQ off silences Body peak and body tone", with (allOff, { { "florOn", 1 }, { "crackOn", 1 }, { "ameOn", 1 } }),
          { { "lowGain", 0 }, { "america", 0 }, { "florDepth", 24 }, { "hiGain", 0 } }, false },
        { "America runs only with EQ and America", with (allOff, { { "eqOn", 1 } }), { { "america", 0 } }, false },
        { "America on lifts the finished sound", with (allOff, { { "eqOn", 1 }, { "ameOn", 1 } }), { { "america", 0 } }, true },
        { "EQ off keeps the breath", allOff, { { "orgasm", 100 } }, true },
        { "Transient off", allOff, { { "dynamite", 100 }, { "violence", -100 } }, false },
        { "slam runs whatever the switches say", allOff, { { "slam", 100 } }, true },
        { "bleed runs whatever the switches say", allOff, { { "bleed", 100 } }, true },
        { "Limiter off: mix, output and ceiling do nothing", allOff, { { "mix", 20 }, { "output", 6 }, { "ceiling", -12 } }, false },
        { "Limiter on: the output level is heard", with (allOff, { { "limOn", 1 } }), { { "output", 6 } }, true },
        { "Verb off", with (allOff, { { "revVolume", 100 } }), { { "revSustain", 100 }, { "revPre", 0 }, { "nasa", 0 } }, false },
        { "Verb level 0 skips the room", with (allOff, { { "revOn", 1 }, { "revVolume", 0 } }), { { "revSustain", 100 }, { "nasa", 0 } }, false },
        { "Verb level 0 still adds the breath", with (allOff, { { "revOn", 1 }, { "revVolume", 0 } }), { { "orgasm", 100 } }, true },
        { "Verb on", with (allOff, { { "revOn", 1 }, { "revVolume", 100 } }), { { "revSustain", 100 } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = render (c.base);
        const auto after = render (with (c.base, c.moved));
        ASSERT_TRUE (ambrelo::test::allFinite (after));
        // A stage that is switched out must give an exact 0, not merely a small number, which also
        // requires two fresh processors to render the same input identically. A stage that runs
        // has to pass 1e-4, so rounding noise is not taken for an effect.
        if (c.heard)
            EXPECT_GT (largestDifference (before, after), 1.0e-4f);
        else
            EXPECT_EQ (largestDifference (before, after), 0.0f);
    }
}

// A mono track: the chain runs on its one channel with the full room; the room's width has
// nothing to widen.
TEST (SnareChain, MonoTrackHasTheRoomWithoutWidth)
{
    // These lists do not start from allOff, so the other controls keep their defaults. The peak
    // check rules out silence, in which the exact match between nasa 200 and nasa 0 would prove
    // nothing, and the last comparison shows that the room really sounds on one channel.
    const auto wide = render ({ { "revVolume", 100 }, { "nasa", 200 } }, 1);
    ASSERT_TRUE (ambrelo::test::allFinite (wide));
    EXPECT_GT (ambrelo::test::peak (wide, 0, (int) wide.size()), 0.05f);
    EXPECT_EQ (largestDifference (wide, render ({ { "revVolume", 100 }, { "nasa", 0 } }, 1)), 0.0f);
    EXPECT_GT (largestDifference (wide, render ({ { "revVolume", 0 }, { "nasa", 200 } }, 1)), 1.0e-3f);
}

TEST (SnareParameterUpdate, SettingsFollowTheirControls)
{
    struct Case
    {
        const char* what;
        Settings settings;
        int preDelay, gateSamples;
        bool gateOn;
        float outputTarget;
    };
    const float plus6 = std::pow (10.0f, 6.0f / 20.0f);
    // Times are in samples at 48 kHz, 48 to the millisecond: 150 ms is 7200 and a 2 ms gate is 96.
    // Rows that leave a control alone expect its default, 1613 samples of pre-delay (33.6 ms), a
    // gate of 4992 (104 ms) and an output of -1.11 dB. At 1 ms the gate length is still computed
    // as 48, but the gate is off.
    const Case cases[] = {
        { "longest pre-delay", { { "revPre", 150 } }, 7200, 4992, true, std::pow (10.0f, -1.11f / 20.0f) },
        { "no pre-delay", { { "revPre", 0 } }, 0, 4992, true, std::pow (10.0f, -1.11f / 20.0f) },
        { "gate at 1 ms is off", { { "revGate", 1 } }, 1613, 48, false, std::pow (10.0f, -1.11f / 20.0f) },
        { "gate at 2 ms holds 96 samples", { { "revGate", 2 } }, 1613, 96, true, std::pow (10.0f, -1.11f / 20.0f) },
        { "limiter on: the output level", { { "output", 6 } }, 1613, 4992, true, plus6 },
        { "limiter off: unity whatever the level", { { "output", 6 }, { "limOn", 0 } }, 1613, 4992, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AmbreloSnareProcessor snare;
        snare.prepareToPlay (48000, 512);
        // The order is the reverse of render: the processor is prepared with defaults first, so
        // the expected values can only come from the updateParameters call. With no block
        // processed, the gain is checked by its target.
        apply (snare, c.settings);
        snare.updateParameters();
        EXPECT_EQ (snare.room.preDelay[0].delay, c.preDelay);
        EXPECT_EQ (snare.room.preDelay[1].delay, c.preDelay);
        EXPECT_EQ (snare.roomGate.enabled, c.gateOn);
        EXPECT_EQ (snare.roomGate.gateSamples, c.gateSamples);
        EXPECT_FLOAT_EQ (snare.outputGain.getTargetValue(), c.outputTarget);
    }
}

// The body band is about 33 Hz wide at the fundamental: Q 5.45 at 180 Hz, 8.18 at 270 Hz.
TEST (SnareParameterUpdate, BodyBandFollowsTheBodyFrequency)
{
    for (float hz : { 180.0f, 194.1f, 270.0f })
    {
        SCOPED_TRACE (hz);
        AmbreloSnareProcessor snare;
        ambrelo::test::setPlain (snare, "lowFreq", hz);
        snare.prepareToPlay (48000, 512);
        ambrelo::IirPair expected;
        expected.setBandPass (48000.0, hz, hz / 33.0f);
        // For 180 Hz the probes are 90, 162, 180, 198 and 360 Hz. The two close to the centre
        // react most to a wrong Q, the outer two to a wrong slope or filter type.
        for (double f : { 0.5 * hz, 0.9 * hz, 1.0 * hz, 1.1 * hz, 2.0 * hz })
            EXPECT_NEAR (snare.bodyComp.band.getMagnitudeForFrequency (f, 48000.0),
                         expected.getMagnitudeForFrequency (f, 48000.0), 1.0e-4)
                << f;
    }
}

// Right after preparing the cascade is designed from the parameters; a move of one of its twelve
// values redesigns it, a move of anything else does not touch it.
TEST (SnareParameterUpdate, CascadeRedesignsOnlyOnItsOwnValues)
{
    AmbreloSnareProcessor snare;
    snare.prepareToPlay (48000, 512);
    EXPECT_FLOAT_EQ (snare.eqSnapshot[1], 194.1f);
    EXPECT_NEAR (snare.eq[ambrelo::SnareEqCascade::bodyPeak].getMagnitudeForFrequency (194.1, 48000.0),
                 std::pow (10.0, 6.06 / 20.0), 1.0e-3);

    // This is a copy, so it keeps the old values while updateParameters changes the processor's
    // own snapshot. memcmp then compares all twelve floats bit by bit.
    const auto designed = snare.eqSnapshot;
    ambrelo::test::setPlain (snare, "loAtk", 20.0f);
    snare.updateParameters();
    EXPECT_EQ (std::memcmp (designed.data(), snare.eqSnapshot.data(), sizeof (float) * 12), 0);

    // shelfGain is the last of the twelve values, index 11. At 20 kHz the shelf has nearly reached
    // its full -12 dB, a factor of 0.251, and the 0.02 tolerance covers what is still missing.
    ambrelo::test::setPlain (snare, "shelfGain", -12.0f);
    snare.updateParameters();
    EXPECT_FLOAT_EQ (snare.eqSnapshot[11], -12.0f);
    EXPECT_NEAR (snare.eq[ambrelo::SnareEqCascade::airShelf].getMagnitudeForFrequency (20000.0, 48000.0),
                 std::pow (10.0, -12.0 / 20.0), 0.02);
}
