/*
 * Holds the Kick's parameters to one table of expected values and checks how the host's 0 to 1
 * values turn into plain ones. The first two tests read the table: one hands it to the shared
 * layout check, the other looks up its IDs in a new instance and compares the defaults. The last
 * two go through convertFrom0to1, for the skewed ranges and for the whole-numbered slots. Each
 * test builds its own processor, and no audio runs.
 */
#include "KickProcessor.h"
#include "support/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
const ParamCase kickParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "bleed", "Bleed", F, 0, 100, 0.1f, 1, 50.2f, "%" },
    { "gateThr", "Gate", F, 0, 40, 0.1f, 1, 12.1f, "dB alle huipun" },
    { "gateTail", "Tail", F, 20, 600, 1, 0.6f, 325, "ms" },
    { "gateRange", "Range", F, 0, 40, 0.1f, 1, 15, "dB" },
    { "gateHold", "Hold", F, 5, 300, 1, 1, 5, "ms" },
    { "sub", "Sub", F, -12, 9, 0.01f, 1, 0, "dB" },
    { "tune", "Tune", F, 50, 130, 0.1f, 1, 50, "Hz" },
    { "thump", "Thump", F, 0, 12, 0.01f, 1, 0, "dB" },
    { "scoop", "Texas", F, 0, 18, 0.01f, 1, 12.67f, "dB" },
    { "scoopWide", "Texas Width", F, 0, 100, 0.1f, 1, 100, "%" },
    { "scoopPlace", "Texas Place", F, -12, 12, 0.1f, 1, -5.3f, "st" },
    { "click", "Click", F, 0, 100, 0.1f, 1, 40, "%" },
    { "clickFreq", "Tone", F, 800, 4000, 1, 0.6f, 991, "Hz" },
    { "clickTight", "Tight", F, 4, 60, 0.1f, 0.6f, 30, "ms" },
    { "clickDrive", "Drive", F, 20, 52, 0.1f, 1, 33.6f, "dB" },
    { "clickFrom", "From", F, 100, 400, 1, 1, 196, "Hz" },
    { "knock", "Knock", F, 0, 100, 0.1f, 1, 0, "%" },
    { "snap", "Snap", F, 0, 100, 0.1f, 1, 50, "%" },
    { "squeeze", "Squeeze", F, 0, 12, 0.01f, 1, 3.24f, "dB" },
    { "slam", "Slam", F, 0, 100, 0.1f, 1, 40, "%" },
    { "dynamite", "Dynamite", F, 0, 100, 0.1f, 1, 4.4f, "%" },
    { "violence", "Violence", F, -100, 100, 0.1f, 1, -4.8f, "%" },
    { "revVolume", "Room", F, 0, 100, 0.1f, 1, 0, "%" },
    { "revGate", "Gate", F, 0, 400, 1, 1, 0, "ms" },
    { "nasa", "Nasa", F, 0, 200, 0.1f, 1, 100, "%" },
    { "revSustain", "Sustain", F, 0, 100, 0.1f, 1, 93.2f, "%" },
    { "america", "America", F, 0, 12, 0.01f, 1, 3.28f, "dB" },
    { "kanava", "Channel", F, 0, 100, 0.1f, 1, 100, "%" },
    { "output", "Level", F, -24, 12, 0.01f, 1, -6.15f, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, 0, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satSlot", "Link", F, 1, 8, 1, 1, 1, "" },
    { "satAmount", "Satellite", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satListen", "Listen", C, 0, 2, 1, 1, 0, "" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "gateOn", "Gate", B, 0, 1, 1, 1, 0, "" },
    { "dynOn", "Comp", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Transient", B, 0, 1, 1, 1, 1, "" },
    { "revOn", "Room", B, 0, 1, 1, 1, 0, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 1, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "texOn", "Texas", B, 0, 1, 1, 1, 1, "" },
    { "clickOn", "Click", B, 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, "" },
    { "blast", "Blast", B, 0, 1, 1, 1, 1, "" },
    { "snareDuck", "Snare Duck", F, 0, 12, 0.01f, 1, 0, "dB" },
};
} // namespace

TEST (KickParameters, LayoutMatchesTheTableInOrder)
{
    KickProcessor kick;
    ambrelo::test::expectParameterLayout (kick, kickParams);
}

TEST (KickParameters, NewInstanceReadsTheDefaults)
{
    KickProcessor kick;
    for (const auto& c : kickParams)
    {
        SCOPED_TRACE (c.id);
        auto* raw = kick.apvts.getRawParameterValue (c.id);
        // The pointer is null for an unknown ID, so the test stops here before it would read
        // through it. The value behind it is in plain units.
        ASSERT_NE (raw, nullptr);
        EXPECT_NEAR (raw->load(), c.def, 1e-4f);
    }
    // A property of the state tree, not a parameter: a new instance has it before any state is
    // loaded.
    EXPECT_EQ ((int) kick.apvts.state.getProperty ("uiNakyma"), 1);
}

TEST (KickParameters, SkewedRangesMapTheMiddleLikeJuce)
{
    KickProcessor kick;
    for (const char* id : { "gateTail", "clickFreq", "clickTight" })
    {
        SCOPED_TRACE (id);
        auto* p = kick.apvts.getParameter (id);
        const auto& r = p->getNormalisableRange();
        // JUCE raises the host value to 1 / skew: 0.5 to the power 1 / 0.6 is about 0.315. For
        // "gateTail" that is 20 + 580 * 0.315 = 202.7 ms, which its interval of 1 snaps to 203.
        const float expected = r.start + (r.end - r.start) * std::pow (0.5f, 1.0f / 0.6f);
        // The interval snaps the plain value.
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), r.snapToLegalValue (expected), 1e-3f);
        // Holds the result to the curve itself, without the range's own snapping, so a wrong snap
        // cannot hide in both sides.
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), expected, r.interval);
    }
}

TEST (KickParameters, LinkSnapsToWholeSlotsAndListenHasThreeChoices)
{
    KickProcessor kick;
    auto* slot = kick.apvts.getParameter ("satSlot");
    // The inner values fall between slots before snapping: 0.07 gives 1.49 and snaps to 1, 0.5
    // gives 4.5 and snaps to 5, 0.93 gives 7.51 and snaps to 8.
    for (float v : { 0.0f, 0.07f, 0.5f, 0.93f, 1.0f })
    {
        const float plain = slot->convertFrom0to1 (v);
        EXPECT_FLOAT_EQ (plain, std::round (plain));
        EXPECT_GE (plain, 1.0f);
        EXPECT_LE (plain, 8.0f);
    }
    auto* listen = dynamic_cast<juce::AudioParameterChoice*> (kick.apvts.getParameter ("satListen"));
    ASSERT_NE (listen, nullptr);
    // The order of the choices counts as much as their names, since the parameter's value is the
    // index.
    EXPECT_EQ (listen->choices, juce::StringArray ({ "Off", "Sat", "Bleed" }));
    EXPECT_EQ (listen->getIndex(), 0);
}
