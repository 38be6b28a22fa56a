/*
 * Tests how the lag and polarity between two signals are found from short windows of audio.
 * Samples of both signals go through a FIFO, each window may add a vote for a lag and a sign, and
 * enough agreeing votes lock the result. Most tests call configure and analyse windows on their
 * own thread, which lets them read votes and floors directly; prepare also starts the analyser's
 * thread, which must be stopped before those are read. State, lag and polarity are atomics and can
 * be read while it runs.
 */
#include "bus/SyncAnalyser.h"

#include "bus/HitTrain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace virveli;
using ambrelo::test::hitTrain;
using ambrelo::test::shifted;

namespace
{
constexpr double rate = 48000.0;
constexpr int kickMaxLag = 240; // 5 ms
const SyncBand kickBand { 50.0f, 400.0f, true };

// Remembers what the analyser showed after each window. onlyState is -2 before the first window
// and -3 once two different states were seen, so stateAlways is false for a run without windows
// too.
struct WindowTrace
{
    int windows = 0;
    int firstLockVotes = -1; // votes held when the state first became locked
    bool everVoted = false;
    bool stateAlways (int s) const { return onlyState == s; }
    int onlyState = -2;
    void see (int s)
    {
        // -3 stays for good, because no state passed in equals it.
        onlyState = onlyState == -2 || onlyState == s ? s : -3;
    }
};

/** Feeds own/reference through the FIFO and analyses every window as the thread would. */
WindowTrace drive (SyncAnalyser& analyser, const std::vector<float>& own, const std::vector<float>& ref)
{
    WindowTrace trace;
    size_t fed = 0;
    while (fed < own.size())
    {
        // push may take fewer samples than offered, so fed moves on by what it took and the rest
        // is offered again. Both vectors must have the same length, as own's size alone sets the
        // limit.
        fed += (size_t) analyser.push (own.data() + fed, ref.data() + fed, (int) std::min<size_t> (4096, own.size() - fed));
        // Empties the FIFO of whole windows before the next push. Otherwise it would fill up, push
        // would take nothing and the outer loop would not end.
        while (analyser.analyseNextWindow())
        {
            ++trace.windows;
            trace.see (analyser.state.load());
            trace.everVoted = trace.everVoted || ! analyser.votes.empty();
            // Only the first locked window counts, as the number of votes may go on growing after
            // it.
            if (trace.firstLockVotes < 0 && analyser.state.load() == SyncAnalyser::locked)
                trace.firstLockVotes = (int) analyser.votes.size();
        }
    }
    return trace;
}
} // namespace

TEST (SyncAnalyser, LocksOnLagAndPolarity)
{
    struct Case
    {
        const char* what;
        int delay;
        float gain;
        int lag;
        float polarity;
    };
    // A positive lag means that own comes later than the reference. Polarity is only a sign: a
    // gain of 0.3 still gives 1.
    for (const auto& c : { Case { "identical", 0, 1.0f, 0, 1.0f },
                           Case { "delayed by 37", 37, 1.0f, 37, 1.0f },
                           Case { "delayed by 37 and inverted", 37, -1.0f, 37, -1.0f },
                           Case { "early by 120, quieter", -120, 0.3f, -120, 1.0f } })
    {
        SCOPED_TRACE (c.what);
        SyncAnalyser analyser;
        analyser.configure (rate, kickMaxLag, kickBand);
        const auto ref = hitTrain (48000 * 8, 11);
        const auto own = shifted (ref, c.delay, c.gain, 12);
        const auto trace = drive (analyser, own, ref);

        ASSERT_EQ (analyser.state.load(), SyncAnalyser::locked) << trace.windows << " windows";
        EXPECT_EQ (analyser.lag.load(), c.lag);
        EXPECT_EQ (analyser.polarity.load(), c.polarity);
        EXPECT_EQ (trace.firstLockVotes, SyncAnalyser::votesToLock) << "locks at the eighth vote";
        EXPECT_LE ((int) analyser.votes.size(), SyncAnalyser::maxVotes);
    }
}

TEST (SyncAnalyser, SilentReferenceNeverVotes)
{
    SyncAnalyser analyser;
    analyser.configure (rate, kickMaxLag, kickBand);
    const auto own = hitTrain (48000 * 4, 3);
    const std::vector<float> ref (own.size(), 0.0f);
    const auto trace = drive (analyser, own, ref);
    // Shows that windows were really analysed. They overlap: 41 windows of 8192 samples laid end
    // to end would need 335,872, and only 192,000 are fed.
    EXPECT_GT (trace.windows, 40);
    EXPECT_TRUE (trace.stateAlways (SyncAnalyser::idle));
    EXPECT_FALSE (trace.everVoted);
}

