// The Kick on the shared bus, with this test as the Snare and as an Overhead transmitting its
// satellite: what it publishes, how it ducks on the Snare's stream, how it cancels the satellite's
// bleed and how it locks to the Snare.
#include "KickProcessor.h"
#include "KickSetup.h"
#include "KickTrack.h"
#include "bus/HitTrain.h"
#include "bus/Vayla.h"
#include "support/Signals.h"
#include "support/Timeline.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <cmath>
#include <thread>

using namespace ambrelo;

namespace
{
using test::Timeline;

/** Plays a kick microphone's track through the processor in host blocks. Before the Kick
    processes each block, the test writes the same block of the Snare's stream (record 0) and of
    a transmitter's satellite signal (an Overhead's, into slot satelliteSlot), as plug-ins earlier
    in the host's graph do. Sample k of every signal sits at timeline position start + k. */
struct BusSession
{
    KickProcessor kick;
    Timeline timeline;
    std::int32_t snareOwner = newOwnerId();
    int block = 512;
    std::int64_t start = 0;
    const std::vector<float>* snare = nullptr;
    const std::vector<float>* satellite = nullptr;
    int satelliteSlot = 6;
    std::vector<float> outLeft, outRight;

    BusSession() { kick.setPlayHead (&timeline); }
    ~BusSession() { vayla()->streams[0].release (snareOwner); }

    /** Plays samples [from, to) of the track (to < 0: to its end). */
    void play (const std::vector<float>& left, const std::vector<float>& right, int from = 0, int to = -1)
    {
        const int n = to < 0 ? (int) left.size() : std::min (to, (int) left.size());
        outLeft.resize (left.size());
        outRight.resize (left.size());
        if (from == 0)
            writeFeeds (start - (std::int64_t) silence.size(), nullptr, nullptr, (int) silence.size());

        juce::MidiBuffer midi;
        for (int pos = from; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            timeline.samples = start + pos;
            writeFeeds (start + pos, snare != nullptr ? snare->data() + pos : nullptr,
                        satellite != nullptr ? satellite->data() + pos : nullptr, len);
            juce::AudioBuffer<float> b (2, len);
            b.copyFrom (0, 0, left.data() + pos, len);
            b.copyFrom (1, 0, right.data() + pos, len);
            kick.processBlock (b, midi);
            std::copy_n (b.getReadPointer (0), len, outLeft.begin() + pos);
            std::copy_n (b.getReadPointer (1), len, outRight.begin() + pos);
        }
    }

private:
    // Written before the first block, so that the look-back reads nothing an earlier test left.
    const std::vector<float> silence = std::vector<float> (4096, 0.0f);

