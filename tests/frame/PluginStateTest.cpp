#include "frame/TableFrame.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::TableFrame;

namespace
{
/** Every parameter to the end of its range farther from its default. */
void moveEveryParameter (juce::AudioProcessor& p)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (param->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}

/** The values the chain reads, in table order. */
std::vector<float> valuesOf (TableFrame& f)
{
    std::vector<float> v;
    for (const auto& row : f.params.table)
        v.push_back (f.apvts.getRawParameterValue (row.id)->load());
    return v;
}

/** The host's normalised values, in table order. */
std::vector<float> hostValuesOf (TableFrame& f)
{
    std::vector<float> v;
    for (auto* p : f.getParameters())
        v.push_back (p->getValue());
    return v;
}
} // namespace

// The state replaces what an instance had, whatever the user did there before loading it.
TEST (PluginState, ParametersAStateHasNoValueForLoadTheirDefaultsInAnyInstance)
{
    struct Case
    {
        const char* what;
        const char* xml;
        std::vector<float> expected; // attack, mode, compOn, level
    };
    const Case cases[] = {
        { "one parameter", R"(<PARAMS versio="4"><PARAM id="level" value="2.5"/></PARAMS>)", { 7.0f, 2.0f, 0.0f, 2.5f } },
        { "none at all", R"(<PARAMS versio="4"/>)", { 7.0f, 2.0f, 0.0f, -3.89f } },
        { "values that are no number", R"(<PARAMS versio="4"><PARAM id="attack" value="nan"/><PARAM id="level" value="-inf"/>)"
                                       R"(<PARAM id="compOn" value="1"/></PARAMS>)",
          { 7.0f, 2.0f, 1.0f, -3.89f } },
        { "an entry without a value", R"(<PARAMS versio="4"><PARAM id="attack"/><PARAM id="mode" value="0"/></PARAMS>)",
          { 7.0f, 0.0f, 0.0f, -3.89f } },
        { "what a migration sets stays", R"(<PARAMS versio="3"><PARAM id="attack" value="20"/></PARAMS>)", { 20.0f, 1.0f, 0.0f, -3.89f } },
        { "a migration leaves a stored value", R"(<PARAMS versio="3"><PARAM id="mode" value="0"/></PARAMS>)", { 7.0f, 0.0f, 0.0f, -3.89f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blob = blobOf (c.xml);
        TableFrame fresh, moved;
        moveEveryParameter (moved);
        const auto before = hostValuesOf (moved);
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_GT (std::abs (before[i] - hostValuesOf (fresh)[i]), 0.3f) << fresh.params.table[i].id;

        for (auto* f : { &fresh, &moved })
            f->setStateInformation (blob.getData(), (int) blob.getSize());
        // Equal up to the rounding of the value tree's round trip, which JUCE skips when a value is
        // already (nearly) there.
        const auto loaded = valuesOf (fresh), hostLoaded = hostValuesOf (fresh);
        const auto movedLoaded = valuesOf (moved), movedHostLoaded = hostValuesOf (moved);
        for (size_t i = 0; i < loaded.size(); ++i)
        {
            SCOPED_TRACE (fresh.params.table[i].id);
            EXPECT_NEAR (movedHostLoaded[i], hostLoaded[i], 1e-6f);
            EXPECT_NEAR (movedLoaded[i], loaded[i], 1e-5f);
            EXPECT_NEAR (loaded[i], c.expected[i], 1e-5f);
        }

        // Saved again, the state holds every value, not just the ones the loaded state had.
        juce::MemoryBlock saved;
        fresh.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), (int) std::size (fresh.params.table));
        for (size_t i = 0; i < loaded.size(); ++i)
        {
            const auto* entry = xml->getChildByAttribute ("id", fresh.params.table[i].id);
            ASSERT_NE (entry, nullptr) << fresh.params.table[i].id;
            ASSERT_TRUE (entry->hasAttribute ("value")) << fresh.params.table[i].id;
            EXPECT_NEAR (entry->getDoubleAttribute ("value"), c.expected[i], 1e-5) << fresh.params.table[i].id;
        }
    }
}

TEST (PluginState, NumbersWithExponentsBeyondAnyDoubleLoadAsDefaults)
{
    struct Case
    {
        const char* text;
        bool readable;
    };
    for (const auto& c : { Case { "0.5", true }, Case { "-3", true }, Case { "1.0e-5", true }, Case { "2E+308", true },
                           Case { "1e000000000000000005", true }, Case { "abc", true }, Case { "e99999999999", true },
                           Case { "9.0e999942779541", false }, Case { " -.5e-12345678901", false }, Case { "+7E1000000000", false } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (ambrelo::state::isReadableNumberText (c.text), c.readable);
    }

    // In a state: the parameter loads its default, another property is dropped, the rest loads.
    auto tree = juce::ValueTree::fromXml (
        "<PARAMS versio=\"4\" uiSkaala=\"1e99999999999\" uiNakyma=\"0\"><PARAM id=\"a\" value=\"9.0e999942779541\"/>"
        "<PARAM id=\"b\" value=\"0.25\"/></PARAMS>");
    ASSERT_TRUE (tree.isValid());
    ambrelo::state::dropUnreadableNumbers (tree);
    EXPECT_FALSE (tree.hasProperty ("uiSkaala"));
    EXPECT_EQ ((int) tree.getProperty ("uiNakyma"), 0);
    EXPECT_FALSE (ambrelo::state::findParam (tree, "a").isValid());
    EXPECT_DOUBLE_EQ ((double) ambrelo::state::findParam (tree, "b").getProperty ("value"), 0.25);
}
