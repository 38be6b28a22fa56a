#include "TomProcessor.h"
#include "frame/PluginState.h"
#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float plain (TomProcessor& tom, const char* id)
{
    return tom.apvts.getRawParameterValue (id)->load();
}

juce::RangedAudioParameter& param (TomProcessor& tom, const char* id)
{
    return *tom.apvts.getParameter (id);
}
} // namespace

// The host's view: 48 parameters in the table's order (the choice first, the listen choice between
// the floats and the switches), with their names, ranges and defaults.
TEST (TomParameters, LayoutOrderNamesAndDefaults)
{
    TomProcessor tom;
    const auto& all = tom.getParameters();
    ASSERT_EQ (all.size(), 48);
    const char* order[] = { "tomType", "input", "bleed", "gateThr", "gateTail", "gateRange", "gateHold", "tune", "body",
                            "florDepth", "florWidth", "stick", "attack", "clickDrive", "excite", "air", "squeeze", "ratio",
                            "dynamite", "violence", "slam", "revVolume", "revGate", "nasa", "orgasm", "revPre",
                            "revSustain", "america", "kanava", "output", "ceiling", "mix", "pan", "satSlot", "satAmount",
                            "satListen", "eqOn", "gateOn", "dynOn", "transOn", "revOn", "satOn", "syncOn", "limOn",
                            "bypass", "nevadaOn", "stickOn", "ameOn" };
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[i])->getParameterID(), order[i]) << i;

    struct { const char* id; float value; } defaults[] = {
        { "tomType", 1 }, { "tune", 110 }, { "excite", 65 }, { "output", -5 }, { "ceiling", -0.3f }, { "nasa", 140 },
        { "revVolume", 60 }, { "satOn", 0 }, { "revOn", 1 }, { "gateTail", 600 }, { "kanava", 50 }, { "pan", 0 },
        { "clickDrive", 38 }, { "attack", 40 }, { "bleed", 35 }, { "gateHold", 250 },
    };
    for (const auto& d : defaults)
        EXPECT_NEAR (plain (tom, d.id), d.value, 1e-4f + 1e-6f * std::abs (d.value)) << d.id;

    auto* type = dynamic_cast<juce::AudioParameterChoice*> (&param (tom, "tomType"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->choices, juce::StringArray ({ "Rack 1", "Rack 2", "Floor" }));
    EXPECT_EQ (type->getCurrentChoiceName(), "Rack 2");
    EXPECT_EQ (param (tom, "tomType").getName (32), "Tom");
    EXPECT_EQ (param (tom, "gateThr").getLabel(), "dB alle huipun");
    EXPECT_EQ (param (tom, "clickDrive").getName (32), "Drive");

    // The skewed knobs: 0.5 is start + (end - start) 0.5^(1 / 0.6).
    EXPECT_NEAR (param (tom, "tune").convertFrom0to1 (0.5f), 125.9f, 0.1f);
    EXPECT_NEAR (param (tom, "gateTail").convertFrom0to1 (0.5f), 297.0f, 0.5f);
}

// Old states come forward: up to version 1 the room level's curve was squared, up to version 2
// the excite range was narrower; a current state loads as saved.
TEST (TomParameters, StateMigrationTable)
{
    struct Case { int version; float revVolume, excite; float expectRoom, expectExcite; };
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
        ambrelo::test::setPlain (source, { { "revVolume", c.revVolume }, { "excite", c.excite }, { "tune", 180.0f } });
        auto tree = source.apvts.copyState();
        tree.setProperty ("versio", c.version, nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);

        TomProcessor target;
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (plain (target, "revVolume"), c.expectRoom, 0.05f);
        EXPECT_NEAR (plain (target, "excite"), c.expectExcite, 0.05f);
        EXPECT_NEAR (plain (target, "tune"), 180.0f, 0.01f);
    }

    // A round trip of the current state, and a sync lock saved with it.
    TomProcessor a;
    ambrelo::test::setPlain (a, { { "tomType", 2.0f }, { "kanava", 77.0f }, { "pan", -40.0f } });
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    TomProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (plain (b, "tomType"), 2.0f);
    EXPECT_NEAR (plain (b, "kanava"), 77.0f, 0.01f);
    EXPECT_NEAR (plain (b, "pan"), -40.0f, 0.01f);
    EXPECT_FALSE (b.hasRestoredLock);

    // Garbage leaves the state as it was.
    const char garbage[] = "VC2!garbage";
    b.setStateInformation (garbage, sizeof (garbage));
    EXPECT_EQ (plain (b, "tomType"), 2.0f);
}

// The tom type re-voices the tuned filters and the room's chamber share; the update redesigns
// nothing when no value moved.
TEST (TomParameters, TheTomTypeRetunesTheChain)
{
    TomProcessor tom;
    tom.prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (tom.chamberShare, 0.36f);
    ambrelo::test::setPlain (tom, "tomType", 2.0f);
    tom.updateParameters();
    EXPECT_FLOAT_EQ (tom.chamberShare, 0.42f);
    EXPECT_NEAR (tom.eq.lowCut[0].getMagnitudeForFrequency (55.0, 48000.0), std::sqrt (0.5), 1e-3);
    EXPECT_NEAR (20.0 * std::log10 (tom.gateKeyFilter.getMagnitudeForFrequency (110.0, 48000.0)), 0.0, 0.01);

    ambrelo::test::setPlain (tom, "gateRange", 35.0f);
    tom.updateParameters();
    EXPECT_FLOAT_EQ (tom.gate.rangeDb, 65.0f);
    EXPECT_FLOAT_EQ (tom.gate.ratio, 8.0f);
    ambrelo::test::setPlain (tom, { { "limOn", 0.0f }, { "pan", -100.0f }, { "output", 6.0f } });
    tom.updateParameters();
    EXPECT_EQ (tom.panLeft.getTargetValue(), 1.0f);
    EXPECT_EQ (tom.outputGain.getTargetValue(), 1.0f);
    ambrelo::test::setPlain (tom, "limOn", 1.0f);
    tom.updateParameters();
    EXPECT_NEAR (tom.panLeft.getTargetValue(), std::sqrt (2.0f), 1e-5f);
    EXPECT_NEAR (tom.panRight.getTargetValue(), 0.0f, 1e-5f);
}
