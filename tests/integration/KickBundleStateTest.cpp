// States loaded into the built "Ambrelo Kick.vst3" as a host restores a project.
#include "KickParameters.h"
#include "PluginHost.h"
#include "support/Bundles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace ambrelo;
using ambrelo::test::loadKick;

namespace
{
/** A Kick state as a host keeps it for the bundle: the component's stream, wrapped the way JUCE's
    host stores a VST3 plug-in's state. */
juce::MemoryBlock hostStateOf (const juce::String& paramsXml)
{
    juce::MemoryBlock kickBlob;
    auto xml = juce::parseXML (paramsXml);
    EXPECT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, kickBlob);

    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (kickBlob.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (wrapper, blob);
    return blob;
}

/** The values the plug-in itself saves, by ID (NaN for an entry without a value). */
std::map<juce::String, double> savedValues (juce::AudioPluginInstance& kick)
{
    juce::MemoryBlock blob;
    kick.getStateInformation (blob);
    std::map<juce::String, double> values;
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr)
    {
        ADD_FAILURE() << "no component state";
        return values;
    }
    juce::MemoryBlock component;
    EXPECT_TRUE (component.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText()));
    const auto params = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (params == nullptr)
    {
        ADD_FAILURE() << "the component state is no Kick state";
        return values;
    }
    for (const auto* p : params->getChildWithTagNameIterator ("PARAM"))
        values[p->getStringAttribute ("id")] = p->hasAttribute ("value") ? p->getDoubleAttribute ("value") : std::nan ("");
    return values;
}

/** Every parameter to the end of its range farther from its default, as the host's automation does. */
void moveEveryParameter (juce::AudioPluginInstance& kick)
{
    for (auto* p : kick.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}
} // namespace

// Whatever the user did in an instance before, a project loads into it as into a new one: every
// parameter the state has no usable value for takes its default, every value a migration sets stays.
TEST (KickBundleState, AStateLoadsAlikeIntoANewInstanceAndIntoOneWhoseParametersWereMoved)
{
    const double click80 = 40.0 + 60.0 * std::log (2.0) / std::log (9.166667); // about 58.8
    struct Case
    {
        const char* what;
        const char* root;
        std::initializer_list<std::pair<const char*, const char*>> params;
        std::initializer_list<std::pair<const char*, double>> expected; // the rest at their defaults
    };
    const Case cases[] = {
        { "one parameter", "versio=\"4\"", { { "tune", "77.7" } }, { { "tune", 77.7 } } },
        { "no parameter at all", "versio=\"4\"", {}, {} },
        { "values that are no number", "versio=\"4\"", { { "tune", "nan" }, { "thump", "inf" }, { "output", "-inf" }, { "click", "55" } },
          { { "click", 55.0 } } },
        { "version 1", "versio=\"1\"", { { "click", "80" }, { "revVolume", "40" } }, { { "click", click80 }, { "revVolume", 100.0 } } },
        { "no version is version 1", "", { { "click", "80" }, { "revVolume", "10" } }, { { "click", click80 }, { "revVolume", 50.0 } } },
        { "version 3 remaps click only", "versio=\"3\"", { { "click", "80" }, { "revVolume", "40" } }, { { "click", click80 }, { "revVolume", 40.0 } } },
        { "click up to 40 stays", "versio=\"2\"", { { "click", "40" }, { "revVolume", "40" } }, { { "click", 40.0 }, { "revVolume", 40.0 } } },
        { "click beyond the old range clamps", "versio=\"3\"", { { "click", "400" } }, { { "click", 100.0 } } },
        { "version 4 loads unchanged", "versio=\"4\"", { { "click", "80" }, { "revVolume", "40" }, { "gateOn", "1" }, { "gateRange", "0" } },
          { { "click", 80.0 }, { "revVolume", 40.0 }, { "gateOn", 1.0 }, { "gateRange", 0.0 } } },
        { "a gate on with no range loads off at 15 dB", "versio=\"3\"", { { "gateOn", "1" }, { "gateRange", "0" } }, { { "gateOn", 0.0 }, { "gateRange", 15.0 } } },
        { "a gate on with a range stays", "versio=\"3\"", { { "gateOn", "1" }, { "gateRange", "6" } }, { { "gateOn", 1.0 }, { "gateRange", 6.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String xml = "<PARAMS " + juce::String (c.root) + ">";
        for (const auto& [id, value] : c.params)
            xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
        const auto state = hostStateOf (xml + "</PARAMS>");

        auto fresh = loadKick (48000, 512);
        auto moved = loadKick (48000, 512);
        ASSERT_NE (fresh, nullptr);
        ASSERT_NE (moved, nullptr);
        moveEveryParameter (*moved);
        {
            // The plug-in holds the moved values, not just the host's view of them.
            auto before = savedValues (*moved);
            ASSERT_EQ (before.size(), std::size (KickParams::table));
            for (const auto& row : KickParams::table)
                ASSERT_GT (std::abs (before[row.id] - row.defaultValue), 0.5) << row.id;
        }

        fresh->setStateInformation (state.getData(), (int) state.getSize());
        moved->setStateInformation (state.getData(), (int) state.getSize());

        std::map<juce::String, double> expected;
        for (const auto& row : KickParams::table)
            expected[row.id] = row.defaultValue;
        for (const auto& [id, value] : c.expected)
            expected[id] = value;

        auto freshValues = savedValues (*fresh);
        auto movedValues = savedValues (*moved);
        const auto& hostParams = fresh->getParameters();
        ASSERT_EQ (hostParams.size(), (int) std::size (KickParams::table));
        for (size_t i = 0; i < std::size (KickParams::table); ++i)
        {
            const auto& row = KickParams::table[i];
            SCOPED_TRACE (row.id);
            const double span = row.end - row.start;
            ASSERT_EQ (freshValues.count (row.id), 1u);
            EXPECT_NEAR (freshValues[row.id], expected[row.id], 0.06) << "and saved again with its value";
            EXPECT_NEAR (movedValues[row.id], freshValues[row.id], 1e-6 * span);

            // ... and the host shows the same: its parameters in the table's order, at the same values.
            auto* hostFresh = dynamic_cast<juce::HostedAudioProcessorParameter*> (hostParams[(int) i]);
            auto* hostMoved = dynamic_cast<juce::HostedAudioProcessorParameter*> (moved->getParameters()[(int) i]);
            ASSERT_NE (hostFresh, nullptr);
            ASSERT_NE (hostMoved, nullptr);
            EXPECT_EQ (hostFresh->getParameterID(), host::vst3IdFor (row.id));
            EXPECT_NEAR (hostFresh->getValue(), rangeOf (row).convertTo0to1 ((float) freshValues[row.id]), 1e-5);
            EXPECT_NEAR (hostMoved->getValue(), hostFresh->getValue(), 1e-6);
        }
    }
}
