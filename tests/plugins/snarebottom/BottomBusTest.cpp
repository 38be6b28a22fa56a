// The Snare Bottom on the shared bus: aligned to the real Snare processor of the same process,
// cancelling a satellite that this test transmits on its linked slot, and publishing its sync
// stream on record 2 at the host's position.
#include "AmbreloSnareProcessor.h"
#include "BottomProcessor.h"
#include "BottomSetup.h"
#include "bus/HitTrain.h"
#include "bus/Vayla.h"
#include "support/Signals.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace ambrelo;

namespace
{
using test::dbOf;
using test::waitUntil;

/** Several processors on one host timeline, each with its own track, processed block by block in
    the order given (the Snare first, as a host's graph runs it before its followers). */
struct Session
{
    struct Track
    {
        juce::AudioProcessor* processor;
        const std::vector<float>* input;
        std::vector<float> output;
    };
    std::vector<Track> tracks;
    test::Timeline timeline;
    std::int64_t start = 0;
    int block = 512;
    /** Written to this slot before each block, as a transmitting plug-in earlier in the graph does. */
    const std::vector<float>* satellite = nullptr;
    int satelliteSlot = 0;

    void add (juce::AudioProcessor& p, const std::vector<float>& input)
    {
        p.setPlayHead (&timeline);
        tracks.push_back ({ &p, &input, std::vector<float> (input.size(), 0.0f) });
    }

    void play (int from, int to)
    {
        juce::MidiBuffer midi;
        for (int pos = from; pos < to; pos += block)
        {
            const int len = std::min (block, to - pos);
            timeline.samples = start + pos;
            if (satellite != nullptr)
                vayla()->satellites[satelliteSlot].write (start + pos, satellite->data() + pos, len, 1.0f);
            for (auto& t : tracks)
            {
                juce::AudioBuffer<float> b (2, len);
                b.copyFrom (0, 0, t.input->data() + pos, len);
                b.copyFrom (1, 0, t.input->data() + pos, len);
                t.processor->processBlock (b, midi);
                std::copy_n (b.getReadPointer (0), len, t.output.begin() + pos);
            }
        }
    }
};
} // namespace

// The bottom microphone hears the top's hits a little later and inverted (it faces the other
// way). With "polarity" on, its default, the lock that finds it inverted is applied: the lag is
// taken out with gain +1 and the switch does the flip, so the output lines up with the top.
TEST (BottomBus, LocksToTheRealSnareInvertedAndKeepsTheUsersPolarity)
{
    constexpr double rate = 48000.0;
    constexpr int lag = 37;
    const int n = (int) (20 * rate), tail = (int) (0.5 * rate), section = 4096;
    const auto top = test::hitTrain (n, 41);
    const auto bottomMic = test::shifted (top, lag, -1.0f, 43);
    // The same microphone as if it had been in time: the chain's output once aligned.
    const auto inTime = test::shifted (top, 0, -1.0f, 43);

    AmbreloSnareProcessor snare; // the hub: sync on by default, it claims record 0
    BottomProcessor bottom, reference;
    for (auto* b : { &bottom, &reference })
        test::setPlain (*b, test::bottomModulesOff);
    test::setPlain (bottom, { { "syncOn", 1 }, { "polarity", 1 } });
    test::setPlain (reference, { { "polarity", 1 } });
    snare.prepareToPlay (rate, 512);
    bottom.prepareToPlay (rate, 512);
    reference.prepareToPlay (rate, 512);
    const int latency = bottom.getLatencySamples();

    Session s;
    s.start = 90'000'000;
    s.add (snare, top);
    s.add (bottom, bottomMic);
    s.add (reference, inTime);
    auto& analyser = bottom.sync.analyser;
    const auto locked = [&] { return analyser.state.load() == virveli::SyncAnalyser::locked; };

    int played = 0;
    while (played + section <= n - tail && ! locked())
    {
        ASSERT_TRUE (waitUntil ([&] { return analyser.fifo.getFreeSpace() >= section; }, std::chrono::seconds (10)));
        s.play (played, played + section);
        played += section;
    }
    ASSERT_TRUE (waitUntil (locked, std::chrono::seconds (10))) << "state " << analyser.state.load();
    EXPECT_TRUE (snare.sync.isReference.load());
    EXPECT_EQ (analyser.lag.load(), lag);
    EXPECT_EQ (analyser.polarity.load(), -1.0f);

    s.play (played, played + tail);
    EXPECT_EQ (bottom.sync.delays[0].newDelay, bottom.maxLagSamples - lag);
    EXPECT_EQ (bottom.sync.delays[0].newGain, 1.0f); // the switch flips, not the link

    // Aligned to within a sample: the output is the in-time microphone's, and in phase with the top.
    const auto& out = s.tracks[1].output;
    const auto& want = s.tracks[2].output;
    const int settled = played + 2 * 512 + 480 /* 10 ms crossfade */;
    std::vector<float> error ((size_t) n, 0.0f);
    double agreement = 0.0;
    for (int i = settled; i < played + tail; ++i)
    {
        error[(size_t) i] = out[(size_t) i] - want[(size_t) i];
        agreement += (double) out[(size_t) i] * top[(size_t) (i - latency)];
    }
    EXPECT_LT (dbOf (error, want, settled, played + tail), -40.0f);
    EXPECT_GT (agreement, 0.0);
}

