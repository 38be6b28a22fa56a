// The Drum Bus chain: the plain delay with everything off, the phase-matched dry path, the kick
// put back after the Mix blend, and BD Thru on the real Kick's published output.
#include "BusSetup.h"
#include "KickProcessor.h"
#include "bus/Vayla.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace ambrelo;
using ambrelo::test::setPlain;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

float rmsDb (const std::vector<float>& x, int from, int to)
{
    return test::toDb (test::rms (x, from, to));
}

/** Writes a kick track on record 5 block by block, as the Kick plug-in publishes its output. */
struct KickWriter
{
    std::int32_t owner = newOwnerId();
    ~KickWriter() { vayla()->streams[5].release (owner); }

    void write (const std::vector<float>& kick, std::int64_t pos, int n)
    {
        auto& record = vayla()->streams[5];
        record.claim (owner);
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (kick[(size_t) (pos + i)]));
        record.write (pos, kick.data() + pos, n, peak);
    }
};
} // namespace

// BD Thru latched with no Kick anywhere: with every stage out, the input comes out exactly the
// full latency later, and the tracker shows no kick.
TEST (BusChain, WithoutAKickBdThruOnlyDelaysByTheLongerLatency)
{
    BusProcessor bus;
    setPlain (bus, test::busModulesOff);
    setPlain (bus, "bdThru", 2.0f);
    bus.prepareToPlay (rate, block);
    ASSERT_EQ (bus.getLatencySamples(), 2752);
    const auto left = test::whiteNoise (8192, 0.5f, 1), right = test::whiteNoise (8192, 0.5f, 2);
    auto outLeft = left, outRight = right;
    test::playThrough (bus, outLeft, outRight, block);
    for (int i = 0; i < 8192; ++i)
    {
        ASSERT_EQ (outLeft[(size_t) i], i < 2752 ? 0.0f : left[(size_t) (i - 2752)]) << i;
        ASSERT_EQ (outRight[(size_t) i], i < 2752 ? 0.0f : right[(size_t) (i - 2752)]) << i;
    }
    EXPECT_EQ (bus.bdThru.state.load(), BdThruTracker::noKick);
}

// Squash and Loud engaged at amounts too small to act: the dry path has their phase, so every
// Mix gives the same output instead of a comb.
TEST (BusChain, TheDryPathHasThePhaseOfTheEngagedStages)
{
    // Tones at the crossovers, where an unmatched dry path would cancel the wet one outright.
    std::vector<float> left ((size_t) rate, 0.0f);
    for (const double hz : { 80.0, 150.0, 3000.0 })
    {
        const auto tone = test::sine ((int) rate, rate, hz, 0.05f);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] += tone[i];
    }
    const auto right = left;
    std::vector<float> outputs[3];
    const float mixes[3] = { 0.0f, 50.0f, 100.0f };
    for (int k = 0; k < 3; ++k)
    {
        BusProcessor bus;
        setPlain (bus, { { "floorOn", 0.0f }, { "monoLowOn", 0.0f }, { "ameOn", 0.0f }, { "tameOn", 0.0f }, { "input", 0.0f },
                         { "compOn", 1.0f }, { "swell", 0.01f }, { "loud", 0.1f }, { "ceiling", 0.0f }, { "mix", mixes[k] } });
        bus.prepareToPlay (rate, block);
        auto l = left, r = right;
        test::playThrough (bus, l, r, block);
        outputs[k] = l;
    }
    // Compared after the best gain (the level match still settles), so only a difference of
    // shape remains.
    const int from = (int) (0.5 * rate);
    const auto& wet = outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        double ab = 0.0, bb = 0.0;
        for (int i = from; i < (int) rate; ++i)
        {
            ab += (double) outputs[k][(size_t) i] * wet[(size_t) i];
            bb += (double) wet[(size_t) i] * wet[(size_t) i];
        }
        const float g = (float) (ab / bb);
        std::vector<float> diff (wet.size(), 0.0f);
        for (int i = from; i < (int) rate; ++i)
            diff[(size_t) i] = outputs[k][(size_t) i] - g * wet[(size_t) i];
        EXPECT_LT (test::toDb (test::rms (diff, from, (int) rate) / test::rms (wet, from, (int) rate)), -30.0f) << "mix " << mixes[k];
        EXPECT_NEAR (g, 1.0f, 0.1f);
    }
}

