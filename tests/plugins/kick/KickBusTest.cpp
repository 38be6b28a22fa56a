// The Kick on the shared bus, with this test as the Snare: what it publishes, how it ducks on the
// Snare's stream and how it locks to it.
#include "KickProcessor.h"
#include "KickSetup.h"
#include "KickTrack.h"
#include "bus/Vayla.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ambrelo;

namespace
{
/** A host timeline that moves on block by block. */
struct Timeline : juce::AudioPlayHead
{
    std::int64_t samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        return info;
    }
};

/** Plays the kick track through the processor in host blocks, writing the Snare's stream (record
    0) for each block before the Kick processes it, as a Snare earlier in the host's graph does. */
struct BusSession
{
    KickProcessor kick;
    Timeline timeline;
    std::int32_t snareOwner = newOwnerId();
    int block = 512;

    BusSession() { kick.setPlayHead (&timeline); }
    ~BusSession() { vayla()->streams[0].release (snareOwner); }

    void play (const std::vector<float>& left, const std::vector<float>& right, const std::vector<float>* snare,
               std::vector<float>& outLeft, std::vector<float>& outRight, std::int64_t start = 0)
    {
        juce::MidiBuffer midi;
        const int n = (int) left.size();
        outLeft.assign ((size_t) n, 0.0f);
        outRight.assign ((size_t) n, 0.0f);
        for (int pos = 0; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            timeline.samples = start + pos;
            if (snare != nullptr)
            {
                auto& rec = vayla()->streams[0];
                ASSERT_TRUE (rec.claim (snareOwner));
                rec.write (start + pos, snare->data() + pos, len, 1.0f);
            }
            juce::AudioBuffer<float> b (2, len);
            b.copyFrom (0, 0, left.data() + pos, len);
            b.copyFrom (1, 0, right.data() + pos, len);
            kick.processBlock (b, midi);
            std::copy_n (b.getReadPointer (0), len, outLeft.begin() + pos);
            std::copy_n (b.getReadPointer (1), len, outRight.begin() + pos);
        }
    }
};

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}
} // namespace

TEST (KickBus, PublishesItsSyncStreamOnRecord1AndItsOutputOnRecord5)
{
    BusSession s;
    s.kick.prepareToPlay (48000, 512);
    const auto track = test::makeKickTrack ({ 48000.0, 0.5 });
    std::vector<float> outL, outR;
    const std::int64_t start = 100000;
    s.play (track.left, track.right, nullptr, outL, outR, start);

    auto& sync = vayla()->streams[1];
    auto& out = vayla()->streams[5];
    EXPECT_EQ (sync.ownerId, s.kick.sync.ownerId);
    EXPECT_EQ (out.ownerId, s.kick.kickOutputOwnerId);
    const int n = track.size();
    EXPECT_EQ (sync.lastPos, start + n - 1); // the position of the last sample written
    EXPECT_EQ (out.lastPos, start + n - 1);

    // Record 1: the input's channel mean at its own timeline position; record 5: the final output's.
    for (int i = n - 4000; i < n; ++i)
    {
        const auto at = (size_t) ((start + i) % StreamRecord::ringSize);
        ASSERT_FLOAT_EQ (sync.ring[at], 0.5f * (track.left[(size_t) i] + track.right[(size_t) i])) << i;
        ASSERT_FLOAT_EQ (out.ring[at], 0.5f * (outL[(size_t) i] + outR[(size_t) i])) << i;
    }

    // A destroyed instance gives both records back, with or without releaseResources.
    {
        KickProcessor other;
        other.prepareToPlay (48000, 512);
    }
    s.kick.releaseResources();
    EXPECT_EQ (sync.ownerId, 0);
    EXPECT_EQ (out.ownerId, 0);
    s.play (track.left, track.right, nullptr, outL, outR, start + n);
    {
        auto* gone = new KickProcessor();
        gone->prepareToPlay (48000, 512);
        delete gone; // never released: the destructor does it
    }
    EXPECT_EQ (out.ownerId, s.kick.kickOutputOwnerId); // the first instance still holds its own
}

TEST (KickBus, DucksSnareBleedOnTheSnaresHits)
{
    // Snare bleed alone in the kick microphone.
    test::KickTrackSettings settings;
    settings.seconds = 3.0;
    settings.kickLevel = 0.0f;
    settings.snareBleed = 0.5f;
    const auto bleedOnly = test::makeKickTrack (settings);

    const auto run = [] (float duckDb, const test::KickTrack& t, std::vector<float>& outL)
    {
        BusSession s;
        // The duck alone: no level-driven stage after it to undo or mask it.
        test::setPlain (s.kick, test::allModulesOff);
        test::setPlain (s.kick, { { "snareDuck", duckDb } });
        s.kick.prepareToPlay (48000, 512);
        std::vector<float> outR;
        s.play (t.left, t.right, &t.snareRef, outL, outR);
    };
    std::vector<float> plain, ducked;
    run (0.0f, bleedOnly, plain);
    run (12.0f, bleedOnly, ducked);

    const int latency = KickProcessor::latencyFor (48000, 512);
    double ePlain = 0, eDucked = 0;
    for (int onset : bleedOnly.snareOnsets)
    {
        if (onset < 24000)
            continue; // the envelopes settle first
        ePlain += energy (plain, onset + latency, onset + latency + test::ms (80));
        eDucked += energy (ducked, onset + latency, onset + latency + test::ms (80));
    }
    ASSERT_GT (ePlain, 0.0);
    EXPECT_LT (eDucked, 0.5 * ePlain); // clearly ducked
}
