#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <span>

namespace ambrelo::test
{
/** One row of a plug-in's parameter layout as users' projects store it. Each test writes its own
    table out by hand, so no expectation is taken from the code under test. */
struct ParamCase
{
    enum Kind { F, B, C };

    const char* id;
    const char* name;
    Kind kind;
    float start, end, step, skew, def;
    const char* label; // nullptr: the label is not compared
};

/** What a plug-in's layout test compares beyond ID, name, range, step, skew and default. */
struct LayoutChecks
{
    const juce::AudioProcessorValueTreeState* apvts = nullptr; // also the value a new instance reads
    bool versionHint = true;
    bool symmetricSkew = true;
    bool kind = true;
    float relativeDefaultTolerance = 0.0f; // on top of 1e-4, for defaults in the thousands
};

/** Walks the processor's parameters in the host's order against the table: every field that
    differs fails with the parameter's ID and the field's name. */
inline void expectParameterLayout (juce::AudioProcessor& processor, std::span<const ParamCase> table, const LayoutChecks& checks = {})
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) table.size()) << "number of parameters";

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& c = table[(size_t) i];
        SCOPED_TRACE (testing::Message() << "parameter " << i << " \"" << c.id << "\"");
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr) << "not a ranged parameter with an ID";
        EXPECT_EQ (ranged->getParameterID(), juce::String (c.id)) << "id";
        if (checks.versionHint)
        {
            EXPECT_EQ (ranged->getVersionHint(), 1) << "version hint";
        }
        EXPECT_EQ (params[i]->getName (100), juce::String (c.name)) << "name";

        const auto& r = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, c.start) << "start";
        EXPECT_FLOAT_EQ (r.end, c.end) << "end";
        EXPECT_FLOAT_EQ (r.interval, c.step) << "step";
        EXPECT_FLOAT_EQ (r.skew, c.skew) << "skew";
        if (checks.symmetricSkew)
        {
            EXPECT_FALSE (r.symmetricSkew) << "symmetric skew";
        }

        const float tolerance = 1e-4f + checks.relativeDefaultTolerance * std::abs (c.def);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), c.def, tolerance) << "default";
        if (checks.apvts != nullptr)
        {
            auto* raw = checks.apvts->getRawParameterValue (c.id);
            EXPECT_NE (raw, nullptr) << "value in the parameter tree";
            if (raw != nullptr)
            {
                EXPECT_NEAR (raw->load(), c.def, tolerance) << "value a new instance reads";
            }
        }
        if (c.label != nullptr)
        {
            EXPECT_EQ (params[i]->getLabel(), juce::String (c.label)) << "label";
        }

        if (checks.kind)
        {
            switch (c.kind)
            {
                case ParamCase::F: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (params[i]), nullptr) << "type: not a float"; break;
                case ParamCase::B: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[i]), nullptr) << "type: not a switch"; break;
                case ParamCase::C: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (params[i]), nullptr) << "type: not a choice"; break;
            }
        }
    }
}
} // namespace ambrelo::test
