/*
 * Holds the host-facing parameter list to a fixed table, then follows values from the parameters
 * into the processing. The later tests set plain values, let prepareToPlay or updateParameters
 * carry them over, and read the resulting filters and block fields directly, without running
 * audio. A value set after prepareToPlay is checked only once updateParameters has run. Some
 * expected numbers are defaults from the table, so a changed default has to be changed in both
 * places.
 */
#include "OverheadSetup.h"
#include "support/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's order: 35 floats, 17 switches (range 0 .. 1, step 1), then the role; the unit is
// compared on the floats only.
constexpr ParamCase expected[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "west", "West Coast", F, 20, 500, 0.1f, 0.5f, 35, "Hz" },
    { "east", "East Coast", F, 6000, 20000, 1, 0.6f, 17000, "Hz" },
    { "steep", "Steep", F, 0, 100, 0.1f, 1, 0, "%" },
    { "rockies", "Rockies", F, 0, 6, 0.01f, 1, 1.7f, "dB" },
    { "rockiesComp", "Rockies Comp", F, 0, 12, 0.01f, 1, 4, "dB" },
    { "kansas", "Kansas", F, 0, 12, 0.01f, 1, 6, "dB" },
    { "kansasLift", "Kansas Lift", F, 0, 6, 0.01f, 1, 2.8f, "dB" },
    { "kansasFreq", "Kansas Freq", F, 300, 1200, 1, 0.6f, 600, "Hz" },
    { "compAtk", "Comp Attack", F, 0.5f, 30, 0.01f, 0.5f, 3, "ms" },
    { "compRel", "Comp Release", F, 20, 500, 0.1f, 0.6f, 120, "ms" },
    { "compRatio", "Comp Ratio", F, 1.5f, 10, 0.01f, 1, 4, ":1" },
    { "mississippi", "Mississippi", F, 0, 14, 0.01f, 1, 8.3f, "dB" },
    { "valley", "Valley", F, 0, 6, 0.01f, 1, 2.9f, "dB" },
    { "bend", "Bend", F, -12, 12, 0.1f, 1, 0, "st" },
    { "blueRidge", "Blue Ridge", F, 0, 8, 0.01f, 1, 4.2f, "dB" },
    { "air", "Air", F, 0, 10, 0.01f, 1, 2.5f, "dB" },
    { "harsh", "Harsh", F, 0, 12, 0.01f, 1, 6, "dB" },
    { "wash", "Wash", F, 0, 8, 0.01f, 1, 2, "dB" },
    { "drive", "Drive", F, 0, 100, 0.1f, 1, 15, "%" },
    { "glue", "Glue", F, 0, 12, 0.01f, 1, 4, "dB" },
    { "glueAtk", "Glue Attack", F, 0.1f, 30, 0.01f, 0.4f, 10, "ms" },
    { "glueRel", "Glue Release", F, 50, 1000, 1, 0.5f, 150, "ms" },
    { "duckSnare", "Duck Snare", F, 0, 12, 0.01f, 1, 4, "dB" },
    { "duckKick", "Duck Kick", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "duckRel", "Duck Release", F, 30, 800, 1, 0.5f, 150, "ms" },
    { "dynamite", "Dynamite", F, 0, 100, 0.1f, 1, 12, "%" },
    { "violence", "Violence", F, -100, 100, 0.1f, 1, 8, "%" },
    { "slam", "Slam", F, 0, 100, 0.1f, 1, 25, "%" },
    { "america", "America", F, 0, 12, 0.01f, 1, 5, "dB" },
    { "nasa", "Nasa", F, 0, 200, 0.1f, 1, 100, "%" },
    { "satSlot", "Link", F, 1, 8, 1, 1, 2, "" },
    { "output", "Level", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, nullptr },
    { "dynOn", "Kansas", B, 0, 1, 1, 1, 1, nullptr },
    { "gritOn", "Grit", B, 0, 1, 1, 1, 0, nullptr },
    { "glueOn", "Glue", B, 0, 1, 1, 1, 1, nullptr },
    { "duckOn", "Duck", B, 0, 1, 1, 1, 1, nullptr },
    { "transOn", "Hit", B, 0, 1, 1, 1, 1, nullptr },
    { "monoLowOn", "Mono Low", B, 0, 1, 1, 1, 1, nullptr },
    { "centerOn", "Center", B, 0, 1, 1, 1, 1, nullptr },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 1, nullptr },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, nullptr },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, nullptr },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, nullptr },
    { "rockiesOn", "Rockies", B, 0, 1, 1, 1, 1, nullptr },
    { "misOn", "Mississippi", B, 0, 1, 1, 1, 1, nullptr },
    { "ridgeOn", "Blue Ridge", B, 0, 1, 1, 1, 1, nullptr },
    { "harshOn", "Harsh", B, 0, 1, 1, 1, 1, nullptr },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, nullptr },
    { "role", "Mode", C, 0, 1, 1, 1, 0, nullptr },
};
} // namespace