// The Hihat + Cymbal plug-in transmits its microphone on link 1 (slot index 0), the default link.
TEST (BottomBus, CancelsTheSatelliteOnItsLinkedSlotAndListensToIt)
{
    constexpr double rate = 48000.0;
    const int n = (int) (12 * rate);
    const auto hits = test::makeHitTrain ({ .drum = test::Drum::snare, .seconds = 12.0, .intervalMs = 750.0,
                                            .hitLevel = 0.5f, .bleedLevel = 0.0f });
    const auto sat = test::cymbal (n, 0.3f, 23);
    const auto bleed = test::acousticPath (sat);
    std::vector<float> mic (hits.drumOnly);
    for (int i = 0; i < n; ++i)
        mic[(size_t) i] += bleed[(size_t) i];

    const int lookback = 1024;
    const int converged = (int) (10 * rate), satFrom = converged + (int) (0.05 * rate), bleedAt = (int) (11 * rate);

    // The canceller alone in an otherwise plain chain (the cut at its lowest): "Listen" Off until
    // 10 s, then "Sat", then "Bleed". A second instance without the satellite plays the drum
    // alone, to tell what is left of the cymbals.
    const auto run = [&] (bool satOn, const std::vector<float>& input, std::int64_t start)
    {
        BottomProcessor b;
        test::setPlain (b, test::bottomModulesOff);
        test::setPlain (b, { { "satOn", satOn ? 1.0f : 0.0f }, { "satAmount", 100 }, { "cut", 60 } });
        b.prepareToPlay (rate, 512);
        EXPECT_EQ (b.apvts.getRawParameterValue ("satSlot")->load(), 1.0f); // the default link
        Session s;
        s.start = start;
        s.satellite = &sat;
        s.add (b, input);
        s.play (0, converged);
        if (satOn)
            test::setPlain (b, "satListen", 1);
        s.play (converged, bleedAt);
        if (satOn)
            test::setPlain (b, "satListen", 2);
        s.play (bleedAt, n);
        if (satOn)
        {
            EXPECT_GT (b.satellite.satCanceller[0].confidence, 0.9f);
            EXPECT_EQ (b.satellite.satSlotIndex.load(), 0);
        }
        return s.tracks[0].output;
    };
    const auto on = run (true, mic, 200'000'000);
    const auto off = run (false, mic, 210'000'000);
    const auto drum = run (false, hits.drumOnly, 220'000'000);

    std::vector<float> residualOn ((size_t) n, 0.0f), residualOff ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        residualOn[(size_t) i] = on[(size_t) i] - drum[(size_t) i];
        residualOff[(size_t) i] = off[(size_t) i] - drum[(size_t) i];
    }
    EXPECT_LT (dbOf (residualOn, residualOff, converged - (int) (2 * rate), converged), -10.0f);

    // "Sat": the satellite itself, as read (lookback samples back).
    for (int i = satFrom; i < bleedAt; ++i)
        ASSERT_EQ (on[(size_t) i], sat[(size_t) (i - lookback)]) << i;

    // "Bleed": the estimate removed from the own signal, close to the true bleed.
    const int from = bleedAt + (int) (0.05 * rate);
    std::vector<float> bleedNow ((size_t) n, 0.0f), estimateError ((size_t) n, 0.0f);
    for (int i = from; i < n; ++i)
    {
        bleedNow[(size_t) i] = bleed[(size_t) (i - lookback - 256)];
        estimateError[(size_t) i] = on[(size_t) i] - bleedNow[(size_t) i];
    }
    EXPECT_LT (dbOf (estimateError, bleedNow, from, n), -10.0f);
}

TEST (BottomBus, PublishesRecord2AtHostTimePlusTheChunkOffsetWrappingLikeTheBus)
{
    // A host block of 1024 at a prepared 512 runs as two chunks; the second adds its offset to
    // the host's time, and near the top of the range that sum wraps as every bus position does.
    BottomProcessor bottom;
    test::Timeline timeline;
    bottom.setPlayHead (&timeline);
    bottom.prepareToPlay (48000, 512);
    juce::MidiBuffer midi;
    for (const auto& [at, last] : { std::pair { std::int64_t { 5'000'000 }, std::int64_t { 5'001'023 } },
                                   std::pair { std::numeric_limits<std::int64_t>::max() - 300,
                                               std::numeric_limits<std::int64_t>::min() + 722 } })
    {
        timeline.samples = at;
        juce::AudioBuffer<float> block (2, 1024);
        block.clear();
        bottom.processBlock (block, midi);
        EXPECT_EQ (vayla()->streams[2].ownerId, bottom.sync.ownerId);
        EXPECT_EQ (vayla()->streams[2].lastPos, last);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (block.getMagnitude (c, 0, 1024), 0.0f);
    }
    bottom.releaseResources();
    EXPECT_EQ (vayla()->streams[2].ownerId, 0);
}