TEST (SyncAnalyser, SteadyOwnSignalIsNeverValid)
{
    // No hit stands out of a constant noise: the floor sits at its level, so nothing votes.
    SyncAnalyser analyser;
    analyser.configure (rate, kickMaxLag, kickBand);
    const auto ref = hitTrain (48000 * 4, 5);
    const auto own = shifted (std::vector<float> (ref.size(), 0.0f), 0, 1.0f, 6, 0.1f);
    const auto trace = drive (analyser, own, ref);
    // Measuring and not idle, since both signals are present here; they just give nothing to vote
    // on.
    EXPECT_TRUE (trace.stateAlways (SyncAnalyser::measuring));
    EXPECT_FALSE (trace.everVoted);
}

TEST (SyncAnalyser, AbsurdSamplesDoNotPoisonTheFloors)
{
    // Finite but absurd samples (a faulty library's stream) overflow the band energies; such
    // windows are skipped, so real hits afterwards still lock.
    for (const float absurd : { 1e30f, 3e38f })
    {
        SCOPED_TRACE (absurd);
        SyncAnalyser analyser;
        analyser.configure (rate, kickMaxLag, kickBand);
        std::vector<float> garbage (48000);
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = i % 3 == 0 ? absurd : -absurd;
        // The same analyser goes on to the real hits without a new configure, so an infinite or
        // NaN floor would stay and block the lock.
        drive (analyser, garbage, garbage);
        EXPECT_TRUE (std::isfinite (analyser.floorOwn));
        EXPECT_TRUE (std::isfinite (analyser.floorRef));

        const auto ref = hitTrain (48000 * 8, 11);
        drive (analyser, shifted (ref, 37, 1.0f, 12), ref);
        EXPECT_EQ (analyser.state.load(), SyncAnalyser::locked);
        EXPECT_EQ (analyser.lag.load(), 37);
    }
}

TEST (SyncAnalyser, LagBeyondTheSearchRangeIsNotFound)
{
    SyncAnalyser analyser;
    analyser.configure (rate, kickMaxLag, kickBand);
    const auto ref = hitTrain (48000 * 8, 7);
    drive (analyser, shifted (ref, 400, 1.0f, 8), ref);
    // Votes may still occur for a true lag of 400, but each must lie within the 240 samples
    // searched.
    for (const auto& v : analyser.votes)
        EXPECT_LE (std::abs (v.lag), kickMaxLag);
    EXPECT_NE (analyser.lag.load(), 400);
}

TEST (SyncAnalyser, ToleranceIsAQuarterPeriodOfTheBandTop)
{
    struct Case
    {
        double rate;
        float highHz;
        int samples;
    };
    // The value is rate / (4 * highHz): 48000 / 1600 is 30 and 192000 / 1600 is 120. For 44100 Hz
    // and 20 kHz that is only 0.55, so the result there is the lower limit of 3.
    for (const auto& c : { Case { 48000.0, 400.0f, 30 }, Case { 48000.0, 3000.0f, 4 }, Case { 48000.0, 1500.0f, 8 },
                           Case { 192000.0, 400.0f, 120 }, Case { 44100.0, 20000.0f, 3 } })
        EXPECT_EQ (SyncAnalyser::tolerance (c.rate, c.highHz), c.samples) << c.rate << " Hz, " << c.highHz;
}

namespace
{
/** One window holding one hit, own delayed by 37 samples, with the floors far below it. */
void analyseHitWindow (SyncAnalyser& analyser)
{
    const auto ref = hitTrain (SyncAnalyser::windowSize * 2, 41);
    const auto own = shifted (ref, 37, 1.0f, 42);
    // The first hit of the train starts 0.05 s in: well inside the window.
    std::copy_n (own.begin(), SyncAnalyser::windowSize, analyser.ownWindow.begin());
    std::copy_n (ref.begin(), SyncAnalyser::windowSize, analyser.refWindow.begin());
    analyser.floorOwn = analyser.floorRef = 1e-9f;
    analyser.analyse();
}
} // namespace

