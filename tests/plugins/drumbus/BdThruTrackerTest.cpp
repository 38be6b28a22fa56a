#include "blocks/BdThruTracker.h"

#include "bus/Vayla.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int delay = BdThruTracker::busDelaySamples;

/** A drum group: the Kick's output, lagged and scaled as the group sums it, plus a snare and
    cymbal bleed on both sides. */
struct Group
{
    std::vector<float> kick;   // what the Kick publishes
    std::vector<float> others; // everything else in the bus
    std::vector<float> left, right;
    int lag = 0;
    float scale = 1.0f;

    Group (double seconds, int kickLag, float kickScale) : lag (kickLag), scale (kickScale)
    {
        kick = makeHitTrain ({ .drum = Drum::kick, .sampleRate = rate, .seconds = seconds, .bleedLevel = 0.0f }).drumOnly;
        others = makeHitTrain ({ .drum = Drum::snare, .sampleRate = rate, .seconds = seconds, .firstHitMs = 300.0,
                                 .hitLevel = 0.5f, .bleedLevel = 0.02f, .seed = 5 }).left;
        left.resize (kick.size());
        right.resize (kick.size());
        for (int t = 0; t < (int) kick.size(); ++t)
        {
            const int s = t - lag;
            const float k = s >= 0 && s < (int) kick.size() ? scale * kick[(size_t) s] : 0.0f;
            left[(size_t) t] = k + others[(size_t) t];
            right[(size_t) t] = k + 0.8f * others[(size_t) t];
        }
    }
    int size() const { return (int) kick.size(); }
};

/** The tracker on a private bus, its analysis thread stopped so a test sets the lock itself. */
struct Tracker
{
    std::unique_ptr<Vayla> bus = std::make_unique<Vayla>();
    BdThruTracker t;
    std::vector<float> left, right;
    std::vector<int> states;

    Tracker()
    {
        t.bus = bus.get();
        t.prepare (rate, block, 96);
        t.analyser.stopThread (2000);
    }

    /** The analyser's result, held as a running analyser would hold it: a quiet stretch of the
        stream (no kick live) drops the state to idle, and the lock is set again every chunk. */
    int heldState = -1, heldLag = 0;

    void lock (int lag, int state = virveli::SyncAnalyser::locked)
    {
        heldState = state;
        heldLag = lag;
        t.analyser.lag.store (lag);
        t.analyser.state.store (state);
    }

    /** Runs the group through at a share; the kick stream is written on the bus unless kickLive is false. */
    void run (const Group& g, float share, bool kickLive = true)
    {
        auto& record = bus->streams[BdThruTracker::kickRecord];
        record.claim (7);
        left.assign ((size_t) g.size(), 0.0f);
        right.assign ((size_t) g.size(), 0.0f);
        for (int pos = 0; pos + block <= g.size(); pos += block)
        {
            if (kickLive)
            {
                float p = 0.0f;
                for (int i = 0; i < block; ++i)
                    p = std::max (p, std::abs (g.kick[(size_t) (pos + i)]));
                record.write (pos, g.kick.data() + pos, block, p);
            }
            if (heldState >= 0)
                lock (heldLag, heldState);
            t.readKickStream (share, pos, block);
            for (int i = 0; i < block; ++i)
            {
                left[(size_t) (pos + i)] = t.process (0, g.left[(size_t) (pos + i)], i);
                right[(size_t) (pos + i)] = t.process (1, g.right[(size_t) (pos + i)], i);
            }
            states.push_back (t.state.load());
        }
    }

    /** How far the kick in the left output lies under the kick in the bus, in dB, over [from, end). */
    float removalDb (const Group& g, int from) const
    {
        double kickIn = 0.0, kickLeft = 0.0;
        const int end = g.size() - block;
        for (int t = from; t < end; ++t)
        {
            const int busPos = t - delay;
            const int s = busPos - g.lag;
            const double k = s >= 0 ? g.scale * g.kick[(size_t) s] : 0.0;
            const double rest = left[(size_t) t] - g.others[(size_t) busPos];
            kickIn += k * k;
            kickLeft += rest * rest;
        }
        return (float) (10.0 * std::log10 (kickLeft / kickIn));
    }
};
} // namespace