// The removed kick comes back after the wet/dry blend: its level does not depend on the Mix.
TEST (BusChain, TheKickComesBackAtFullLevelWhateverTheMix)
{
    const auto kick = test::makeHitTrain ({ .drum = test::Drum::kick, .sampleRate = rate, .seconds = 4.0,
                                            .hitLevel = 0.6f, .bleedLevel = 0.0f }).drumOnly;
    const int n = (int) kick.size();
    for (const float mix : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (mix);
        BusProcessor bus;
        test::Timeline timeline;
        bus.setPlayHead (&timeline);
        setPlain (bus, { { "floorOn", 0.0f }, { "monoLowOn", 0.0f }, { "input", 0.0f }, { "compOn", 1.0f },
                         { "swell", 8.0f }, { "loud", 40.0f }, { "bdThru", 2.0f }, { "mix", mix } });
        bus.prepareToPlay (rate, block);
        // The lock is set by hand here: the analysis thread's own is tested with the real Kick.
        bus.bdThru.analyser.stopThread (2000);
        KickWriter writer;
        std::vector<float> left = kick, right = kick;
        juce::MidiBuffer midi;
        for (int pos = 0; pos + block <= n; pos += block)
        {
            writer.write (kick, pos, block);
            bus.bdThru.analyser.lag.store (0);
            bus.bdThru.analyser.state.store (virveli::SyncAnalyser::locked);
            timeline.samples = pos;
            float* ch[2] = { left.data() + pos, right.data() + pos };
            juce::AudioBuffer<float> buffer (ch, 2, block);
            bus.processBlock (buffer, midi);
        }
        EXPECT_EQ (bus.bdThru.state.load(), BdThruTracker::removing);
        const int from = (int) (2.0 * rate), to = n - block;
        EXPECT_NEAR (rmsDb (left, from, to), rmsDb (kick, from - 2752, to - 2752), 1.0f);
    }
}

