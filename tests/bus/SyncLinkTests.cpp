/*
 * These tests feed SyncLink contiguous blocks at explicit positions and compare its delay output,
 * lock state and bus records with exact expectations. A block goes first to processBlock, which
 * deals with the records and the delay settings, and then sample by sample through the link's
 * delays. Most tests stop the analyser's thread and use restoreLock in place of a measurement, so
 * the outcome does not depend on timing; the last one leaves the threads running. The records
 * behind ambrelo::vayla() are shared by the whole process, so each test with a signal to align
 * takes its own range of positions, and links must give their records back.
 */
#include "bus/SyncLink.h"

#include "bus/HitTrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include <chrono>
#include <thread>

using namespace virveli;

namespace
{
// The signals are cut into whole blocks of this size. Eight of them, 2048 samples, outlast the
// 240-sample delay and the 480-sample fade at 48 kHz together.
constexpr int block = 256;
constexpr int lookback = 1024;

/** A link with its analyser thread stopped, so the test alone decides what it measures. */
void prepareQuiet (SyncLink& link, double rate, int maxBlock, const SyncConfig& config)
{
    link.prepare (rate, maxBlock, lookback, config);
    // Stopping comes after prepare because prepare starts the thread; the other way round the
    // analyser would be running during the test.
    link.analyser.stopThread (2000);
}

/** Runs one block of a mono signal through the link and its delays (both channels alike). */
std::vector<float> run (SyncLink& link, bool syncOn, std::int64_t pos, const float* in, int n)
{
    const float* channels[] = { in, in };
    // This has to precede the delays: a lock taken up here starts its fade on the first sample of
    // the same block, which the crossfade test relies on when it counts from lockAt.
    link.processBlock (syncOn, pos, n, channels, 2);
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        out[(size_t) i] = link.delays[0].process (in[i]);
        // The result is dropped, but the second delay must still advance so that both channels
        // stay in step.
        link.delays[1].process (in[i]);
    }
    return out;
}

/** The block position where a test starts: past anything earlier tests of this process wrote. */
std::int64_t freshPosition()
{
    // The first call returns 11'000'000 and each later one 10'000'000 more. A test must stay below
    // that length; the longest signal here is 20 s at 48 kHz, 960'000 samples.
    static std::int64_t next = 1'000'000;
    next += 10'000'000;
    return next;
}

// Sets an environment variable for the length of a scope. Declare it before the link that should
// see it. The destructor removes the variable and does not bring back a value it had before.
struct EnvVar
{
    const char* name;
    // Only the pointer to the name is kept, so the string must outlive this object; the callers
    // pass literals. The final 1 makes setenv replace an existing value.
    EnvVar (const char* n, const char* value) : name (n) { setenv (n, value, 1); }
    ~EnvVar() { unsetenv (name); }
};
} // namespace

// The largest lag is a fixed time per configuration, rounded to samples: 5 ms for the kick gives
// 240 at 48 kHz, 10 ms for the overhead gives 960 at 96 kHz, and 7 ms for the hihat gives 308.7,
// so 309, at 44.1 kHz.
TEST (SyncLink, UnlockedOrOffDelaysByExactlyMaxLag)
{
    struct Case
    {
        const char* what;
        SyncConfig config;
        double rate;
        int maxBlock;
        bool syncOn;
        int expected;
    };
    for (const auto& c : { Case { "kick, off", syncConfig::kick, 48000.0, block, false, 240 },
                           Case { "kick, on without a reference", syncConfig::kick, 48000.0, block, true, 240 },
                           Case { "overhead at 96 kHz, on", syncConfig::overhead, 96000.0, block, true, 960 },
                           Case { "hihat at 44.1 kHz, off", syncConfig::hihatCymbal, 44100.0, block, false, 309 },
                           Case { "kick at 44.1 kHz: 220.5 rounds to even", syncConfig::kick, 44100.0, block, true, 220 },
                           Case { "blocks longer than prepared", syncConfig::tom, 192000.0, 16, true, 960 } })
    {
        SCOPED_TRACE (c.what);
        SyncLink link;
        prepareQuiet (link, c.rate, c.maxBlock, c.config);
        EXPECT_EQ (link.maxLag, c.expected);

        // A single impulse shows delay and gain at once: it must come out unchanged at 100 +
        // expected, at most 1060 and so well inside the 4096 samples, with exact zeros everywhere
        // else.
        std::vector<float> in (4096, 0.0f), out;
        in[100] = 1.0f;
        const auto pos = freshPosition();
        for (int b = 0; b < 4096; b += block)
        {
            const auto o = run (link, c.syncOn, pos + b, in.data() + b, block);
            out.insert (out.end(), o.begin(), o.end());
        }
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (out[(size_t) i], i == 100 + c.expected ? 1.0f : 0.0f) << "sample " << i;
        // Holds for the cases with sync on too: with no Snare publishing, there is nothing to
        // measure against.
        EXPECT_EQ (link.analyser.state.load(), SyncAnalyser::idle);
    }
}