TEST (BdThruTracker, WithoutAKickStreamItIsTheBusDelayedBy2560)
{
    Tracker tr;
    const Group g (1.0, 100, 1.0f);
    tr.lock (100); // even a lock left over from earlier removes nothing without a live stream
    tr.run (g, 1.0f, false);
    for (int t = 0; t < g.size() - block; ++t)
    {
        ASSERT_EQ (tr.left[(size_t) t], t < delay ? 0.0f : g.left[(size_t) (t - delay)]) << t;
        ASSERT_EQ (tr.right[(size_t) t], t < delay ? 0.0f : g.right[(size_t) (t - delay)]) << t;
    }
    EXPECT_EQ (tr.t.state.load(), BdThruTracker::noKick);
    EXPECT_EQ (tr.t.analyser.state.load(), virveli::SyncAnalyser::idle);
    EXPECT_EQ (tr.t.residualDb.load(), 0.0f);
}

// Locked on a live kick: the least-squares gain finds its level, the gate opens and the kick
// leaves the bus by well over 20 dB; "Half" takes half of it out.
TEST (BdThruTracker, LockedOnALiveKickItRemovesTheShareAsked)
{
    struct Case
    {
        float share;
        int lag;
        float scale;
        float minDepthDb, maxDepthDb;
    };
    const Case cases[] = {
        { 1.0f, 240, 0.7f, -200.0f, -20.0f },
        { 1.0f, -800, 1.3f, -200.0f, -20.0f },
        { 0.5f, 240, 0.7f, -7.0f, -5.0f }, // half the estimate: about 6 dB
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "share " << c.share << " lag " << c.lag);
        Tracker tr;
        const Group g (4.0, c.lag, c.scale);
        tr.lock (c.lag);
        tr.run (g, c.share);
        const float depth = tr.removalDb (g, (int) (2.0 * rate));
        EXPECT_LT (depth, c.maxDepthDb);
        EXPECT_GT (depth, c.minDepthDb);
        EXPECT_EQ (tr.t.state.load(), BdThruTracker::removing);
        EXPECT_NEAR (tr.t.gateGain, c.share, 1.0e-3f);
        EXPECT_NEAR (tr.t.gain[0], c.scale, 0.05f * c.scale);
        EXPECT_LT (tr.t.residualDb.load(), -2.0f);
        std::printf ("[ measured ] share %.1f lag %d: kick removed by %.1f dB\n", c.share, c.lag, -depth);
    }
}

// The cases where nothing may be removed, and the gain's limit.
TEST (BdThruTracker, NothingIsRemovedUnlessTheKickExplainsTheBus)
{
    {
        SCOPED_TRACE ("analyser still searching: kick present, nothing removed");
        Tracker tr;
        tr.lock (100, virveli::SyncAnalyser::measuring);
        const Group g (1.0, 100, 1.0f);
        tr.run (g, 1.0f);
        for (int t = delay; t < g.size() - block; ++t)
            ASSERT_EQ (tr.left[(size_t) t], g.left[(size_t) (t - delay)]) << t;
        EXPECT_EQ (tr.t.state.load(), BdThruTracker::kickPresent);
    }
    {
        SCOPED_TRACE ("an inverted kick correlates negatively: gain 0");
        Tracker tr;
        tr.lock (100);
        const Group g (2.0, 100, -1.0f);
        tr.run (g, 1.0f);
        EXPECT_EQ (tr.t.gain[0], 0.0f);
        EXPECT_EQ (tr.t.gateGain, 0.0f);
        EXPECT_NE (tr.t.state.load(), BdThruTracker::removing);
    }
    {
        SCOPED_TRACE ("a kick ten times louder in the bus: the gain stops at 4");
        Tracker tr;
        tr.lock (100);
        const Group g (2.0, 100, 10.0f);
        tr.run (g, 1.0f);
        EXPECT_EQ (tr.t.gain[0], 4.0f);
    }
}

// The fine search among 13 lags finds the kick 4 samples off the analyser's lag; every chunk
// starts again at the analyser's lag.
TEST (BdThruTracker, FineSearchCorrectsTheAnalysersLagWithinEachChunk)
{
    Tracker tr;
    const Group g (3.0, 204, 1.0f);
    tr.lock (200);
    tr.run (g, 1.0f);
    EXPECT_LT (tr.removalDb (g, (int) (2.0 * rate)), -20.0f);

    tr.t.readKickStream (1.0f, g.size(), block);
    EXPECT_EQ (tr.t.lag, 200);
    // The products near the true lag win the choice (offset +4).
    const auto best = std::max_element (tr.t.corr.begin(), tr.t.corr.end()) - tr.t.corr.begin();
    EXPECT_EQ (best - BdThruTracker::fineSpan, 4);
}

