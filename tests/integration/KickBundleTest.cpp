// The built "Ambrelo Kick.vst3", loaded as a user's host loads it.
#include "FactoryInfo.h"
#include "PluginHost.h"
#include "Render.h"
#include "frame/PluginIdentity.h"
#include "support/Bundles.h"

#include <gtest/gtest.h>

using namespace ambrelo;
using ambrelo::test::loadKick;

namespace
{
juce::AudioBuffer<float> noise (int channels, int n)
{
    juce::AudioBuffer<float> b;
    std::string error;
    EXPECT_TRUE (host::makeSignal ("noise:-6", channels, n, 48000, b, error)) << error;
    // Different content per channel, so a channel swap shows.
    if (channels > 1)
        juce::FloatVectorOperations::multiply (b.getWritePointer (1), -0.5f, n);
    return b;
}
} // namespace

TEST (KickBundle, FactoryReportsTheKickIdentity)
{
    host::FactoryInfo info;
    std::string error;
    ASSERT_TRUE (host::readFactoryInfo (test::kickBundle, info, error)) << error;

    EXPECT_EQ (info.vendor, "Ambrelo");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    // Component and controller first, then the wrapper's own compatibility class.
    ASSERT_EQ (info.classes.size(), 3u);
    const auto component = identity::classIdNonCom (identity::ClassKind::component, "Ambr", "Akc1");
    const auto controller = identity::classIdNonCom (identity::ClassKind::controller, "Ambr", "Akc1");
    EXPECT_EQ (info.classes[0].cid, component);
    EXPECT_EQ (info.classes[1].cid, controller);
    EXPECT_EQ (info.classes[0].category, "Audio Module Class");
    EXPECT_EQ (info.classes[1].category, "Component Controller Class");

    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto& c = info.classes[i];
        EXPECT_EQ (c.name, "Ambrelo Kick");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.subCategories, "Fx|Drums");
        EXPECT_EQ (c.vendor, "Ambrelo");
        EXPECT_EQ (c.version, "1.4.9");
        EXPECT_EQ (c.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c.nameW, c.name);
        EXPECT_EQ (c.subCategoriesW, c.subCategories);
        EXPECT_EQ (c.vendorW, c.vendor);
        EXPECT_EQ (c.versionW, c.version);
        EXPECT_EQ (c.sdkVersionW, c.sdkVersion);
    }
}

TEST (KickBundle, ReportsItsLatencyAndParameters)
{
    struct { double sr; int block; int latency; } cases[] = {
        { 48000, 512, 1904 }, { 44100, 256, 1853 }, { 96000, 2048, 3552 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency);
        auto kick = loadKick (c.sr, c.block);
        ASSERT_NE (kick, nullptr);
        kick->prepareToPlay (c.sr, c.block);
        EXPECT_EQ (kick->getLatencySamples(), c.latency);
        EXPECT_EQ (kick->getName(), "Ambrelo Kick");
        kick->releaseResources();
    }

    auto kick = loadKick (48000, 512);
    ASSERT_NE (kick, nullptr);
    EXPECT_EQ (kick->getParameters().size(), 49);
    auto* gate = host::findParameter (*kick, "gateThr");
    ASSERT_NE (gate, nullptr);
    EXPECT_EQ (gate->getName (100), "Gate");
    EXPECT_EQ (gate->getLabel(), "dB alle huipun");
    EXPECT_EQ (host::findParameter (*kick, "Gate"), nullptr); // two parameters have that name
    EXPECT_EQ (host::findParameter (*kick, "noSuchId"), nullptr);
}

TEST (KickBundle, TwoInstancesInOneHost)
{
    auto a = loadKick (48000, 512);
    auto b = loadKick (48000, 512);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
}