namespace
{
/** A Snare publishing the reference and one other channel reading it, block by block. */
struct SnareAndChannel
{
    SyncLink snare, channel;
    std::int64_t pos = freshPosition();
    std::vector<float> output;

    explicit SnareAndChannel (const SyncConfig& config)
    {
        prepareQuiet (snare, 48000.0, block, syncConfig::snare);
        prepareQuiet (channel, 48000.0, block, config);
    }

    /** n samples of a 100 Hz tone on both; the channel's delayed output is kept. */
    void play (int n, bool channelSyncOn = true)
    {
        // Plays whole blocks, so n is rounded up: 300 would play 512 samples.
        for (int done = 0; done < n; done += block)
        {
            std::vector<float> tone (block);
            for (int i = 0; i < block; ++i)
                tone[(size_t) i] = std::sin (2.0 * M_PI * 100.0 * (double) (pos + i) / 48000.0);
            // The Snare runs first so that its block is published before the channel handles the
            // same positions. The tone's phase comes from the absolute position, which keeps it
            // continuous across blocks and calls.
            run (snare, true, pos, tone.data(), block);
            const auto out = run (channel, channelSyncOn, pos, tone.data(), block);
            output.insert (output.end(), out.begin(), out.end());
            pos += block;
        }
    }

    /** The channel's output at absolute sample index k of what was played, as a tone delayed by d. */
    double toneAt (std::int64_t firstPos, std::size_t k, int d, float gain) const
    {
        // firstPos must be read before the first play. The formula knows nothing of the start, so
        // for k below d it gives a tone where the real output is still silent.
        return gain * std::sin (2.0 * M_PI * 100.0 * (double) (firstPos + (std::int64_t) k - d) / 48000.0);
    }
};
} // namespace

TEST (SyncLink, LockMovesTheDelayWithATenMillisecondCrossfade)
{
    struct Case
    {
        const char* what;
        SyncConfig config;
        float polarity;
        int delay;
        float gain;
    };
    // A lock at lag 24 leaves 240 - 24 = 216 samples of delay. On inverted polarity the kick takes
    // the lag and flips its sign, while tom and snare bottom ignore the lock and stay at 240 with
    // gain 1.
    for (const auto& c : { Case { "kick, in polarity", syncConfig::kick, 1.0f, 240 - 24, 1.0f },
                           Case { "kick, inverted: flipped", syncConfig::kick, -1.0f, 240 - 24, -1.0f },
                           Case { "tom, in polarity", syncConfig::tom, 1.0f, 240 - 24, 1.0f },
                           Case { "tom, inverted: not applied", syncConfig::tom, -1.0f, 240, 1.0f },
                           Case { "snare bottom, inverted: not applied", syncConfig::snareBottom, -1.0f, 240, 1.0f } })
    {
        SCOPED_TRACE (c.what);
        SnareAndChannel pair (c.config);
        const auto firstPos = pair.pos;
        pair.play (8 * block);
        EXPECT_TRUE (pair.snare.isReference.load());
        EXPECT_EQ (pair.snare.analyser.state.load(), SyncAnalyser::reference);
        EXPECT_TRUE (pair.channel.refOk.load()) << "the channel reads the Snare's stream";

        // The lock only takes effect in the next processBlock, so lockAt, the number of samples
        // output so far, is the index where the fade begins.
        pair.channel.restoreLock (24.0, c.polarity);
        const std::size_t lockAt = pair.output.size();
        pair.play (8 * block);

        EXPECT_EQ (pair.channel.delays[0].newDelay, c.delay);
        EXPECT_EQ (pair.channel.delays[0].newGain, c.gain);
        const auto& y = pair.output;
        const int fade = 480;
        double largestStep = 0.0;
        // Starting at 240 would count the step from silence into the tone, whose phase there is
        // arbitrary. The limit below allows the tone's own slope plus 2 / 480 per sample, the most
        // a linear fade between taps of -1 and 1 can add.
        for (std::size_t k = 241; k < y.size(); ++k) // from the tone's arrival on
            largestStep = std::max (largestStep, (double) std::abs (y[k] - y[k - 1]));
        // A 100 Hz tone at 48 kHz moves by at most 2 pi 100 / 48000 = 0.0131 per sample; a jump
        // to another tap would move it by up to 0.3 at once.
        EXPECT_LT (largestStep, 0.0131 * 1.05 + 2.0 / fade) << "no click";
        for (std::size_t k = lockAt + fade; k < y.size(); ++k)
            ASSERT_NEAR (y[k], pair.toneAt (firstPos, k, c.delay, c.gain), 1e-5) << "after the fade, sample " << k;
        for (std::size_t k = 0; k < lockAt; ++k)
            ASSERT_NEAR (y[k], k < 240 ? 0.0 : pair.toneAt (firstPos, k, 240, 1.0f), 1e-5) << "before the lock, sample " << k;
        if (c.delay != 240)
        {
            // Halfway through, half of each tap.
            const auto k = lockAt + fade / 2;
            EXPECT_NEAR (y[k], 0.5 * pair.toneAt (firstPos, k, 240, 1.0f) + 0.5 * pair.toneAt (firstPos, k, c.delay, c.gain), 1e-3);
        }
    }
}