// The real Kick library in the same process: its output, delayed and scaled as a drum group sums
// it, plus a snare and cymbal bleed, through the Drum Bus with BD Thru Full. The analysis thread
// finds the lag, the kick leaves the processed part, and comes back out as the Kick made it.
TEST (BusChain, BdThruFindsTheRealKicksOutputInTheBusAndPutsItBackUntouched)
{
    const int n = (int) (14.0 * rate);
    // One kick and one snare a second, a gated kick track: windows between the hits give the
    // analysis its energy floor.
    const auto track = test::makeHitTrain ({ .drum = test::Drum::kick, .sampleRate = rate, .seconds = 14.0,
                                             .intervalMs = 1000.0, .bleedLevel = 0.0f });
    const auto others = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = rate, .seconds = 14.0,
                                              .firstHitMs = 550.0, .intervalMs = 1000.0, .hitLevel = 0.3f,
                                              .bleedLevel = 0.01f, .seed = 5 });
    constexpr int groupDelay = 200;
    constexpr float groupScale = 0.7f;

    test::Timeline timeline;
    auto kick = std::make_unique<KickProcessor>();
    kick->setPlayHead (&timeline);
    setPlain (*kick, "gateOn", 1.0f); // a gated kick track: the stream is quiet between hits
    kick->prepareToPlay (rate, block);

    const std::pair<const char*, float> settings[] = { { "floorOn", 0.0f }, { "monoLowOn", 0.0f }, { "input", 0.0f },
                                                       { "compOn", 1.0f }, { "swell", 8.0f }, { "violence", 50.0f },
                                                       { "dist", 40.0f }, { "loud", 50.0f }, { "bdThru", 2.0f } };
    BusProcessor withKick, withoutKick; // the group, and the same group without its kick
    for (auto* bus : { &withKick, &withoutKick })
    {
        bus->setPlayHead (&timeline);
        setPlain (*bus, settings);
        bus->prepareToPlay (rate, block);
    }
    // A tracker of our own on the same stream, held at the bus's lock, shows what the chain's
    // tracker takes out.
    BdThruTracker mirror;
    mirror.prepare (rate, block, withKick.lookahead);
    mirror.analyser.stopThread (2000);

    std::vector<float> kickOut[2] = { std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) };
    std::vector<float> group[2], rest[2], removed ((size_t) n, 0.0f), kickInBus ((size_t) n, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        group[c].assign ((size_t) n, 0.0f);
        rest[c] = c == 0 ? others.left : others.right;
    }
    juce::MidiBuffer midi;
    for (int pos = 0; pos + block <= n; pos += block)
    {
        timeline.samples = pos;
        {
            for (int c = 0; c < 2; ++c)
                std::copy_n ((c == 0 ? track.left : track.right).begin() + pos, block, kickOut[c].begin() + pos);
            float* ch[2] = { kickOut[0].data() + pos, kickOut[1].data() + pos };
            juce::AudioBuffer<float> buffer (ch, 2, block);
            kick->processBlock (buffer, midi); // publishes on record 5
        }
        for (int i = pos; i < pos + block; ++i)
        {
            const int s = i - groupDelay;
            kickInBus[(size_t) i] = s >= 0 ? groupScale * kickOut[0][(size_t) s] : 0.0f;
            for (int c = 0; c < 2; ++c)
                group[c][(size_t) i] = (s >= 0 ? groupScale * kickOut[c][(size_t) s] : 0.0f) + rest[c][(size_t) i];
        }

        mirror.analyser.lag.store (withKick.bdThru.analyser.lag.load());
        mirror.analyser.state.store (withKick.bdThru.analyser.state.load());
        mirror.readKickStream (1.0f, pos, block);
        for (int i = 0; i < block; ++i)
        {
            removed[(size_t) (pos + i)] = mirror.process (0, group[0][(size_t) (pos + i)], i);
            mirror.process (1, group[1][(size_t) (pos + i)], i);
        }

        for (auto [bus, source] : { std::pair { &withKick, group }, std::pair { &withoutKick, rest } })
        {
            float* ch[2] = { source[0].data() + pos, source[1].data() + pos };
            juce::AudioBuffer<float> buffer (ch, 2, block);
            bus->processBlock (buffer, midi);
        }
        // The analysis runs in real time in a host: let it keep up.
        for (int wait = 0; wait < 200 && withKick.bdThru.analyser.fifo.getFreeSpace() < 4 * block; ++wait)
            juce::Thread::sleep (1);
    }

    ASSERT_EQ (withKick.bdThru.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_NEAR (withKick.bdThru.analyser.lag.load(), groupDelay, 2);
    // What the editor shows.
    EXPECT_EQ (withKick.bdThru.state.load(), BdThruTracker::removing);
    EXPECT_LT (withKick.bdThru.residualDb.load(), -2.0f);

    // Over the last four seconds: the kick left in the processed part, against the kick in the bus.
    const int from = n - (int) (4.0 * rate), to = n - block;
    constexpr int busDelay = BdThruTracker::busDelaySamples;
    std::vector<float> leftIn ((size_t) n, 0.0f), kickDelayed ((size_t) n, 0.0f);
    for (int i = from; i < to; ++i)
    {
        leftIn[(size_t) i] = removed[(size_t) i] - others.left[(size_t) (i - busDelay)];
        kickDelayed[(size_t) i] = kickInBus[(size_t) (i - busDelay)];
    }
    const float depth = rmsDb (leftIn, from, to) - rmsDb (kickDelayed, from, to);
    EXPECT_LT (depth, -20.0f);

    // What the kick adds to the output is the kick of the bus, one latency late: it went round
    // Squash, Dist, America and Loud.
    const int latency = withKick.getLatencySamples();
    ASSERT_EQ (latency, 2752);
    std::vector<float> added ((size_t) n, 0.0f), expected ((size_t) n, 0.0f);
    for (int i = from; i < to; ++i)
    {
        added[(size_t) i] = group[0][(size_t) i] - rest[0][(size_t) i] - kickInBus[(size_t) (i - latency)];
        expected[(size_t) i] = kickInBus[(size_t) (i - latency)];
    }
    const float mismatch = rmsDb (added, from, to) - rmsDb (expected, from, to);
    EXPECT_LT (mismatch, -15.0f); // what is left of the kick went through the heavy processing
    std::printf ("[ measured ] real Kick: lag %d, kick removed from the processed part by %.1f dB, "
                 "what the kick adds to the output differs from the kick of the bus by %.1f dB\n",
                 withKick.bdThru.analyser.lag.load(), -depth, mismatch);
}

// Full-scale noise driven 12 dB into Loud at full depth: nothing leaves above the ceiling.
TEST (BusChain, TheCeilingHoldsOnFullScaleNoise)
{
    for (const float ceilingDb : { -0.3f, -6.0f })
    {
        SCOPED_TRACE (ceilingDb);
        BusProcessor bus;
        setPlain (bus, { { "input", 12.0f }, { "output", 12.0f }, { "loud", 100.0f }, { "compOn", 1.0f },
                         { "swell", 12.0f }, { "dist", 60.0f }, { "mix", 50.0f }, { "ceiling", ceilingDb } });
        bus.prepareToPlay (rate, block);
        auto left = test::whiteNoise ((int) rate, 1.0f, 7), right = test::whiteNoise ((int) rate, 1.0f, 8);
        test::playThrough (bus, left, right, block);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        EXPECT_LE (test::peak (left, 0, (int) rate), ceiling);
        EXPECT_LE (test::peak (right, 0, (int) rate), ceiling);
        EXPECT_GT (test::peak (left, 0, (int) rate), 0.9f * ceiling);
    }
}