// At the analyser's most negative lag the kick sample the bus needs is the newest one read; the
// search never reaches further, into ring entries not yet written.
TEST (BdThruTracker, AtTheMostNegativeLagTheSearchStaysInsideTheWrittenRing)
{
    Tracker tr;
    const int lowest = BdThruTracker::lowestLag;
    ASSERT_EQ (lowest, -1536);
    const Group g (3.0, lowest, 1.0f);
    tr.lock (lowest);
    auto& record = tr.bus->streams[BdThruTracker::kickRecord];
    record.claim (7);
    int smallestLag = 0;
    for (int pos = 0; pos + block <= g.size(); pos += block)
    {
        record.write (pos, g.kick.data() + pos, block, 1.0f);
        tr.t.readKickStream (1.0f, pos, block);
        for (int i = 0; i < block; ++i)
        {
            // The newest ring entry written is pos - 1024 + block - 1: never read past it.
            const std::int64_t p = pos + i - delay;
            EXPECT_LE (p - tr.t.lag, pos - BdThruTracker::readBehind + block - 1);
            tr.t.process (0, g.left[(size_t) (pos + i)], i);
            tr.t.process (1, g.right[(size_t) (pos + i)], i);
            smallestLag = std::min (smallestLag, tr.t.lag);
        }
    }
    EXPECT_EQ (smallestLag, lowest);
    for (int i = 0; i < BdThruTracker::fineSpan; ++i)
        EXPECT_EQ (tr.t.corr[(size_t) i], 0.0f) << "lag " << lowest + i - BdThruTracker::fineSpan << " was searched";
    EXPECT_EQ (tr.t.state.load(), BdThruTracker::removing);
}

// The real analysis thread, fed only while the stream is live and a share is asked, finds the
// kick's lag by itself.
TEST (BdThruTracker, TheAnalysisThreadLocksOnTheKicksLag)
{
    auto bus = std::make_unique<Vayla>();
    BdThruTracker t;
    t.bus = bus.get();
    t.prepare (rate, block, 96);
    const Group g (12.0, 333, 0.8f);
    auto& record = bus->streams[BdThruTracker::kickRecord];
    record.claim (9);
    for (int pos = 0; pos + block <= g.size(); pos += block)
    {
        record.write (pos, g.kick.data() + pos, block, 1.0f);
        t.readKickStream (1.0f, pos, block);
        for (int i = 0; i < block; ++i)
        {
            t.process (0, g.left[(size_t) (pos + i)], i);
            t.process (1, g.right[(size_t) (pos + i)], i);
        }
        // Give the thread time to keep up, as real time would.
        for (int wait = 0; wait < 200 && t.analyser.fifo.getFreeSpace() < block; ++wait)
            juce::Thread::sleep (1);
        if (t.analyser.state.load() == virveli::SyncAnalyser::locked && t.state.load() == BdThruTracker::removing)
            break;
    }
    EXPECT_EQ (t.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_NEAR (t.analyser.lag.load(), 333, 2);
}

TEST (BdThruTracker, ProcessingAllocatesNothingAndResetForgetsTheKick)
{
    Tracker tr;
    const Group g (1.0, 100, 1.0f);
    tr.lock (100);
    tr.left.resize ((size_t) g.size());
    auto& record = tr.bus->streams[BdThruTracker::kickRecord];
    record.claim (7);
    {
        AllocationCounter counter;
        for (int pos = 0; pos + block <= g.size(); pos += block)
        {
            record.write (pos, g.kick.data() + pos, block, 1.0f);
            tr.t.readKickStream (1.0f, pos, block);
            for (int i = 0; i < block; ++i)
            {
                tr.t.process (0, g.left[(size_t) (pos + i)], i);
                tr.t.process (1, g.right[(size_t) (pos + i)], i);
            }
        }
        EXPECT_EQ (counter.total(), 0);
    }
    tr.t.reset();
    EXPECT_EQ (tr.t.state.load(), BdThruTracker::noKick);
    EXPECT_EQ (tr.t.gateGain, 0.0f);
    EXPECT_EQ (tr.t.kickPower, 0.0f);
    EXPECT_TRUE (std::all_of (tr.t.kickRing.begin(), tr.t.kickRing.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (tr.t.analyser.state.load(), virveli::SyncAnalyser::locked); // the analyser keeps its result
}
} // namespace ambrelo