TEST (SyncLink, SecondSnareFollowsTheFirstUntilItLeaves)
{
    SnareAndChannel pair (syncConfig::snare); // the "channel" is a second Snare
    pair.play (8 * block);
    EXPECT_TRUE (pair.snare.isReference.load());
    EXPECT_FALSE (pair.channel.isReference.load()) << "record 0 has its writer";
    EXPECT_TRUE (pair.channel.refOk.load()) << "it reads the first Snare like any other channel";
    EXPECT_EQ (ambrelo::vayla()->streams[0].ownerId, pair.snare.ownerId);

    std::vector<float> silence (block, 0.0f);
    // The order matters: the first Snare gives up the record in this call, so the second finds it
    // free in the very next one, at the same position.
    run (pair.snare, false, pair.pos, silence.data(), block);
    run (pair.channel, true, pair.pos, silence.data(), block);
    EXPECT_TRUE (pair.channel.isReference.load());
    EXPECT_EQ (pair.channel.analyser.state.load(), SyncAnalyser::reference);
}

TEST (SyncLink, ReferenceOffFreesRecordZeroAndChannelsKeepTheirDelay)
{
    SnareAndChannel pair (syncConfig::kick);
    pair.play (8 * block);
    pair.channel.restoreLock (24.0, 1.0f);
    // One block of 256 is shorter than the fade, but newDelay is the fade's target and is set as
    // soon as the lock is taken up.
    pair.play (block);
    ASSERT_EQ (pair.channel.delays[0].newDelay, 216);

    // The Snare switches sync off: record 0 is free at once, the channel's reads fail, its
    // analyser goes idle and its delay stays where it was until its own sync goes off.
    std::vector<float> silence (block, 0.0f);
    run (pair.snare, false, pair.pos, silence.data(), block);
    EXPECT_FALSE (pair.snare.isReference.load());
    EXPECT_EQ (ambrelo::vayla()->streams[0].ownerId, 0);
    run (pair.channel, true, pair.pos, silence.data(), block);
    EXPECT_FALSE (pair.channel.refOk.load());
    EXPECT_EQ (pair.channel.analyser.state.load(), SyncAnalyser::idle);
    EXPECT_EQ (pair.channel.delays[0].newDelay, 216);
    // Sync off is what sends the channel back to its largest lag; losing the reference alone did
    // not.
    run (pair.channel, false, pair.pos + block, silence.data(), block);
    EXPECT_EQ (pair.channel.delays[0].newDelay, 240);
}

TEST (SyncLink, WritesItsOwnRecordWhetherSyncIsOnOrOffAndReleasesIt)
{
    // The reference stays valid after the inner scope because the record belongs to the bus, not
    // to the link, which allows the check after the destructor.
    auto& record = ambrelo::vayla()->streams[3];
    {
        SyncLink tom;
        prepareQuiet (tom, 48000.0, block, syncConfig::tom);
        std::vector<float> in (block, 0.5f);
        const auto pos = freshPosition();
        run (tom, false, pos, in.data(), block);
        EXPECT_TRUE (tom.ownClaimed.load());
        EXPECT_EQ (record.ownerId, tom.ownerId);
        // lastPos is inclusive: it names the last sample written, not the next one.
        EXPECT_EQ (record.lastPos, pos + block - 1);
        EXPECT_FLOAT_EQ (record.peak, 0.5f);
        tom.releaseRecords();
        EXPECT_EQ (record.ownerId, 0);
        // A release is not final: the next processed block claims the record again.
        run (tom, true, pos + block, in.data(), block);
        EXPECT_EQ (record.ownerId, tom.ownerId);
    }
    EXPECT_EQ (record.ownerId, 0) << "the destructor gives it back";
}