TEST (KickBundle, BypassIsTheInputDelayedByTheLatencySampleForSample)
{
    struct { int ins, outs; const char* plan; } cases[] = {
        { 2, 2, "512" },
        { 1, 2, "512" },
        { 2, 2, "1:700" }, // host blocks that vary, and exceed the prepared size
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ins) + " in, plan " + c.plan);
        auto kick = loadKick (48000, 512, c.ins, c.outs);
        ASSERT_NE (kick, nullptr);
        auto* bypass = host::findParameter (*kick, "bypass");
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (1.0f);

        host::BlockPlan plan;
        ASSERT_TRUE (plan.parse (c.plan));
        plan.maxSize = std::max (plan.maxSize, 512);
        host::prepareChain ({ kick.get() }, 48000, plan);
        ASSERT_TRUE (plan.parse (c.plan));
        const int latency = kick->getLatencySamples();
        ASSERT_EQ (latency, 1904);

        const int n = 20000;
        const auto input = noise (c.ins, n);
        juce::AudioBuffer<float> output;
        const auto stats = host::render ({ kick.get() }, input, c.outs, plan, {}, output);
        EXPECT_EQ (stats.nonFinite, 0);

        for (int ch = 0; ch < c.outs; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const int src = i - latency;
                const float expected = src < 0 ? 0.0f : input.getSample (std::min (ch, c.ins - 1), src);
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}

TEST (KickBundle, BypassSwitchedDuringPlaybackKeepsTheTrackInTime)
{
    // Every bypassed stretch, from the block where bypass comes on, is the input exactly one
    // latency earlier: switching never shifts the track.
    auto kick = loadKick (48000, 256);
    ASSERT_NE (kick, nullptr);
    auto* bypass = host::findParameter (*kick, "bypass");
    ASSERT_NE (bypass, nullptr);

    host::BlockPlan plan;
    plan.parse ("256");
    host::prepareChain ({ kick.get() }, 48000, plan);
    const int n = 48000, stretch = 15 * 256;
    const auto input = noise (2, n);
    std::vector<host::ParameterEvent> events;
    for (int k = 1; k * stretch < n; ++k)
        events.push_back ({ k * stretch, bypass, (float) (k % 2) });
    juce::AudioBuffer<float> output;
    host::render ({ kick.get() }, input, 2, plan, events, output);

    const int latency = kick->getLatencySamples();
    int checked = 0;
    for (int i = latency; i < n; ++i)
        if ((i / stretch) % 2 == 1)
        {
            ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - latency)) << i;
            ASSERT_EQ (output.getSample (1, i), input.getSample (1, i - latency)) << i;
            ++checked;
        }
    EXPECT_GT (checked, n / 3);
}

TEST (KickBundle, WithEveryModuleOffAnImpulseComesOutExactlyOneLatencyLater)
{
    // Switches off and every always-running stage at rest: the chain is a plain delay.
    const std::pair<const char*, const char*> off[] = {
        { "eqOn", "0" }, { "gateOn", "0" }, { "dynOn", "0" }, { "transOn", "0" }, { "revOn", "0" },
        { "satOn", "0" }, { "syncOn", "0" }, { "limOn", "0" }, { "texOn", "0" }, { "clickOn", "0" },
        { "ameOn", "0" }, { "blast", "0" }, { "bleed", "0" }, { "slam", "0" }, { "thump", "0" },
    };
    struct { double sr; int block; int latency; } cases[] = {
        { 48000, 512, 1904 }, { 44100, 256, 1853 }, { 96000, 2048, 3552 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency);
        auto kick = loadKick (c.sr, c.block);
        ASSERT_NE (kick, nullptr);
        for (const auto& [id, value] : off)
        {
            auto* p = host::findParameter (*kick, id);
            float normalised = 0.0f;
            ASSERT_TRUE (p != nullptr && host::normalisedValueFor (*p, value, normalised)) << id;
            p->setValueNotifyingHost (normalised);
        }
        host::BlockPlan plan;
        plan.parse (std::to_string (c.block));
        host::prepareChain ({ kick.get() }, c.sr, plan);
        ASSERT_EQ (kick->getLatencySamples(), c.latency);

        juce::AudioBuffer<float> input (2, c.latency + 3 * c.block), output;
        input.clear();
        input.setSample (0, 0, 1.0f);
        input.setSample (1, 0, -0.5f);
        host::render ({ kick.get() }, input, 2, plan, {}, output);
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            ASSERT_EQ (output.getSample (0, i), i == c.latency ? 1.0f : 0.0f) << i;
            ASSERT_EQ (output.getSample (1, i), i == c.latency ? -0.5f : 0.0f) << i;
        }
    }
}
