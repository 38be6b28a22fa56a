// The Hihat + Cymbal on the shared bus: what it transmits on its satellite link, how it ducks under
// the Snare's stream (a test writer on record 0, and the real Snare), and the real Kick in the same
// process cancelling the cymbals it transmits.
#include "AmbreloSnareProcessor.h"
#include "HihatProcessor.h"
#include "HihatSetup.h"
#include "KickProcessor.h"
#include "../kick/KickSetup.h"
#include "../kick/KickTrack.h"
#include "bus/HitTrain.h"
#include "bus/Vayla.h"
#include "support/ParameterSetup.h"
#include "support/Signals.h"
#include "support/Timeline.h"
#include "ui/SatelliteBusReader.h"
#include "ui/SatelliteLamp.h"

#include <gtest/gtest.h>

using namespace ambrelo;

namespace
{
using test::Timeline;

/** The tracks of one session played block by block, in the host graph's order: the Snare's stream
    (from a test writer on record 0, or the real Snare on its microphone), then the Hihat + Cymbal on
    its microphone, then the Kick on its own. Sample k of every track sits at position start + k. */
struct Session
{
    Timeline timeline;
    HihatProcessor hihat;
    std::unique_ptr<AmbreloSnareProcessor> snare;
    std::unique_ptr<KickProcessor> kick;
    std::int32_t writerId = newOwnerId();
    const std::vector<float>* snareStream = nullptr; // written by the test
    const std::vector<float>* snareMic = nullptr;    // played through the real Snare
    const std::vector<float>* kickMic = nullptr;
    std::int64_t start = 0;
    int block = 512;
    std::vector<float> hihatOut, kickOut;

    Session() { hihat.setPlayHead (&timeline); }
    ~Session() { vayla()->streams[0].release (writerId); }

    void withRealSnare()
    {
        snare = std::make_unique<AmbreloSnareProcessor>();
        snare->setPlayHead (&timeline);
    }
    void withKick()
    {
        kick = std::make_unique<KickProcessor>();
        kick->setPlayHead (&timeline);
    }

    void prepare (double sr)
    {
        hihat.prepareToPlay (sr, block);
        if (snare != nullptr)
            snare->prepareToPlay (sr, block);
        if (kick != nullptr)
            kick->prepareToPlay (sr, block);
    }

    /** Plays samples [from, to) of the hi-hat microphone (to < 0: to its end). */
    void play (const std::vector<float>& hihatMic, int from = 0, int to = -1)
    {
        const int n = to < 0 ? (int) hihatMic.size() : std::min (to, (int) hihatMic.size());
        hihatOut.resize (hihatMic.size());
        kickOut.resize (hihatMic.size());
        if (from == 0 && snareStream != nullptr)
        {
            // Silence first, so the look-back reads nothing an earlier test left.
            const std::vector<float> silence (4096, 0.0f);
            writeSnare (start - 4096, silence.data(), 4096);
        }
        juce::MidiBuffer midi;
        for (int pos = from; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            timeline.samples = start + pos;
            if (snareStream != nullptr)
                writeSnare (start + pos, snareStream->data() + pos, len);
            if (snare != nullptr)
            {
                juce::AudioBuffer<float> b (2, len);
                b.copyFrom (0, 0, snareMic->data() + pos, len);
                b.copyFrom (1, 0, snareMic->data() + pos, len);
                snare->processBlock (b, midi);
            }
            run (hihat, hihatMic, pos, len, hihatOut);
            if (kick != nullptr)
                run (*kick, *kickMic, pos, len, kickOut);
        }
    }

private:
    void writeSnare (std::int64_t pos, const float* x, int len)
    {
        auto& rec = vayla()->streams[0];
        ASSERT_TRUE (rec.claim (writerId));
        rec.write (pos, x, len, 1.0f);
    }

    static void run (juce::AudioProcessor& p, const std::vector<float>& in, int pos, int len, std::vector<float>& out)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (2, len);
        b.copyFrom (0, 0, in.data() + pos, len);
        b.copyFrom (1, 0, in.data() + pos, len);
        p.processBlock (b, midi);
        std::copy_n (b.getReadPointer (0), len, out.begin() + pos);
    }
};

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}

/** Snare hits every 500 ms from 50 ms on, as the Snare's stream carries them. */
test::HitTrain snareHits (double seconds)
{
    test::HitTrainSettings s;
    s.drum = test::Drum::snare;
    s.seconds = seconds;
    s.bleedLevel = 0.0f;
    return test::makeHitTrain (s);
}

/** Output energy in the 60 ms after each hit (from 1 s on, once the envelopes settled) and in
    the 150 ms before the next. */