// restoreLock takes the lag in samples at 48 kHz, so 24 becomes 48 at 96 kHz, and the limit is the
// kick's 5 ms, 480 samples. The polarity keeps only its sign: -0.5 becomes -1.
TEST (SyncLink, RestoredLockIsRescaledAndClamped)
{
    SyncLink link;
    prepareQuiet (link, 96000.0, block, syncConfig::kick);
    link.restoreLock (24.0, -0.5f);
    EXPECT_EQ (link.analyser.lag.load(), 48);
    EXPECT_EQ (link.analyser.polarity.load(), -1.0f);
    EXPECT_EQ (link.analyser.state.load(), SyncAnalyser::locked);
    link.restoreLock (-5000.0, 1.0f);
    EXPECT_EQ (link.analyser.lag.load(), -480);
    // Beyond the int range once rescaled: still clamped, never wrapped round.
    link.restoreLock (2.0e9, 1.0f);
    // 2.0e9 doubles to 4.0e9, above the int maximum of 2'147'483'647, so the clamp has to come
    // before the conversion to int.
    EXPECT_EQ (link.analyser.lag.load(), 480);
    link.restoreLock (-1.0e30, 1.0f);
    EXPECT_EQ (link.analyser.lag.load(), -480);
}

TEST (SyncLink, ALagThatIsNoNumberRestoresNoLock)
{
    for (const double lag : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        SCOPED_TRACE (lag);
        SyncLink link;
        prepareQuiet (link, 48000.0, block, syncConfig::kick);
        const auto before = link.analyser.state.load();
        link.restoreLock (lag, -1.0f);
        EXPECT_EQ (link.analyser.state.load(), before);
        EXPECT_NE (link.analyser.state.load(), SyncAnalyser::locked);
        EXPECT_FALSE (link.restoredLockPending.load());
        // Lag and polarity keep their defaults: the -1 passed along is dropped with the bad lag.
        EXPECT_EQ (link.analyser.lag.load(), 0);
        EXPECT_EQ (link.analyser.polarity.load(), 1.0f);

        // Nor does it touch the alignment: the link still delays by exactly its largest lag.
        std::vector<float> impulse ((size_t) block, 0.0f);
        impulse[0] = 1.0f;
        // One block is enough, since the impulse at 0 comes out at index 240, inside the 256
        // samples.
        const auto out = run (link, true, freshPosition(), impulse.data(), block);
        EXPECT_EQ (out[(size_t) link.maxLag], 1.0f);
    }
}

TEST (SyncLink, BandOverrideTakesExactlyTwoNumbers)
{
    struct Case
    {
        const char* text;
        float low, high;
    };
    // Text that is not exactly two numbers is dropped whole: "60" does not set the low edge alone
    // but leaves the kick's 50 to 400 Hz.
    for (const auto& c : { Case { "60,300", 60.0f, 300.0f }, Case { "60", 50.0f, 400.0f },
                           Case { "60,300,500", 50.0f, 400.0f }, Case { "60,,300", 50.0f, 400.0f } })
    {
        SCOPED_TRACE (c.text);
        EnvVar band ("AMBRELO_SYNC_BAND", c.text);
        SyncLink link;
        prepareQuiet (link, 48000.0, block, syncConfig::kick);
        EXPECT_EQ (link.band.lowHz, c.low);
        EXPECT_EQ (link.band.highHz, c.high);
        EXPECT_EQ (link.analyser.band.highHz, c.high);
    }
}