    /** Null blocks write silence. */
    void writeFeeds (std::int64_t pos, const float* snareBlock, const float* satBlock, int len)
    {
        if (snare != nullptr)
        {
            auto& rec = vayla()->streams[0];
            ASSERT_TRUE (rec.claim (snareOwner));
            rec.write (pos, snareBlock != nullptr ? snareBlock : silence.data(), len, 1.0f);
        }
        if (satellite != nullptr)
            vayla()->satellites[satelliteSlot].write (pos, satBlock != nullptr ? satBlock : silence.data(), len, 1.0f);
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
    const std::int64_t start = 100000;
    s.start = start;
    s.play (track.left, track.right);
    const auto& outL = s.outLeft;
    const auto& outR = s.outRight;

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
    s.start = start + n;
    s.play (track.left, track.right);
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
        s.snare = &t.snareRef;
        s.play (t.left, t.right);
        outL = s.outLeft;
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

namespace
{
using test::dbOf;
using test::waitUntil;
} // namespace

TEST (KickBus, CancelsTheSatelliteWrittenToItsLinkedSlot)
{
    // An Overhead transmits its cymbal microphone on slot 7 (index 6); the kick microphone hears
    // the kick and those cymbals through the room. The kick is moderate (0.5) and sparse, so the
    // canceller's error-to-own-signal test can pass between hits.
    constexpr double rate = 48000.0;
    const int n = (int) (12 * rate);
    const auto hits = test::makeHitTrain ({ .seconds = 12.0, .intervalMs = 750.0, .hitLevel = 0.5f, .bleedLevel = 0.0f });
    const auto sat = test::cymbal (n, 0.3f, 21);
    const auto bleed = test::acousticPath (sat);
    std::vector<float> mic (hits.drumOnly);
    for (int i = 0; i < n; ++i)
        mic[(size_t) i] += bleed[(size_t) i];

    const int latency = KickProcessor::latencyFor (rate, 512);
    const int lookback = 1024; // the satellite is read this far back; the bleed estimate is 256 later still
    const int converged = (int) (10 * rate), satFrom = converged + (int) (0.05 * rate), bleedAt = (int) (11 * rate);

    // The canceller alone in an otherwise plain chain: "Listen" Off until 10 s, then "Sat", then "Bleed".
    const auto run = [&] (bool satOn, BusSession& s)
    {
        test::setPlain (s.kick, test::allModulesOff);
        test::setPlain (s.kick, { { "satOn", satOn ? 1.0f : 0.0f }, { "satSlot", 7 }, { "satAmount", 100 } });
        s.kick.prepareToPlay (rate, 512);
        s.satellite = &sat;
        s.start = 50'000'000;
        test::setPlain (s.kick, "satListen", satOn ? 0.0f : 2.0f);
        s.play (mic, mic, 0, converged);
        if (satOn)
            test::setPlain (s.kick, "satListen", 1);
        s.play (mic, mic, converged, bleedAt);
        test::setPlain (s.kick, "satListen", 2);
        s.play (mic, mic, bleedAt);
    };
    BusSession off, on;
    run (false, off);
    run (true, on);

    // With "Satellite" off, "Bleed" monitors the normal output: here the input, delayed.
    for (int i = latency; i < n; ++i)
        ASSERT_EQ (off.outLeft[(size_t) i], mic[(size_t) (i - latency)]) << i;

    // What is left of the cymbals once the kick is taken out, with and without cancelling.
    std::vector<float> residualOn ((size_t) n, 0.0f), residualOff ((size_t) n, 0.0f);
    for (int i = latency; i < n; ++i)
    {
        residualOn[(size_t) i] = on.outLeft[(size_t) i] - hits.drumOnly[(size_t) (i - latency)];
        residualOff[(size_t) i] = off.outLeft[(size_t) i] - hits.drumOnly[(size_t) (i - latency)];
    }
    const float reductionDb = dbOf (residualOn, residualOff, converged - (int) (2 * rate), converged);
    EXPECT_LT (reductionDb, -10.0f);
    EXPECT_GT (on.kick.satellite.satCanceller[0].confidence, 0.9f);
    EXPECT_EQ (on.kick.satellite.satSlotIndex.load(), 6);

    // "Sat": the satellite itself, as read (lookback samples back).
    for (int i = satFrom; i < bleedAt; ++i)
        ASSERT_EQ (on.outLeft[(size_t) i], sat[(size_t) (i - lookback)]) << i;

    // "Bleed": the estimate removed from the own signal, close to the true bleed.
    std::vector<float> bleedNow ((size_t) n, 0.0f), estimateError ((size_t) n, 0.0f);
    for (int i = bleedAt + (int) (0.05 * rate); i < n; ++i)
    {
        bleedNow[(size_t) i] = bleed[(size_t) (i - lookback - 256)];
        estimateError[(size_t) i] = on.outLeft[(size_t) i] - bleedNow[(size_t) i];
    }
    const float estimateDb = dbOf (estimateError, bleedNow, bleedAt + (int) (0.05 * rate), n);
    EXPECT_LT (estimateDb, -10.0f);
}

TEST (KickBus, DucksSnareHitsBySnareDuckExceptInItsOwnHitsGuard)
{
    // Kicks every 500 ms. A snare hit 250 ms after every other kick is free to be ducked; one
    // 10 ms after each of the others falls in that kick's guard (15 ms before to 40 ms after it).
    constexpr double rate = 48000.0;
    test::HitTrainSettings k;
    k.seconds = 3.0;
    k.bleedLevel = 0.0f;
    auto apart = k, guarded = k;
    apart.drum = guarded.drum = test::Drum::snare;
    apart.intervalMs = guarded.intervalMs = 1000.0;
    apart.firstHitMs = k.firstHitMs + 250.0;
    guarded.firstHitMs = k.firstHitMs + k.intervalMs + 10.0;
    guarded.seed = 3;
    const auto kicks = test::makeHitTrain (k);
    const auto apartHits = test::makeHitTrain (apart), guardedHits = test::makeHitTrain (guarded);
    std::vector<float> snare (apartHits.drumOnly), mic (kicks.drumOnly);
    for (size_t i = 0; i < mic.size(); ++i)
    {
        snare[i] += guardedHits.drumOnly[i];
        mic[i] += 0.3f * snare[i];
    }

    constexpr float depthDb = 9.0f;
    const auto run = [&] (float duckDb)
    {
        BusSession s;
        // The duck alone: no level-driven stage after it to undo or mask it.
        test::setPlain (s.kick, test::allModulesOff);
        test::setPlain (s.kick, { { "snareDuck", duckDb } });
        s.kick.prepareToPlay (rate, 512);
        s.snare = &snare;
        s.start = 60'000'000;
        s.play (mic, mic);
        // Twice through the narrow band: its skirts would pass the less ducked frequencies beside
        // the 2.2 kHz band's centre, where the cut is the full depth.
        return test::snareBand (test::snareBand (s.outLeft));
    };
    const auto plain = run (0.0f), ducked = run (depthDb);

    const int latency = KickProcessor::latencyFor (rate, 512);
    const auto changeDb = [&] (int from, int to)
    { return test::toDb (test::rms (ducked, from + latency, to + latency) / test::rms (plain, from + latency, to + latency)); };
    for (const int onset : apartHits.onsets)
    {
        const float db = changeDb (onset, onset + test::ms (25.0));
        EXPECT_NEAR (db, -depthDb, 1.0f) << onset;
    }
    for (const int onset : guardedHits.onsets)
    {
        // Up to the guard's end: 40 ms after the kick the hit follows by 10 ms.
        const float db = changeDb (onset, onset - test::ms (10.0) + test::ms (40.0));
        EXPECT_EQ (db, 0.0f) << onset;
        // Past the guard and its 5 ms fade, the rest of the same hit is ducked.
        const float tailDb = changeDb (onset - test::ms (10.0) + test::ms (45.0), onset - test::ms (10.0) + test::ms (70.0));
        EXPECT_LT (tailDb, -8.0f) << onset;
    }
}

TEST (KickBus, LocksToTheSnareStreamAtItsLagAndPolarity)
{
    // The Snare's stream is a train of drum-like hits; the kick microphone hears the same hits
    // 40 samples (0.83 ms) later, in phase or inverted.
    constexpr double rate = 48000.0;
    constexpr int lag = 40;
    const int n = (int) (20 * rate), tail = (int) (0.5 * rate), section = 4096;
    const auto ref = test::hitTrain (n, 31);
    const int latency = KickProcessor::latencyFor (rate, 512);

    struct Case { const char* what; float polarity; };
    for (const auto& c : { Case { "in phase", 1.0f }, Case { "inverted", -1.0f } })
    {
        SCOPED_TRACE (c.what);
        const auto mic = test::shifted (ref, lag, c.polarity, 32);
        BusSession s;
        test::setPlain (s.kick, test::allModulesOff);
        test::setPlain (s.kick, "syncOn", 1);
        s.kick.prepareToPlay (rate, 512);
        s.snare = &ref;
        s.start = c.polarity > 0 ? 70'000'000 : 80'000'000;
        auto& analyser = s.kick.sync.analyser;
        const auto locked = [&] { return analyser.state.load() == virveli::SyncAnalyser::locked; };

        // Faster than real time, but never faster than the analyser takes the pairs, so none is dropped.
        int played = 0;
        while (played + section <= n - tail && ! locked())
        {
            ASSERT_TRUE (waitUntil ([&] { return analyser.fifo.getFreeSpace() >= section; }, std::chrono::seconds (10)));
            s.play (mic, mic, played, played + section);
            played += section;
        }
        ASSERT_TRUE (waitUntil (locked, std::chrono::seconds (10))) << "state " << analyser.state.load() << " after "
                                                                     << played / rate << " s";
        EXPECT_EQ (analyser.lag.load(), lag);
        EXPECT_EQ (analyser.polarity.load(), c.polarity);
        // Until the lock (before the last section), the plain latency: the link's base delay.
        for (int i = latency; i < played - section; ++i)
            ASSERT_EQ (s.outLeft[(size_t) i], mic[(size_t) (i - latency)]) << i;

        // The next blocks crossfade (10 ms) to the delay maxLag - lag with that polarity: the
        // output moves 40 samples earlier and lines up with the Snare's stream.
        s.play (mic, mic, played, played + tail);
        EXPECT_EQ (s.kick.sync.delays[0].newDelay, s.kick.maxLagSamples - lag);
        const int settled = played + 2 * 512 + test::ms (10.0);
        for (int i = settled; i < played + tail; ++i)
            ASSERT_EQ (s.outLeft[(size_t) i], c.polarity * mic[(size_t) (i - latency + lag)]) << i;
        std::vector<float> aligned ((size_t) n, 0.0f), refAtOutput ((size_t) n, 0.0f);
        for (int i = settled; i < played + tail; ++i)
        {
            refAtOutput[(size_t) i] = ref[(size_t) (i - latency)];
            aligned[(size_t) i] = s.outLeft[(size_t) i] - refAtOutput[(size_t) i];
        }
        EXPECT_LT (dbOf (aligned, refAtOutput, settled, played + tail), -40.0f);
    }
}

TEST (KickBus, HostTimeAtTheEndOfTheInt64RangeWrapsLikeTheBus)
{
    // Chunks after the first add their offset to the host's time: near the top of the range that
    // sum wraps (as every position on the bus does) instead of overflowing.
    KickProcessor kick;
    Timeline timeline;
    kick.setPlayHead (&timeline);
    kick.prepareToPlay (48000, 512);
    timeline.samples = std::numeric_limits<std::int64_t>::max() - 300;
    juce::AudioBuffer<float> block (2, 1024);
    block.clear();
    juce::MidiBuffer midi;
    kick.processBlock (block, midi);
    EXPECT_EQ (vayla()->streams[1].lastPos, std::numeric_limits<std::int64_t>::min() + 722);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (block.getMagnitude (c, 0, 1024), 0.0f);
}
