#include "BottomProcessor.h"

#include <gtest/gtest.h>

namespace
{
enum Kind { F, B, C };

struct ParamCase
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, step, skew, def;
    const char* label;
};

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
const ParamCase bottomParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "cut", "Cut", F, 60, 600, 1, 0.5f, 140, "Hz" },
    { "eq500", "500", F, -12, 9, 0.01f, 1, -2, "dB" },
    { "eq1k", "1K", F, -6, 12, 0.01f, 1, 2, "dB" },
    { "eq2k", "2K", F, -6, 12, 0.01f, 1, 2, "dB" },
    { "eq4k", "4K", F, -6, 12, 0.01f, 1, 3, "dB" },
    { "air", "Air", F, 0, 18, 0.01f, 1, 3, "dB" },
    { "sizzle", "Sizzle", F, 0, 100, 0.1f, 1, 15, "%" },
    { "overhead", "Overhead", F, 0, 100, 0.1f, 1, 30, "%" },
    { "tube", "Tube", F, 0, 100, 0.1f, 1, 20, "%" },
    { "gateThr", "Gate", F, 0, 40, 0.1f, 1, 14, "dB alle huipun" },
    { "gateTail", "Tail", F, 20, 600, 1, 0.6f, 140, "ms" },
    { "gateRange", "Range", F, 0, 40, 0.1f, 1, 18, "dB" },
    { "gateRatio", "Ratio", F, 1.5f, 10, 0.01f, 1, 4, ":1" },
    { "gateHold", "Hold", F, 5, 200, 1, 1, 40, "ms" },
    { "honkFreq", "Place", F, 500, 1500, 1, 0.6f, 850, "Hz" },
    { "honkCut", "Honk", F, 0, 18, 0.01f, 1, 3, "dB" },
    { "honkWidth", "Width", F, 0.7f, 6, 0.01f, 1, 2.4f, "Q" },
    { "glue", "Glue", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "glueAtk", "Attack", F, 1, 60, 0.01f, 0.5f, 1, "ms" },
    { "glueRel", "Release", F, 20, 500, 0.1f, 0.6f, 300, "ms" },
    { "snap", "Snap", F, 0, 100, 0.1f, 1, 40, "%" },
    { "rattle", "Rattle", F, -100, 100, 0.1f, 1, 0, "%" },
    { "output", "Level", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satSlot", "Link", F, 1, 8, 1, 1, 1, "" },
    { "satAmount", "Satellite", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satListen", "Listen", C, 0, 2, 1, 1, 0, "" },
    { "polarity", "Polarity", B, 0, 1, 1, 1, 1, "" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "tubeOn", "Tube", B, 0, 1, 1, 1, 1, "" },
    { "gateOn", "Gate", B, 0, 1, 1, 1, 1, "" },
    { "dynOn", "Comp", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Snap", B, 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 0, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "ohOn", "Overhead", B, 0, 1, 1, 1, 1, "" },
    { "airOn", "Air", B, 0, 1, 1, 1, 1, "" },
    { "honkOn", "Honk", B, 0, 1, 1, 1, 1, "" },
};
} // namespace

TEST (BottomParameters, LayoutMatchesTheTableInOrder)
{
    BottomProcessor bottom;
    const auto& params = bottom.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (bottomParams));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& c = bottomParams[i];
        SCOPED_TRACE (c.id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), c.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (params[i]->getName (100), c.name);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& r = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, c.start);
        EXPECT_FLOAT_EQ (r.end, c.end);
        EXPECT_FLOAT_EQ (r.interval, c.step);
        EXPECT_FLOAT_EQ (r.skew, c.skew);
        EXPECT_FALSE (r.symmetricSkew);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), c.def, 1e-4f);
        EXPECT_NEAR (bottom.apvts.getRawParameterValue (c.id)->load(), c.def, 1e-4f); // what a new instance reads
        EXPECT_EQ (params[i]->getLabel(), c.label);

        switch (c.kind)
        {
            case F: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (params[i]), nullptr); break;
            case B: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[i]), nullptr); break;
            case C: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (params[i]), nullptr); break;
        }
    }
    auto* listen = dynamic_cast<juce::AudioParameterChoice*> (bottom.apvts.getParameter ("satListen"));
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->choices, (juce::StringArray { "Off", "Sat", "Bleed" }));
}

TEST (BottomParameters, LowestRatioAndWidthCannotBeUndercut)
{
    BottomProcessor bottom;
    for (const auto& [id, lowest] : { std::pair { "gateRatio", 1.5f }, std::pair { "honkWidth", 0.7f } })
    {
        auto* p = bottom.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (0.1f));
        EXPECT_FLOAT_EQ (bottom.apvts.getRawParameterValue (id)->load(), lowest) << id;
    }
}