struct DuckWindows
{
    double onHits = 0, between = 0;
};
DuckWindows duckWindows (const std::vector<float>& out, const std::vector<int>& onsets, int latency)
{
    DuckWindows w;
    for (int onset : onsets)
    {
        if (onset < 48000)
            continue;
        w.onHits += energy (out, onset + latency, onset + latency + test::ms (60));
        w.between += energy (out, onset + latency + test::ms (330), onset + latency + test::ms (480));
    }
    return w;
}
} // namespace

TEST (HihatBus, TransmitsItsInputAndTrackNameOnItsLink)
{
    Session s;
    test::setPlain (s.hihat, { { "satSlot", 3 }, { "syncOn", 0 } });
    s.prepare (48000);
    juce::AudioProcessor::TrackProperties props;
    props.name = juce::String ("Hats");
    s.hihat.updateTrackProperties (props);
    s.start = 300'000'000;
    const int n = 47 * 512;
    const auto left = test::cymbal (n, 0.3f, 41), right = test::cymbal (n, 0.2f, 42);

    // Stereo: the channel mean, at its own timeline position.
    juce::MidiBuffer midi;
    for (int pos = 0; pos < n; pos += 512)
    {
        s.timeline.samples = s.start + pos;
        juce::AudioBuffer<float> b (2, 512);
        b.copyFrom (0, 0, left.data() + pos, 512);
        b.copyFrom (1, 0, right.data() + pos, 512);
        s.hihat.processBlock (b, midi);
    }
    auto& slot = vayla()->satellites[2];
    EXPECT_EQ (s.hihat.satSlotIndex(), 2);
    EXPECT_EQ (slot.active, 1);
    EXPECT_EQ (slot.lastPos, s.start + n - 1);
    for (int i = n - 4000; i < n; ++i)
        ASSERT_FLOAT_EQ (slot.ring[(s.start + i) % SatelliteSlot::ringSize], 0.5f * (left[(size_t) i] + right[(size_t) i])) << i;

    // The track name goes into the slot at the timer's next tick.
    EXPECT_TRUE (s.hihat.satellite.publishNow());
    char name[SatelliteSlot::trackNameSize] {};
    ASSERT_TRUE (slot.copyTrackName (name));
    EXPECT_STREQ (name, "Hats");
    EXPECT_EQ (s.hihat.satellite.getTimerInterval(), 250);

    // "Satellite" off: nothing is written, and the slot and its name stay with the last link.
    test::setPlain (s.hihat, { { "satOn", 0 }, { "satSlot", 5 } });
    const auto written = slot.writeCount, other = vayla()->satellites[4].writeCount;
    for (int pos = n; pos < 2 * n; pos += 512)
    {
        s.timeline.samples = s.start + pos;
        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        s.hihat.processBlock (b, midi);
    }
    EXPECT_EQ (slot.writeCount, written);
    EXPECT_EQ (vayla()->satellites[4].writeCount, other);
    EXPECT_EQ (s.hihat.satSlotIndex(), 2);
}

TEST (HihatBus, AMonoTrackTransmitsItsOnlyChannel)
{
    HihatProcessor h;
    auto layout = h.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (h.setBusesLayout (layout));
    Timeline timeline;
    h.setPlayHead (&timeline);
    test::setPlain (h, { { "satSlot", 4 }, { "syncOn", 0 } });
    h.prepareToPlay (48000, 512);
    const auto x = test::cymbal (4096, 0.3f, 43);
    const std::int64_t start = 310'000'000;
    juce::MidiBuffer midi;
    for (int pos = 0; pos < 4096; pos += 512)
    {
        timeline.samples = start + pos;
        juce::AudioBuffer<float> b (1, 512);
        b.copyFrom (0, 0, x.data() + pos, 512);
        h.processBlock (b, midi);
    }
    const auto& slot = vayla()->satellites[3];
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (slot.ring[(start + i) % SatelliteSlot::ringSize], x[(size_t) i]) << i;
}

// The cymbals duck on the Snare's hits, a little ahead of them, and come back between them; with
// no Snare on the bus nothing changes and the duck lamp stays dark.
TEST (HihatBus, DucksUnderTheSnaresStream)
{
    const auto hits = snareHits (4.0);
    const auto cymbals = test::cymbal (hits.size(), 0.2f, 44);
    const auto run = [&] (bool duckOn, bool snareThere, std::int64_t start, bool& streamOk)
    {
        Session s;
        test::setPlain (s.hihat, test::hihatModulesOff);
        test::setPlain (s.hihat, { { "duckOn", duckOn ? 1.0f : 0.0f }, { "duckSnare", 12 } });
        s.prepare (48000);
        s.start = start;
        if (snareThere)
            s.snareStream = &hits.drumOnly;
        s.play (cymbals);
        streamOk = s.hihat.snareStreamOk.load();
        return s.hihatOut;
    };
    bool okPlain = true, okDucked = false, okAlone = true;
    const auto plain = run (false, true, 320'000'000, okPlain);
    const auto ducked = run (true, true, 330'000'000, okDucked);
    const auto alone = run (true, false, 340'000'000, okAlone);
    EXPECT_FALSE (okPlain); // not read while the duck is off
    EXPECT_TRUE (okDucked);
    EXPECT_FALSE (okAlone);
    EXPECT_EQ (alone, plain);

    const int latency = HihatProcessor::latencyFor (48000, 512);
    const auto p = duckWindows (plain, hits.onsets, latency), d = duckWindows (ducked, hits.onsets, latency);
    ASSERT_GT (p.onHits, 0.0);
    EXPECT_LT (d.onHits, 0.25 * p.onHits);  // well down on the hits
    EXPECT_GT (d.between, 0.8 * p.between); // back before the next
}

