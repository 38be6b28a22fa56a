#include "OverheadSetup.h"

#include <gtest/gtest.h>

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// The host's order: 35 floats, 17 switches (range 0 .. 1, step 1), then the role.
constexpr Expected expected[] = {
    { "input", "Input", -24, 12, 0.01f, 1, 0, "dB" },
    { "west", "West Coast", 20, 500, 0.1f, 0.5f, 35, "Hz" },
    { "east", "East Coast", 6000, 20000, 1, 0.6f, 17000, "Hz" },
    { "steep", "Steep", 0, 100, 0.1f, 1, 0, "%" },
    { "rockies", "Rockies", 0, 6, 0.01f, 1, 1.7f, "dB" },
    { "rockiesComp", "Rockies Comp", 0, 12, 0.01f, 1, 4, "dB" },
    { "kansas", "Kansas", 0, 12, 0.01f, 1, 6, "dB" },
    { "kansasLift", "Kansas Lift", 0, 6, 0.01f, 1, 2.8f, "dB" },
    { "kansasFreq", "Kansas Freq", 300, 1200, 1, 0.6f, 600, "Hz" },
    { "compAtk", "Comp Attack", 0.5f, 30, 0.01f, 0.5f, 3, "ms" },
    { "compRel", "Comp Release", 20, 500, 0.1f, 0.6f, 120, "ms" },
    { "compRatio", "Comp Ratio", 1.5f, 10, 0.01f, 1, 4, ":1" },
    { "mississippi", "Mississippi", 0, 14, 0.01f, 1, 8.3f, "dB" },
    { "valley", "Valley", 0, 6, 0.01f, 1, 2.9f, "dB" },
    { "bend", "Bend", -12, 12, 0.1f, 1, 0, "st" },
    { "blueRidge", "Blue Ridge", 0, 8, 0.01f, 1, 4.2f, "dB" },
    { "air", "Air", 0, 10, 0.01f, 1, 2.5f, "dB" },
    { "harsh", "Harsh", 0, 12, 0.01f, 1, 6, "dB" },
    { "wash", "Wash", 0, 8, 0.01f, 1, 2, "dB" },
    { "drive", "Drive", 0, 100, 0.1f, 1, 15, "%" },
    { "glue", "Glue", 0, 12, 0.01f, 1, 4, "dB" },
    { "glueAtk", "Glue Attack", 0.1f, 30, 0.01f, 0.4f, 10, "ms" },
    { "glueRel", "Glue Release", 50, 1000, 1, 0.5f, 150, "ms" },
    { "duckSnare", "Duck Snare", 0, 12, 0.01f, 1, 4, "dB" },
    { "duckKick", "Duck Kick", 0, 12, 0.01f, 1, 3, "dB" },
    { "duckRel", "Duck Release", 30, 800, 1, 0.5f, 150, "ms" },
    { "dynamite", "Dynamite", 0, 100, 0.1f, 1, 12, "%" },
    { "violence", "Violence", -100, 100, 0.1f, 1, 8, "%" },
    { "slam", "Slam", 0, 100, 0.1f, 1, 25, "%" },
    { "america", "America", 0, 12, 0.01f, 1, 5, "dB" },
    { "nasa", "Nasa", 0, 200, 0.1f, 1, 100, "%" },
    { "satSlot", "Link", 1, 8, 1, 1, 2, "" },
    { "output", "Level", -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", 0, 100, 0.1f, 1, 100, "%" },
    { "eqOn", "EQ", 0, 1, 1, 1, 1, "" },
    { "dynOn", "Kansas", 0, 1, 1, 1, 1, "" },
    { "gritOn", "Grit", 0, 1, 1, 1, 0, "" },
    { "glueOn", "Glue", 0, 1, 1, 1, 1, "" },
    { "duckOn", "Duck", 0, 1, 1, 1, 1, "" },
    { "transOn", "Hit", 0, 1, 1, 1, 1, "" },
    { "monoLowOn", "Mono Low", 0, 1, 1, 1, 1, "" },
    { "centerOn", "Center", 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", 0, 1, 1, 1, 1, "" },
    { "syncOn", "Sync", 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", 0, 1, 1, 1, 0, "" },
    { "rockiesOn", "Rockies", 0, 1, 1, 1, 1, "" },
    { "misOn", "Mississippi", 0, 1, 1, 1, 1, "" },
    { "ridgeOn", "Blue Ridge", 0, 1, 1, 1, 1, "" },
    { "harshOn", "Harsh", 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", 0, 1, 1, 1, 1, "" },
    { "role", "Mode", 0, 1, 1, 1, 0, "" },
};
} // namespace

TEST (OverheadParameters, LayoutIsTheTableInTheHostsOrder)
{
    OverheadProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expected));
    for (int k = 0; k < params.size(); ++k)
    {
        const auto& e = expected[k];
        SCOPED_TRACE (e.id);
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (params[k]);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getParameterID(), e.id);
        EXPECT_EQ (r->getName (64), e.name);
        const auto& range = r->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_NEAR (r->convertFrom0to1 (r->getDefaultValue()), e.defaultValue, 1e-4f);
        if (k < 35)
        {
            EXPECT_EQ (r->getLabel(), e.label);
        }
    }
    auto* role = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("role"));
    ASSERT_NE (role, nullptr);
    EXPECT_EQ (role->choices, juce::StringArray ({ "Overhead", "Room" }));
}

// The designs follow the knobs: Bend moves both clank cuts by its semitones, and the cuts stay
// below 0.45 times the rate.
TEST (OverheadParameters, BendMovesTheValleyAndMississippiCuts)
{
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
        EXPECT_NEAR (juce::Decibels::gainToDecibels (valley.getMagnitudeForFrequency (c.valleyHz, c.sr)), -6.0, 0.05);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (mis.getMagnitudeForFrequency (c.misHz, c.sr)), -12.0, 0.05);
    }
}

TEST (OverheadParameters, EqAndDynSwitchesZeroTheLiftsAndDepths)
{
    OverheadProcessor p;
    p.prepareToPlay (48000, 512);
    EXPECT_FLOAT_EQ (p.rockies.liftDb, 1.7f);
    EXPECT_FLOAT_EQ (p.rockies.depthDb, 4.0f);
    EXPECT_FLOAT_EQ (p.kansas.liftDb, 2.8f);
    EXPECT_FLOAT_EQ (p.kansas.depthDb, 6.0f);
    EXPECT_FLOAT_EQ (p.harsh.amountDb, 6.0f);
    EXPECT_FLOAT_EQ (p.wash.amountDb, 2.0f);

    ambrelo::test::setPlain (p, "eqOn", 0);
    p.updateParameters();
    EXPECT_EQ (p.rockies.liftDb, 0.0f);
    EXPECT_EQ (p.kansas.liftDb, 0.0f);
    EXPECT_FLOAT_EQ (p.kansas.depthDb, 6.0f);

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
    EXPECT_FLOAT_EQ (p.snareDuck.gain.releaseCoef, ambrelo::EnvFollower::coefficient (30.0f, 48000.0));
}
