// The built "Ambrelo Kick.vst3", loaded as a user's host loads it.
#include "FactoryInfo.h"
#include "PluginHost.h"
#include "Render.h"
#include "frame/PluginIdentity.h"
#include "support/Bundles.h"

#include <gtest/gtest.h>

using namespace ambrelo;
using ambrelo::test::loadKick;


TEST (KickBundle, ReportsItsLatencyAndParameters)
{
    // The latency depends on both rate and block size, and the block counts in full: at 96 kHz,
    // 3552 is 2048 for the block plus 1504 samples for the rest.
    struct { double sr; int block; int latency; } cases[] = {
        { 48000, 512, 1904 }, { 44100, 256, 1853 }, { 96000, 2048, 3552 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency);
        auto kick = loadKick (c.sr, c.block);
        ASSERT_NE (kick, nullptr);
        // Prepared with the same rate and block it was loaded with, before the latency is read.
        kick->prepareToPlay (c.sr, c.block);
        EXPECT_EQ (kick->getLatencySamples(), c.latency);
        EXPECT_EQ (kick->getName(), "Ambrelo Kick");
        kick->releaseResources();
    }

    auto kick = loadKick (48000, 512);
    ASSERT_NE (kick, nullptr);
    EXPECT_EQ (kick->getParameters().size(), 49);
    // Looked up by ID; the display name and unit are checked separately below, the unit being the
    // Finnish text a user sees.
    auto* gate = host::findParameter (*kick, "gateThr");
    ASSERT_NE (gate, nullptr);
    EXPECT_EQ (gate->getName (100), "Gate");
    EXPECT_EQ (gate->getLabel(), "dB alle huipun");
    EXPECT_EQ (host::findParameter (*kick, "Gate"), nullptr); // two parameters have that name
    EXPECT_EQ (host::findParameter (*kick, "noSuchId"), nullptr);
}

// The first instance is still alive while the second loads, so the library has to support both at
// once.
TEST (KickBundle, TwoInstancesInOneHost)
{
    auto a = loadKick (48000, 512);
    auto b = loadKick (48000, 512);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
}

