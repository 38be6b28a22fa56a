// A bus in the kit, as a host's group track: it hears the sum of its channels' outputs of the same
// block, each delayed so that the channels line up whatever their latencies.
#include "Kit.h"
#include "support/Plugins.h"

#include <gtest/gtest.h>

using namespace ambrelo;

#ifdef AMBRELO_BUNDLE_DRUMBUS

TEST (KitBus, TheBusHearsItsChannelsSummedAndLinedUpInTheSameBlock)
{
    // Two channels of different latencies (the Kick and a Drum Bus used as a channel), each with
    // every module off, an impulse on each track at the same moment; the group a Drum Bus with
    // every module off, which passes its input delayed by its latency. Blocks of 300 samples:
    // the channels' outputs of a block reach the bus in that block, never one block late.
    constexpr double rate = 48000.0;
    constexpr int block = 300, length = 9000, at = 1000;
    const auto* kickKind = &test::pluginsUnderTest()[0];
    const test::PluginUnderTest* busKind = nullptr;
    for (const auto& p : test::pluginsUnderTest())
        if (p.key == std::string ("drumbus"))
            busKind = &p;
    ASSERT_NE (busKind, nullptr);

    for (const bool ownThreads : { true, false })
    {
        SCOPED_TRACE (ownThreads ? "own threads" : "one thread");
        host::KitInstance kick, channel, group;
        std::pair<host::KitInstance*, const test::PluginUnderTest*> all[] = { { &kick, kickKind }, { &channel, busKind }, { &group, busKind } };
        for (auto [k, kind] : all)
        {
            k->plugin = test::loadBundle (kind->bundle, rate, block);
            ASSERT_NE (k->plugin, nullptr);
            for (const auto& [id, value] : kind->modulesOff)
            {
                auto* param = host::findParameter (*k->plugin, id);
                float v = 0.0f;
                ASSERT_TRUE (param != nullptr && host::normalisedValueFor (*param, value, v)) << id;
                param->setValueNotifyingHost (v);
            }
        }
        kick.name = "kick";
        channel.name = "channel";
        group.name = "group";
        for (auto [k, level] : { std::pair { &kick, 0.5f }, std::pair { &channel, -0.25f } })
        {
            k->track.setSize (2, length);
            k->track.clear();
            k->track.setSample (0, at, level);
            k->track.setSample (1, at, 0.5f * level);
        }
        group.sources = { &kick, &channel };
        host::KitSettings settings;
        settings.blockSize = block;
        settings.ownThreads = ownThreads;
        host::KitRunner runner ({ &group, &kick, &channel }, settings); // the bus first: the kit still plays it last
        runner.prepare();
        runner.play (0, length);

        ASSERT_GT (kick.latency, channel.latency);
        const int kickDelay = 0, channelDelay = kick.latency - channel.latency;
        double peak = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = group.latency; i < length; ++i)
            {
                const int j = i - group.latency;
                const float expected = (j - kickDelay >= 0 ? kick.output.getSample (c, j - kickDelay) : 0.0f)
                                     + (j - channelDelay >= 0 ? channel.output.getSample (c, j - channelDelay) : 0.0f);
                ASSERT_NEAR (group.output.getSample (c, i), expected, 1.0e-5f) << "channel " << c << " sample " << i;
                peak = std::max (peak, (double) std::abs (expected));
            }
        // Both impulses came through, at one moment: the sum of their levels.
        EXPECT_GT (peak, 0.2);
        EXPECT_NEAR (std::abs (group.output.getSample (0, at + kick.latency + group.latency)), peak, 1.0e-5);
        EXPECT_EQ (group.stats.nonFinite, 0);
    }
}

#endif