TEST (SyncLink, ChannelOverrideChoosesTheSyncSource)
{
    struct Case
    {
        const char* value;
        float expected;
    };
    // Left 0.2, right 0.6: the right alone, or the mean.
    for (const auto& c : { Case { "1", 0.6f }, Case { "0", 0.2f }, Case { "5", 0.4f }, Case { "-1", 0.4f } })
    {
        SCOPED_TRACE (c.value);
        EnvVar channel ("AMBRELO_SYNC_KANAVA", c.value);
        SyncLink kick;
        prepareQuiet (kick, 48000.0, block, syncConfig::kick);
        std::vector<float> left (block, 0.2f), right (block, 0.6f);
        const float* channels[] = { left.data(), right.data() };
        const auto pos = freshPosition();
        // Called directly because run feeds both channels the same signal, which would hide the
        // choice.
        kick.processBlock (false, pos, block, channels, 2);
        auto& record = ambrelo::vayla()->streams[1];
        EXPECT_FLOAT_EQ (record.ring[(pos + 10) & (ambrelo::StreamRecord::ringSize - 1)], c.expected);
    }
}

TEST (SyncLink, BadInputReachesNeitherTheBusNorTheAnalyser)
{
    SnareAndChannel pair (syncConfig::kick);
    // Good blocks come first so that the channel is already reading the reference and handing
    // pairs to its analyser when the bad block arrives.
    pair.play (8 * block);
    std::vector<float> bad (block, std::nanf (""));
    bad[3] = INFINITY;
    const auto pos = pair.pos;
    run (pair.snare, true, pos, bad.data(), block);
    run (pair.channel, true, pos, bad.data(), block);
    auto& ref = ambrelo::vayla()->streams[0];
    auto& own = ambrelo::vayla()->streams[1];
    for (int i = 0; i < block; ++i)
    {
        ASSERT_EQ (ref.ring[(pos + i) & (ambrelo::StreamRecord::ringSize - 1)], 0.0f);
        ASSERT_EQ (own.ring[(pos + i) & (ambrelo::StreamRecord::ringSize - 1)], 0.0f);
    }
    // The peak covers the latest block only: the tone before it peaked near 1.
    EXPECT_EQ (own.peak, 0.0f);
    // Nothing non-finite waits in the analyser's FIFO either.
    for (float v : pair.channel.analyser.ownFifo)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (SyncLink, DebugFlagFollowsTheEnvironment)
{
    // These links are never prepared, so the flag must be read on construction, and anew for each
    // link. This line fails if the variable is already set where the tests run.
    EXPECT_FALSE (SyncLink().analyser.debug);
    EnvVar debug ("AMBRELO_SYNC_DEBUG", "");
    EXPECT_TRUE (SyncLink().analyser.debug) << "set to anything, even empty";
}

TEST (SyncLink, UnpreparedLinkIsHarmless)
{
    SyncLink link;
    std::vector<float> in (block, 0.5f);
    const float* channels[] = { in.data() };
    link.processBlock (true, 0, block, channels, 1);
    // Without prepare the delay passes its input straight through.
    EXPECT_EQ (link.delays[0].process (0.25f), 0.25f);
}

TEST (SyncLink, RealThreadsAlignAChannelToTheSnare)
{
    SyncLink snare, kick;
    snare.prepare (48000.0, block, lookback, syncConfig::snare);
    kick.prepare (48000.0, block, lookback, syncConfig::kick);
    ASSERT_TRUE (kick.analyser.isThreadRunning());

    const auto ref = ambrelo::test::hitTrain (48000 * 20, 51);
    const auto own = ambrelo::test::shifted (ref, 37, 1.0f, 52);
    auto pos = freshPosition();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // Ends at the lock or when the 20 s run out; in the second case the assertion after the loop
    // fails.
    for (size_t at = 0; at + block <= ref.size() && kick.analyser.state.load() != SyncAnalyser::locked; at += block)
    {
        // Feed no faster than the analyser takes pairs, as a real-time host would.
        while (kick.analyser.fifo.getFreeSpace() < block && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_LT (std::chrono::steady_clock::now(), deadline);
        const float* refChannels[] = { ref.data() + at };
        const float* ownChannels[] = { own.data() + at };
        snare.processBlock (true, pos, block, refChannels, 1);
        kick.processBlock (true, pos, block, ownChannels, 1);
        pos += block;
    }
    ASSERT_EQ (kick.analyser.state.load(), SyncAnalyser::locked);
    EXPECT_EQ (kick.analyser.lag.load(), 37);
    std::vector<float> silence (block, 0.0f);
    const float* channels[] = { silence.data() };
    // The loop can stop before any block has taken up the lock, so one more is needed to move the
    // delay to 240 - 37 = 203.
    snare.processBlock (true, pos, block, channels, 1);
    kick.processBlock (true, pos, block, channels, 1);
    EXPECT_EQ (kick.delays[0].newDelay, 240 - 37);
}