TEST (HihatBus, DucksUnderTheRealSnare)
{
    const auto hits = snareHits (3.0);
    const auto cymbals = test::cymbal (hits.size(), 0.2f, 45);
    Session s;
    s.withRealSnare();
    s.snareMic = &hits.drumOnly;
    test::setPlain (s.hihat, test::hihatModulesOff);
    test::setPlain (s.hihat, { { "duckOn", 1 }, { "duckSnare", 12 } });
    s.prepare (48000);
    s.start = 350'000'000;
    s.play (cymbals);
    EXPECT_TRUE (s.snare->sync.isReference.load());
    EXPECT_TRUE (s.hihat.snareStreamOk.load());
    EXPECT_GT (s.hihat.snareDuck.slow.value, 0.0f);

    Session plain;
    test::setPlain (plain.hihat, test::hihatModulesOff);
    plain.prepare (48000);
    plain.start = 360'000'000;
    plain.play (cymbals);
    const int latency = HihatProcessor::latencyFor (48000, 512);
    const auto p = duckWindows (plain.hihatOut, hits.onsets, latency), d = duckWindows (s.hihatOut, hits.onsets, latency);
    EXPECT_LT (d.onHits, 0.5 * p.onHits);
}

// The real Kick, on link 1, cancels the cymbals the Hihat + Cymbal transmits there from its
// microphone, and its satellite lamp names the Hihat's track.
TEST (HihatBus, TheKickCancelsTheCymbalsItTransmits)
{
    constexpr double rate = 48000.0;
    const int n = (int) (12 * rate);
    const auto kicks = test::makeHitTrain ({ .seconds = 12.0, .intervalMs = 750.0, .hitLevel = 0.5f, .bleedLevel = 0.0f });
    const auto cymbals = test::cymbal (n, 0.3f, 46);
    const auto bleed = test::acousticPath (cymbals);
    std::vector<float> kickMic (kicks.drumOnly);
    for (int i = 0; i < n; ++i)
        kickMic[(size_t) i] += bleed[(size_t) i];

    const auto run = [&] (bool cancel, std::int64_t start)
    {
        auto s = std::make_unique<Session>();
        s->withKick();
        s->kickMic = &kickMic;
        test::setPlain (s->hihat, { { "satSlot", 1 }, { "syncOn", 0 } });
        test::setPlain (*s->kick, test::allModulesOff);
        test::setPlain (*s->kick, { { "satOn", cancel ? 1.0f : 0.0f }, { "satSlot", 1 }, { "satAmount", 100 } });
        juce::AudioProcessor::TrackProperties props;
        props.name = juce::String ("Cymbals L");
        s->hihat.updateTrackProperties (props);
        s->prepare (rate);
        s->start = start;
        s->play (cymbals);
        return s;
    };
    const auto off = run (false, 370'000'000);
    const auto on = run (true, 380'000'000);

    const int latency = KickProcessor::latencyFor (rate, 512);
    std::vector<float> residualOn ((size_t) n, 0.0f), residualOff ((size_t) n, 0.0f);
    for (int i = latency; i < n; ++i)
    {
        residualOn[(size_t) i] = on->kickOut[(size_t) i] - kicks.drumOnly[(size_t) (i - latency)];
        residualOff[(size_t) i] = off->kickOut[(size_t) i] - kicks.drumOnly[(size_t) (i - latency)];
    }
    const int from = (int) (10 * rate), to = n;
    const float reductionDb = test::toDb (test::rms (residualOn, from, to) / test::rms (residualOff, from, to));
    EXPECT_LT (reductionDb, -10.0f);
    EXPECT_EQ (on->kick->satellite.satSlotIndex.load(), 0);

    ASSERT_TRUE (on->hihat.satellite.publishNow() || on->hihat.satellite.transmitter.trackName() == "Cymbals L");
    SatelliteLamp lamp ("RX", [&] { return on->kick->satellite.satSlotIndex.load(); }, satelliteBusReader());
    lamp.stopTimer();
    lamp.timerCallback();
    EXPECT_TRUE (lamp.isLit());
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 1 \xc2\xb7 Cymbals L"));
}
