// The Snare as the hub of the family: it claims stream record 0 while "Sync" is on and publishes
// the reference there; a second Snare follows the first; the record is given back when sync goes
// off or the instance goes, and taken over once its owner has been silent for 10 s.
#include "AmbreloSnareProcessor.h"
#include "KickProcessor.h"
#include "bus/HitTrain.h"
#include "bus/Vayla.h"
#include "support/ParameterSetup.h"
#include "support/Timeline.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ambrelo;

namespace
{
using test::Timeline;

/** Snares on one host timeline, each playing the same snare track block by block. */
struct Session
{
    Timeline timeline;
    std::vector<float> track = test::hitTrain (48000 * 4, 5);
    int played = 0;

    std::unique_ptr<AmbreloSnareProcessor> add()
    {
        auto s = std::make_unique<AmbreloSnareProcessor>();
        s->setPlayHead (&timeline);
        s->prepareToPlay (48000, 512);
        return s;
    }

    /** One 512-sample block through every instance given, in that order. */
    void block (std::initializer_list<AmbreloSnareProcessor*> snares)
    {
        timeline.samples = 50'000'000 + played;
        juce::MidiBuffer midi;
        for (auto* s : snares)
        {
            juce::AudioBuffer<float> b (2, 512);
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, track.data() + (played % (int) (track.size() - 512)), 512);
            s->processBlock (b, midi);
        }
        played += 512;
    }
};

StreamRecord& record0() { return vayla()->streams[0]; }
} // namespace

TEST (SnareHub, ClaimsRecordZeroFollowsReleasesAndIsTakenOver)
{
    ASSERT_FALSE (vaylaIsPrivate());
    Session s;
    auto a = s.add();
    auto b = s.add();

    // The first to process with sync on is the hub; it publishes its input on record 0.
    s.block ({ a.get(), b.get() });
    EXPECT_EQ (record0().ownerId, a->sync.ownerId);
    EXPECT_TRUE (a->sync.isReference.load());
    EXPECT_EQ (a->sync.analyser.state.load(), virveli::SyncAnalyser::reference);
    EXPECT_EQ (record0().lastPos, s.timeline.samples + 511); // the block's last sample
    // The second reads record 0 and aligns to it like any other channel.
    EXPECT_FALSE (b->sync.isReference.load());
    EXPECT_NE (b->sync.analyser.state.load(), virveli::SyncAnalyser::reference);

    // The hub never shifts its own audio: both delays sit at the centre.
    EXPECT_EQ (a->sync.delays[0].newDelay, a->sync.maxLag);

    // Sync off gives the record back at once; the follower becomes the hub.
    test::setPlain (*a, "syncOn", 0.0f);
    s.block ({ a.get() });
    EXPECT_EQ (record0().ownerId, 0);
    EXPECT_FALSE (a->sync.isReference.load());
    EXPECT_EQ (a->sync.analyser.state.load(), virveli::SyncAnalyser::idle);
    s.block ({ b.get(), a.get() });
    EXPECT_EQ (record0().ownerId, b->sync.ownerId);

    // Sync on again: the record is taken while b writes it, so a follows.
    test::setPlain (*a, "syncOn", 1.0f);
    s.block ({ b.get(), a.get() });
    EXPECT_EQ (record0().ownerId, b->sync.ownerId);
    EXPECT_FALSE (a->sync.isReference.load());

    // The hub goes: its record is free at once, and the next Snare takes it.
    b.reset();
    EXPECT_EQ (record0().ownerId, 0);
    s.block ({ a.get() });
    EXPECT_EQ (record0().ownerId, a->sync.ownerId);
    EXPECT_TRUE (a->sync.isReference.load());

    // A hub that stops writing (its host stopped processing it) is taken over after 10 s.
    auto c = s.add();
    s.block ({ c.get() });
    EXPECT_EQ (record0().ownerId, a->sync.ownerId);
    record0().lastWriteMs -= 9000;
    s.block ({ c.get() });
    EXPECT_EQ (record0().ownerId, a->sync.ownerId);
    record0().lastWriteMs -= 2000;
    s.block ({ c.get() });
    EXPECT_EQ (record0().ownerId, c->sync.ownerId);
    EXPECT_TRUE (c->sync.isReference.load());

    // A Kick locked to the hub: when the hub's sync goes off it finds no reference and goes idle.
    KickProcessor kick;
    kick.setPlayHead (&s.timeline);
    kick.prepareToPlay (48000, 512);
    kick.sync.analyser.lag.store (20);
    kick.sync.analyser.state.store (virveli::SyncAnalyser::locked);
    // Hub and Kick in one block, the hub first, as a host's graph runs them.
    const auto bothBlocks = [&] (int count)
    {
        for (int k = 0; k < count; ++k)
        {
            s.block ({ c.get() });
            s.timeline.samples = 50'000'000 + s.played - 512;
            juce::AudioBuffer<float> b (2, 512);
            b.clear();
            juce::MidiBuffer midi;
            kick.processBlock (b, midi);
        }
    };
    bothBlocks (4);
    EXPECT_EQ (kick.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (kick.sync.delays[0].newDelay, kick.sync.maxLag - 20);
    test::setPlain (*c, "syncOn", 0.0f);
    bothBlocks (1);
    EXPECT_EQ (kick.sync.analyser.state.load(), virveli::SyncAnalyser::idle);
    EXPECT_EQ (kick.sync.delays[0].newDelay, kick.sync.maxLag - 20); // the alignment it had stays
    test::setPlain (*c, "syncOn", 1.0f);
    s.block ({ c.get() });

    // releaseResources gives it back too.
    c->releaseResources();
    EXPECT_EQ (record0().ownerId, 0);
}
