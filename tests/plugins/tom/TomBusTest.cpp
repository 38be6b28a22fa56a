// The Tom on the shared bus beside a real Snare processor in the same process: the Snare publishes
// the reference on record 0, the Tom publishes record 3 and aligns its time to the Snare; it
// never flips its polarity, so an inverted lock leaves it at the link's base delay.
#include "AmbreloSnareProcessor.h"
#include "TomProcessor.h"
#include "bus/HitTrain.h"
#include "bus/Vayla.h"
#include "support/ParameterSetup.h"
#include "support/Timeline.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace ambrelo;

namespace
{
using test::Timeline;

using test::waitUntil;

constexpr std::pair<const char*, float> tomPlain[] = {
    { "eqOn", 0 }, { "gateOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 },
    { "limOn", 0 }, { "bleed", 0 }, { "slam", 0 }, { "orgasm", 0 }, { "syncOn", 1 },
};

/** A Snare and a Tom in host order on one timeline, block by block; a second Tom without sync
    plays the same track as the reference of an unaligned output. */
struct Session
{
    AmbreloSnareProcessor snare;
    TomProcessor tom, unaligned;
    Timeline timeline;
    std::vector<float> out, plain;

    Session (std::int64_t start)
    {
        timeline.samples = start;
        for (juce::AudioProcessor* p : { (juce::AudioProcessor*) &snare, (juce::AudioProcessor*) &tom, (juce::AudioProcessor*) &unaligned })
            p->setPlayHead (&timeline);
        test::setPlain (snare, "syncOn", 1);
        test::setPlain (tom, tomPlain);
        test::setPlain (unaligned, tomPlain);
        test::setPlain (unaligned, "syncOn", 0);
        snare.prepareToPlay (48000.0, 512);
        tom.prepareToPlay (48000.0, 512);
        unaligned.prepareToPlay (48000.0, 512);
    }

    void play (const std::vector<float>& ref, const std::vector<float>& mic, int from, int to)
    {
        out.resize (mic.size());
        plain.resize (mic.size());
        juce::MidiBuffer midi;
        const std::int64_t start = timeline.samples - from;
        for (int pos = from; pos < to; pos += 512)
        {
            const int len = std::min (512, to - pos);
            timeline.samples = start + pos;
            juce::AudioBuffer<float> s (2, len), t (2, len), u (2, len);
            for (int c = 0; c < 2; ++c)
            {
                s.copyFrom (c, 0, ref.data() + pos, len);
                t.copyFrom (c, 0, mic.data() + pos, len);
                u.copyFrom (c, 0, mic.data() + pos, len);
            }
            snare.processBlock (s, midi);
            tom.processBlock (t, midi);
            unaligned.processBlock (u, midi);
            std::copy_n (t.getReadPointer (0), len, out.begin() + pos);
            std::copy_n (u.getReadPointer (0), len, plain.begin() + pos);
        }
        timeline.samples = start + to;
    }
};
} // namespace

TEST (TomBus, PublishesRecord3AndLocksToTheSnareInTimeOnly)
{
    constexpr double rate = 48000.0;
    constexpr int lag = 40;
    const int n = (int) (20 * rate), tail = (int) (0.5 * rate), section = 4096;
    const auto ref = test::hitTrain (n, 41);
    const int latency = TomProcessor::latencyFor (rate, 512);

    struct Case { const char* what; float polarity; };
    for (const auto& c : { Case { "in phase", 1.0f }, Case { "inverted", -1.0f } })
    {
        SCOPED_TRACE (c.what);
        const auto mic = test::shifted (ref, lag, c.polarity, 33);
        Session s (c.polarity > 0 ? 90'000'000 : 100'000'000);
        auto& analyser = s.tom.sync.analyser;
        const auto locked = [&] { return analyser.state.load() == virveli::SyncAnalyser::locked; };

        int played = 0;
        while (played + section <= n - tail && ! locked())
        {
            ASSERT_TRUE (waitUntil ([&] { return analyser.fifo.getFreeSpace() >= section; }, std::chrono::seconds (10)));
            s.play (ref, mic, played, played + section);
            played += section;
        }
        ASSERT_TRUE (waitUntil (locked, std::chrono::seconds (10))) << "after " << played / rate << " s";
        EXPECT_EQ (analyser.lag.load(), lag);
        EXPECT_EQ (analyser.polarity.load(), c.polarity);
        // The Tom's stream is on record 3, owned by it.
        EXPECT_EQ (vayla()->streams[3].ownerId, s.tom.sync.ownerId);

        // Until the lock, the base delay: sample for sample what a Tom without sync gives.
        for (int i = latency; i < played - section; ++i)
            ASSERT_EQ (s.out[(size_t) i], s.plain[(size_t) i]) << i;

        s.play (ref, mic, played, played + tail);
        const int settled = played + 2 * 512 + 480;
        if (c.polarity > 0)
        {
            // In time with the Snare: 40 samples earlier than the unaligned Tom.
            EXPECT_EQ (s.tom.sync.delays[0].newDelay, s.tom.maxLagSamples - lag);
            // (After the crossfade the low cut's answer to it dies away.)
            double residue = 0.0, level = 0.0;
            for (int i = settled + 4800; i < played + tail - lag; ++i)
            {
                const double d = s.out[(size_t) i] - s.plain[(size_t) (i + lag)];
                residue += d * d;
                level += (double) s.plain[(size_t) (i + lag)] * s.plain[(size_t) (i + lag)];
            }
            EXPECT_LT (10.0 * std::log10 (residue / level), -40.0);
        }
        else
        {
            // An inverted lock is not applied: the base delay and the own polarity stay.
            EXPECT_EQ (s.tom.sync.delays[0].newDelay, s.tom.maxLagSamples);
            for (int i = played; i < played + tail; ++i)
                ASSERT_EQ (s.out[(size_t) i], s.plain[(size_t) i]) << i;
        }
    }
}