TEST (SyncAnalyser, LockIsTheMedianOfEightAgreeingVotes)
{
    SyncAnalyser analyser;
    analyser.configure (rate, kickMaxLag, kickBand);
    // Set against the sign of the new votes, so that keeping the old polarity can be told from
    // computing +1.
    analyser.polarity = -1.0f;
    // Seven earlier votes; one lies far outside the 30-sample tolerance, one has the other sign.
    analyser.votes = { { 30, 1.0f }, { 33, 1.0f }, { 36, 1.0f }, { 40, 1.0f }, { 44, -1.0f }, { 46, 1.0f }, { 100, 1.0f } };

    // Makes eight votes: 30 33 36 37 40 44 46 100. The 100 is more than 30 samples from the
    // middle, so seven agree where eight are needed.
    analyseHitWindow (analyser);
    ASSERT_EQ (analyser.votes.size(), 8u);
    EXPECT_EQ (analyser.votes.back().lag, 37);
    EXPECT_NE (analyser.state.load(), SyncAnalyser::locked) << "only seven of eight agree";

    // With nine votes the fifth, 37, is the median and eight lie within 30 of it, enough to lock.
    // One of those eight has a minus sign, so they don't settle the polarity.
    analyseHitWindow (analyser);
    ASSERT_EQ (analyser.state.load(), SyncAnalyser::locked);
    EXPECT_EQ (analyser.lag.load(), 37) << "median of 30 33 36 37 37 40 44 46 100";
    EXPECT_EQ (analyser.polarity.load(), -1.0f) << "mixed signs keep the previous polarity";

    // 17 votes have been added by the end. The five oldest, 30 33 36 40 44, are dropped and twelve
    // remain, beginning with 46.
    for (int i = 0; i < 8; ++i)
        analyseHitWindow (analyser);
    EXPECT_EQ (analyser.votes.size(), (size_t) SyncAnalyser::maxVotes) << "the oldest votes go";
    EXPECT_EQ (analyser.votes.front().lag, 46) << "the minus vote among them";
    EXPECT_EQ (analyser.polarity.load(), 1.0f) << "now every agreeing vote says +";
}

