/*
 * Checks how a table of parameter rows turns into a plug-in's parameters. TableFrame supplies a
 * four-row table; the tests compare the JUCE parameters built from it with the expected ranges and
 * defaults, then check that the handles in params point at the live values the parameter tree
 * updates. The last test feeds faulty tables to isValidTable, which also has to work at compile
 * time.
 */
#include "frame/TableFrame.h"

#include <gtest/gtest.h>

using ambrelo::test::TableFrame;

TEST (ParameterTable, LayoutFollowsTheRowsInOrder)
{
    TableFrame frame;
    const auto& params = frame.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes expected by the number of
    // parameters.
    ASSERT_EQ (params.size(), 4);

    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, step, skew, def;
        const char* label;
    };
    // Values are in plain units. A choice appears as a range from 0 to its last index in steps of
    // 1, a switch as 0 to 1.
    const Expected expected[] = {
        { "attack", "Attack", 0.5f, 30.0f, 0.1f, 0.5f, 7.0f, "ms" },
        { "mode", "Mode", 0.0f, 2.0f, 1.0f, 1.0f, 2.0f, "" },
        { "compOn", "Squash", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "" },
        { "level", "Level", -24.0f, 12.0f, 0.01f, 1.0f, -3.89f, "dB" },
    };
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        const auto& r = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, e.start);
        EXPECT_FLOAT_EQ (r.end, e.end);
        EXPECT_FLOAT_EQ (r.interval, e.step);
        EXPECT_FLOAT_EQ (r.skew, e.skew);
        EXPECT_FALSE (r.symmetricSkew);
        // getDefaultValue is normalised, so it is converted back before comparing, with a
        // tolerance for rounding. For attack, 7 ms is stored as about 0.469.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.def, 1e-5f);
        EXPECT_NEAR (frame.apvts.getRawParameterValue (e.id)->load(), e.def, 1e-5f);
    }
    // The loop sees only the common ranged base class; these casts pin down the concrete type of
    // each parameter.
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (params[0]), nullptr);
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (params[1]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Soft", "Hard", "Brit" }));
    EXPECT_EQ (mode->getIndex(), 2);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[2]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (params[3]), nullptr);
    // The skew is JUCE's: the middle of the travel lies at start + span · 0.5^(1/skew).
    EXPECT_NEAR (params[0]->getValue(), std::pow ((7.0f - 0.5f) / 29.5f, 0.5f), 1e-5f);
}

TEST (ParameterTable, EachHandleIsTheRawValueOfItsRow)
{
    TableFrame frame;
    // Compares addresses, not values: a handle to another row holding the same number would still
    // fail.
    EXPECT_EQ (frame.params.attack, frame.apvts.getRawParameterValue ("attack"));
    EXPECT_EQ (frame.params.mode, frame.apvts.getRawParameterValue ("mode"));
    EXPECT_EQ (frame.params.compOn, frame.apvts.getRawParameterValue ("compOn"));
    EXPECT_EQ (frame.params.level, frame.apvts.getRawParameterValue ("level"));

    auto* level = frame.apvts.getParameter ("level");
    // The setter takes 0 to 1, so 6.5 dB goes in as 30.5 / 36, about 0.847, while the handle reads
    // plain dB.
    level->setValueNotifyingHost (level->convertTo0to1 (6.5f));
    EXPECT_FLOAT_EQ (frame.params.level->load(), 6.5f);
    // Normalised 0 is the first choice; the default is index 2, so the change is visible.
    frame.apvts.getParameter ("mode")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (frame.params.mode->load(), 0.0f);
}

TEST (ParameterTable, BrokenTablesAreCaught)
{
    using namespace ambrelo;
    // Static storage is needed because the constexpr rows below refer to this array.
    static constexpr const char* two[] = { "A", "B" };
    struct Case
    {
        const char* what;
        // The first row is sound in each case, so a rejection comes from the second row or from
        // the ID they share.
        ParamSpec rows[2];
    };
    // The rows can be built even when faulty; only isValidTable turns them down. With two names
    // the valid choice defaults are 0 and 1, hence 2 and -1 as the nearest misses.
    static constexpr Case broken[] = {
        { "an ID twice", { boolParam ("a", "A", true), floatParam ("a", "A", 0, 1, 0.1f, 1, 0, "") } },
        { "an empty ID", { boolParam ("a", "A", true), boolParam ("", "B", true) } },
        { "a default below the range", { boolParam ("a", "A", true), floatParam ("b", "B", 0, 1, 0.1f, 1, -0.5f, "") } },
        { "a default above the range", { boolParam ("a", "A", true), floatParam ("b", "B", 0, 1, 0.1f, 1, 1.5f, "") } },
        { "a falling range", { boolParam ("a", "A", true), floatParam ("b", "B", 1, 0, 0.1f, 1, 0.5f, "") } },
        { "no step", { boolParam ("a", "A", true), floatParam ("b", "B", 0, 1, 0, 1, 0.5f, "") } },
        { "no skew", { boolParam ("a", "A", true), floatParam ("b", "B", 0, 1, 0.1f, 0, 0.5f, "") } },
        { "a choice default past the names", { boolParam ("a", "A", true), choiceParam ("b", "B", two, 2) } },
        { "a choice default below the names", { boolParam ("a", "A", true), choiceParam ("b", "B", two, -1) } },
        { "a choice with no names", { boolParam ("a", "A", true), choiceParam ("b", "B", {}, 0) } },
        { "a choice of one name", { boolParam ("a", "A", true), choiceParam ("b", "B", std::span (two, 1), 0) } },
    };
    for (const auto& c : broken)
        EXPECT_FALSE (isValidTable (c.rows)) << c.what;

    // Guards against a check that refuses everything. Both the choice and the float default sit on
    // their upper limit, so the limits themselves must be accepted.
    static constexpr ParamSpec good[] = { boolParam ("a", "A", true), choiceParam ("b", "B", two, 1),
                                          floatParam ("c", "C", -1, 1, 0.01f, 0.3f, 1, "dB") };
    static_assert (isValidTable (good));
    EXPECT_TRUE (isValidTable (good));
}
