/*
 * Pins down what a saved project relies on: the parameter list, the way older states are converted
 * on loading, and how parameter values reach the sound blocks. The layout test compares the
 * processor with the table below entry by entry, in order. The migration test writes a state with
 * one processor, stamps it with a chosen version and loads it into another. The last test sets
 * parameters and calls updateParameters itself, then reads the blocks' fields, so no audio is
 * processed. Values are in the parameters' own units, not 0 to 1, unless a conversion is what is
 * being checked.
 */
#include "TomProcessor.h"
#include "frame/PluginState.h"
#include "support/ParameterLayout.h"
#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Reads the value the audio code sees, in dB, Hz or % and for a choice its index. The ID has to
// exist, as the pointer is used unchecked.
float plain (TomProcessor& tom, const char* id)
{
    return tom.apvts.getRawParameterValue (id)->load();
}

// Gives the parameter object itself, for its range conversion and choice names. It belongs to the
// processor, so the reference must not outlive tom, and the ID has to exist here too.
juce::RangedAudioParameter& param (TomProcessor& tom, const char* id)
{
    return *tom.apvts.getParameter (id);
}
} // namespace

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, names, ranges and defaults: all of it is stored in users' projects.
const ParamCase tomParams[] = {
    { "tomType", "Tom", C, 0, 2, 1, 1, 1, "" },
    { "input", "Input", F, -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB" },
    { "bleed", "Bleed", F, 0.0f, 100.0f, 0.1f, 1.0f, 35.0f, "%" },
    { "gateThr", "Gate", F, 0.0f, 40.0f, 0.1f, 1.0f, 15.0f, "dB alle huipun" },
    { "gateTail", "Tail", F, 20.0f, 900.0f, 1.0f, 0.6f, 600.0f, "ms" },
    { "gateRange", "Range", F, 0.0f, 40.0f, 0.1f, 1.0f, 15.0f, "dB" },
    { "gateHold", "Hold", F, 5.0f, 300.0f, 1.0f, 1.0f, 250.0f, "ms" },
    { "tune", "Tune", F, 55.0f, 280.0f, 0.1f, 0.6f, 110.0f, "Hz" },
    { "body", "Body", F, 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB" },
    { "florDepth", "Nevada", F, 0.0f, 18.0f, 0.01f, 1.0f, 5.0f, "dB" },
    { "florWidth", "Nevada Width", F, 0.0f, 100.0f, 0.1f, 1.0f, 55.0f, "%" },
    { "stick", "Stick", F, 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB" },
    { "attack", "Attack", F, 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%" },
    { "clickDrive", "Drive", F, 14.0f, 46.0f, 0.1f, 1.0f, 38.0f, "dB" },
    { "excite", "Excite", F, 0.0f, 100.0f, 0.1f, 1.0f, 65.0f, "%" },
    { "air", "Air", F, -12.0f, 12.0f, 0.01f, 1.0f, 2.0f, "dB" },
    { "squeeze", "Squeeze", F, 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB" },
    { "ratio", "Ratio", F, 1.0f, 10.0f, 0.01f, 1.0f, 4.0f, ":1" },
    { "dynamite", "Dynamite", F, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%" },
    { "violence", "Violence", F, -100.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%" },
    { "slam", "Slam", F, 0.0f, 100.0f, 0.1f, 1.0f, 20.0f, "%" },
    { "revVolume", "Room", F, 0.0f, 100.0f, 0.1f, 1.0f, 60.0f, "%" },
    { "revGate", "Gate", F, 0.0f, 400.0f, 1.0f, 1.0f, 0.0f, "ms" },
    { "nasa", "Nasa", F, 0.0f, 200.0f, 0.1f, 1.0f, 140.0f, "%" },
    { "orgasm", "Orgasm", F, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%" },
    { "revPre", "Pre-Delay", F, 0.0f, 150.0f, 0.1f, 1.0f, 22.0f, "ms" },
    { "revSustain", "Sustain", F, 0.0f, 100.0f, 0.1f, 1.0f, 45.0f, "%" },
    { "america", "America", F, 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB" },
    { "kanava", "Channel", F, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%" },
    { "output", "Level", F, -24.0f, 12.0f, 0.01f, 1.0f, -5.0f, "dB" },
    { "ceiling", "Ceiling", F, -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB" },
    { "mix", "Mix", F, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%" },
    { "pan", "Pan", F, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%" },
    { "satSlot", "Link", F, 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "" },
    { "satAmount", "Satellite", F, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%" },
    { "satListen", "Listen", C, 0, 2, 1, 1, 0, "" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "gateOn", "Gate", B, 0, 1, 1, 1, 1, "" },
    { "dynOn", "Comp", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Transient", B, 0, 1, 1, 1, 1, "" },
    { "revOn", "Room", B, 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 0, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "nevadaOn", "Nevada", B, 0, 1, 1, 1, 1, "" },
    { "stickOn", "Stick", B, 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, "" },
};
} // namespace

TEST (TomParameters, LayoutMatchesTheTableInOrder)
{
    TomProcessor tom;
    // Defaults are compared with a small relative tolerance, since a float such as -0.3 can come
    // back slightly rounded from its 0 to 1 form.
    ambrelo::test::expectParameterLayout (tom, tomParams, { .apvts = &tom.apvts, .relativeDefaultTolerance = 1e-6f });

    // The cast gives null if the parameter is no longer a choice, and the assertion stops the test
    // before it is used. The order of the names matters as much as their spelling: a state stores
    // the index, so swapping two names would change the type in saved projects.
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (&param (tom, "tomType"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->choices, juce::StringArray ({ "Rack 1", "Rack 2", "Floor" }));
    EXPECT_EQ (type->getCurrentChoiceName(), "Rack 2");
    auto* listen = dynamic_cast<juce::AudioParameterChoice*> (&param (tom, "satListen"));
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->choices, juce::StringArray ({ "Off", "Sat", "Bleed" }));
    // uiNakyma is a property of the state tree and not a parameter, so the table above cannot
    // cover it.
    EXPECT_EQ ((int) tom.apvts.state.getProperty ("uiNakyma"), 1);

    // The skewed knobs: 0.5 is start + (end - start) 0.5^(1 / 0.6).
    EXPECT_NEAR (param (tom, "tune").convertFrom0to1 (0.5f), 125.9f, 0.1f);
    // 20 + 880 x 0.315 = 297 ms, well below the 460 ms an unskewed range would give.
    EXPECT_NEAR (param (tom, "gateTail").convertFrom0to1 (0.5f), 297.0f, 0.5f);
    // A raw tom type between choices reads as the row below it.
    EXPECT_EQ (ambrelo::TomTypeTable::indexFor (1.9f), 1);
}

// Old states come forward: up to version 1 the room level's curve was squared, up to version 2
// the excite range was narrower; a current state loads as saved.
TEST (TomParameters, StateMigrationTable)
{
    // The version to stamp, the two values as saved, and what they must be after loading.
    struct Case { int version; float revVolume, excite; float expectRoom, expectExcite; };
    // Version 1 goes through both conversions, version 2 only through the excite one, later
    // versions through neither. Room 40 becomes 100 x sqrt (0.025 x 40) = 100. Excite grows by 65
    // / 15: 10 gives 43.333 and 15 gives 65, while 30 would give 130 and stops at the range's end,
    // 100.
    const Case cases[] = {
        { 1, 40.0f, 10.0f, 100.0f * std::sqrt (0.025f * 40.0f), 43.333f },
        { 2, 40.0f, 15.0f, 40.0f, 65.0f },
        { 2, 40.0f, 30.0f, 40.0f, 100.0f },
        { 3, 40.0f, 15.0f, 40.0f, 15.0f },
        { ambrelo::state::currentVersion, 12.0f, 15.0f, 12.0f, 15.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        TomProcessor source;
        // Tune takes no part in any conversion. It is set away from its default of 110 so that its
        // return as 180 shows the rest of the state was loaded and left alone.
        ambrelo::test::setPlain (source, { { "revVolume", c.revVolume }, { "excite", c.excite }, { "tune", 180.0f } });
        auto tree = source.apvts.copyState();
        // Overwrites the version in the copy only. The values are then read as if that older
        // version had saved them.
        tree.setProperty ("versio", c.version, nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);

        // A new processor holds the defaults (room 60, tune 110), so the values checked below have
        // to come from the blob.
        TomProcessor target;
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (plain (target, "revVolume"), c.expectRoom, 0.05f);
        EXPECT_NEAR (plain (target, "excite"), c.expectExcite, 0.05f);
        EXPECT_NEAR (plain (target, "tune"), 180.0f, 0.01f);
    }

    // A round trip of the current state, and a sync lock saved with it.
    TomProcessor a;
    // All three differ from their defaults (1, 50 and 0), so a load that did nothing would fail
    // below.
    ambrelo::test::setPlain (a, { { "tomType", 2.0f }, { "kanava", 77.0f }, { "pan", -40.0f } });
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    TomProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (plain (b, "tomType"), 2.0f);
    EXPECT_NEAR (plain (b, "kanava"), 77.0f, 0.01f);
    EXPECT_NEAR (plain (b, "pan"), -40.0f, 0.01f);
    // No lock was set on a before it was saved, so loading must not report one.
    EXPECT_FALSE (b.hasRestoredLock);

    // Garbage leaves the state as it was.
    const char garbage[] = "VC2!garbage";
    // The text begins with the four bytes JUCE puts before binary XML, so it gets past that first
    // check and fails only when the rest is parsed. The size includes the ending zero.
    b.setStateInformation (garbage, sizeof (garbage));
    // Still Floor from the load above. A reset to the defaults would give 1.
    EXPECT_EQ (plain (b, "tomType"), 2.0f);
}

// The tom type re-voices the tuned filters and the room's chamber share; the update redesigns
// nothing when no value moved.
TEST (TomParameters, TheTomTypeRetunesTheChain)
{
    TomProcessor tom;
    // Preparation comes first because the filters are designed for a sample rate. It also applies
    // the current parameters: the default type, Rack 2, has a chamber share of 0.36.
    tom.prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (tom.chamberShare, 0.36f);
    ambrelo::test::setPlain (tom, "tomType", 2.0f);
    // Setting a parameter does not touch the blocks; this call carries the new values over to
    // them.
    tom.updateParameters();
    EXPECT_FLOAT_EQ (tom.chamberShare, 0.42f);
    // Floor puts the low cut at half the tuning: 110 x 0.5 = 55 Hz. One section is 3 dB down
    // there, a magnitude of sqrt (0.5) = 0.707.
    EXPECT_NEAR (tom.eq.lowCut[0].getMagnitudeForFrequency (55.0, 48000.0), std::sqrt (0.5), 1e-3);
    // The gate's key filter passes the tuning itself, 110 Hz, at unity gain.
    EXPECT_NEAR (20.0 * std::log10 (tom.gateKeyFilter.getMagnitudeForFrequency (110.0, 48000.0)), 0.0, 0.01);

    ambrelo::test::setPlain (tom, "gateRange", 35.0f);
    tom.updateParameters();
    // The gate's own range is not the knob's value: 35 dB on the knob gives 65 here, beyond the
    // knob's end at 40.
    EXPECT_FLOAT_EQ (tom.gate.rangeDb, 65.0f);
    EXPECT_FLOAT_EQ (tom.gate.ratio, 8.0f);
    // With limOn off, pan and level rest as well: hard left and +6 dB both stay at a gain of 1.
    ambrelo::test::setPlain (tom, { { "limOn", 0.0f }, { "pan", -100.0f }, { "output", 6.0f } });
    tom.updateParameters();
    // The gains are smoothed and no audio has run, so the target is read, not the current value.
    EXPECT_EQ (tom.panLeft.getTargetValue(), 1.0f);
    EXPECT_EQ (tom.outputGain.getTargetValue(), 1.0f);
    ambrelo::test::setPlain (tom, "limOn", 1.0f);
    tom.updateParameters();
    // Hard left with the switch on. The squares of the two gains add up to 2, as they do for 1 and
    // 1 in the centre, so the power stays the same: sqrt (2) on the left and 0 on the right.
    EXPECT_NEAR (tom.panLeft.getTargetValue(), std::sqrt (2.0f), 1e-5f);
    EXPECT_NEAR (tom.panRight.getTargetValue(), 0.0f, 1e-5f);
}