TEST (SyncAnalyser, ThreadLocksFromTheFifo)
{
    SyncAnalyser analyser;
    analyser.prepare (rate, kickMaxLag, kickBand);
    ASSERT_TRUE (analyser.isThreadRunning()) << "prepare starts the thread";

    const auto ref = hitTrain (48000 * 12, 31);
    const auto own = shifted (ref, 37, -1.0f, 32);
    // A generous deadline that ends the loop if no lock comes; a normal run leaves as soon as the
    // state changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    size_t fed = 0;
    while (analyser.state.load() != SyncAnalyser::locked && std::chrono::steady_clock::now() < deadline)
    {
        // The 576,000 samples are far more than the FIFO holds, so they go in as the thread makes
        // room.
        if (fed < own.size())
            fed += (size_t) analyser.push (own.data() + fed, ref.data() + fed, (int) std::min<size_t> (512, own.size() - fed));
        // Sleeps only when there is nothing left to feed or no room for a block, giving the thread
        // time to work.
        if (fed >= own.size() || analyser.fifo.getFreeSpace() < 512)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_EQ (analyser.state.load(), SyncAnalyser::locked);
    EXPECT_EQ (analyser.lag.load(), 37);
    EXPECT_EQ (analyser.polarity.load(), -1.0f);
    EXPECT_TRUE (analyser.stopThread (2000));
}

TEST (SyncAnalyser, DebugLinesOnlyWhenAsked)
{
    for (const bool debug : { false, true })
    {
        SCOPED_TRACE (debug);
        SyncAnalyser analyser;
        analyser.configure (rate, kickMaxLag, kickBand);
        analyser.debug = debug;
        testing::internal::CaptureStderr();
        analyseHitWindow (analyser);
        // Ends the capture in both rounds, ahead of the continue, because a second capture can't
        // start while one is active.
        const auto text = testing::internal::GetCapturedStderr();
        if (! debug)
        {
            EXPECT_EQ (text, "");
            continue;
        }
        // rfind with position 0 matches at the very start only. The window number is 1 because
        // each round has a new analyser. The texts are compared literally, so a changed word or
        // space in the output needs a change here.
        EXPECT_EQ (text.rfind ("sync ikkuna 1 eOma ", 0), 0u) << text;
        EXPECT_NE (text.find (" KELPAA\n"), std::string::npos) << text;
        EXPECT_NE (text.find ("   huippu lag 37 merkki + luottamus "), std::string::npos) << text;
        EXPECT_NE (text.find (" aania 0\n"), std::string::npos) << text;
    }
}

TEST (SyncAnalyser, PrepareStartsAFreshAnalysisAndKeepsTheResults)
{
    // A lock found (or restored) before a new prepareToPlay survives it; votes and floors do not.
    SyncAnalyser analyser;
    analyser.configure (rate, kickMaxLag, kickBand);
    const auto ref = hitTrain (48000 * 8, 11);
    drive (analyser, shifted (ref, 37, -1.0f, 12), ref);
    ASSERT_EQ (analyser.state.load(), SyncAnalyser::locked);
    ASSERT_FALSE (analyser.votes.empty());
    // Leaves samples waiting in the FIFO, so that finding it empty after prepare means something.
    analyser.push (ref.data(), ref.data(), 1000);

    analyser.prepare (96000.0, analyserConfig::bdThru);
    EXPECT_TRUE (analyser.isThreadRunning());
    // The thread has to be gone before the plain fields below are read, as it uses them without a
    // lock.
    ASSERT_TRUE (analyser.stopThread (2000));

    EXPECT_EQ (analyser.sampleRate, 96000.0);
    // 1536 samples are 32 ms at 48 kHz but 16 ms at 96 kHz: the range is not scaled with the rate.
    EXPECT_EQ (analyser.maxLag, 1536) << "in samples, whatever the rate";
    EXPECT_EQ (analyser.band.lowHz, 40.0f);
    EXPECT_EQ (analyser.band.highHz, 3000.0f);
    EXPECT_FALSE (analyser.applyPolarity);
    EXPECT_EQ (analyser.fifo.getTotalSize(), 32768);
    EXPECT_EQ (analyser.fifo.getNumReady(), 0);
    EXPECT_EQ (analyser.ownWindow.size(), 8192u);
    EXPECT_EQ (analyser.refWindow.size(), 8192u);
    EXPECT_EQ (analyser.spectrumA.size(), 16384u);
    EXPECT_EQ (analyser.spectrumB.size(), 16384u);
    EXPECT_TRUE (analyser.votes.empty());
    EXPECT_EQ (analyser.floorOwn, 0.0f);
    EXPECT_EQ (analyser.floorRef, 0.0f);

    EXPECT_EQ (analyser.state.load(), SyncAnalyser::locked);
    // The lag of 37 was found at 48 kHz and stays 37 at 96 kHz, where it is half as long in time.
    EXPECT_EQ (analyser.lag.load(), 37);
    EXPECT_EQ (analyser.polarity.load(), -1.0f);
}

TEST (SyncAnalyser, KickTrackerSettingsFindLagsBeyondAnySyncLink)
{
    // 1536 samples either way over 40-3000 Hz: a kick far later or earlier in the bus than in its stream.
    for (const int delay : { 1200, -1400, 1536 })
    {
        SCOPED_TRACE (delay);
        SyncAnalyser analyser;
        analyser.configure (rate, analyserConfig::bdThru.maxLag, analyserConfig::bdThru.band);
        const auto kick = hitTrain (48000 * 10, 21);
        drive (analyser, shifted (kick, delay, 0.7f, 22), kick);
        ASSERT_EQ (analyser.state.load(), SyncAnalyser::locked);
        EXPECT_EQ (analyser.lag.load(), delay);
    }
}

TEST (SyncAnalyser, RestoreLockClampsToTheLagRange)
{
    struct Case
    {
        int lag;
        float polarity;
        int expectedLag;
        float expectedPolarity;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Lags are clamped to -480 and 480, and polarity is reduced to its sign: -0.5 becomes -1,
    // while 0 and NaN, neither below zero, become 1. The smallest int has no positive counterpart,
    // so taking its absolute value before clamping would overflow.
    for (const auto& c : { Case { 20, 1.0f, 20, 1.0f }, Case { -20, -0.5f, -20, -1.0f }, Case { 480, 0.0f, 480, 1.0f },
                           Case { 481, -1.0f, 480, -1.0f }, Case { std::numeric_limits<int>::min(), nan, -480, 1.0f },
                           Case { std::numeric_limits<int>::max(), 1.0f, 480, 1.0f } })
    {
        SCOPED_TRACE (c.lag);
        SyncAnalyser analyser;
        analyser.configure (rate, 480, { 200.0f, 3000.0f, false });
        analyser.restoreLock (c.lag, c.polarity);
        EXPECT_EQ (analyser.state.load(), SyncAnalyser::locked) << "locked at once, before any measurement";
        EXPECT_EQ (analyser.lag.load(), c.expectedLag) << "no rescaling: the caller gives samples at its rate";
        EXPECT_EQ (analyser.polarity.load(), c.expectedPolarity);
    }
}