TEST (OverheadParameters, LayoutIsTheTableInTheHostsOrder)
{
    OverheadProcessor p;
    ambrelo::test::expectParameterLayout (p, expected, { .versionHint = false, .symmetricSkew = false, .kind = false });
    // The cast gives null for a missing parameter or one of another type, and the assert then
    // stops the test before role is dereferenced.
    auto* role = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("role"));
    ASSERT_NE (role, nullptr);
    // The order carries meaning: a choice is held by its index, so 0, the default, is Overhead and
    // 1 is Room.
    EXPECT_EQ (role->choices, juce::StringArray ({ "Overhead", "Room" }));
}

// The designs follow the knobs: Bend moves both clank cuts by its semitones, and the cuts stay
// below 0.45 times the rate.
TEST (OverheadParameters, BendMovesTheValleyAndMississippiCuts)
{
    // An octave either way from 1300 and 2400 Hz: +12 st doubles them to 2600 and 4800, -12 st
    // halves them to 650 and 1200. At 22050 Hz the limit is 0.45 x 22050 = 9922.5 Hz, still above
    // both, so that row expects the same cuts as at 48000.
    struct { double sr; float bend; double valleyHz; double misHz; } cases[] = {
        { 48000, 12, 2600, 4800 }, { 48000, -12, 650, 1200 }, { 22050, 12, 2600, 4800 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bend);
        OverheadProcessor p;
        ambrelo::test::setPlain (p, { { "bend", c.bend }, { "valley", 6 }, { "mississippi", 12 } });
        p.prepareToPlay (c.sr, 512);
        const auto& valley = p.eqFilters[OverheadProcessor::valleyPeak];
        const auto& mis = p.eqFilters[OverheadProcessor::mississippiPeak];
        // A peak filter reaches its full gain only at its centre, so one reading there checks
        // frequency and depth together: a cut left at its unbent place would read shallower than 6
        // dB. The knobs are positive amounts of cut, hence the minus sign.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (valley.getMagnitudeForFrequency (c.valleyHz, c.sr)), -6.0, 0.05);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (mis.getMagnitudeForFrequency (c.misHz, c.sr)), -12.0, 0.05);
    }
}

TEST (OverheadParameters, EqAndDynSwitchesZeroTheLiftsAndDepths)
{
    OverheadProcessor p;
    p.prepareToPlay (48000, 512);
    // Both switches are on by default, so the blocks hold the knobs' defaults: 1.7 and 2.8 dB of
    // lift, 4 and 6 dB of depth.
    EXPECT_FLOAT_EQ (p.rockies.liftDb, 1.7f);
    EXPECT_FLOAT_EQ (p.rockies.depthDb, 4.0f);
    EXPECT_FLOAT_EQ (p.kansas.liftDb, 2.8f);
    EXPECT_FLOAT_EQ (p.kansas.depthDb, 6.0f);
    EXPECT_FLOAT_EQ (p.harsh.amountDb, 6.0f);
    EXPECT_FLOAT_EQ (p.wash.amountDb, 2.0f);

    // With only "eqOn" off the lifts go to exactly zero, while the Kansas depth, which belongs to
    // "dynOn", stays at 6.
    ambrelo::test::setPlain (p, "eqOn", 0);
    p.updateParameters();
    EXPECT_EQ (p.rockies.liftDb, 0.0f);
    EXPECT_EQ (p.kansas.liftDb, 0.0f);
    EXPECT_FLOAT_EQ (p.kansas.depthDb, 6.0f);

    // "eqOn" goes back on so that what follows is due to "dynOn" alone. The lift returns to 1.7
    // because the switch leaves the knob's own value in place.
    ambrelo::test::setPlain (p, { { "eqOn", 1 }, { "dynOn", 0 } });
    p.updateParameters();
    EXPECT_FLOAT_EQ (p.rockies.liftDb, 1.7f);
    EXPECT_EQ (p.rockies.depthDb, 0.0f);
    EXPECT_EQ (p.kansas.depthDb, 0.0f);
    EXPECT_EQ (p.harsh.amountDb, 0.0f);
    EXPECT_EQ (p.wash.amountDb, 0.0f);

    // "duckRel" at its lowest, 30 ms, is a 30 ms release.
    ambrelo::test::setPlain (p, "duckRel", 30);
    p.updateParameters();
    // The coefficient depends on the rate as well as the time, so the expected one uses the 48000
    // given to prepareToPlay above.
    EXPECT_FLOAT_EQ (p.snareDuck.gain.releaseCoef, ambrelo::EnvFollower::coefficient (30.0f, 48000.0));
}
