/*
 * Drives a Limiter over synthetic signals and checks its look-ahead delay, ceiling, gain reduction
 * and meter, and that processing in runs matches processing sample by sample. A Stereo buffer goes
 * through run, which overwrites it in place, so tests that need the dry signal copy it first.
 * Output at index i answers to input at i minus lookahead(), and comparisons are shifted by that
 * amount. Besides the output, the tests read the limiter's internal state (gain, window, delay
 * lines), so a change to how that state is kept shows up here too. In the tests prepare is the
 * first call on a limiter.
 */
#include "dsp/Limiter.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using ambrelo::Limiter;

// Both channels must have the same length: run takes its sample count from l and the limiter is
// handed r with the same indices.
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n) : l (n, 0.0f), r (n, 0.0f) {}
    Stereo (std::vector<float> left, std::vector<float> right) : l (std::move (left)), r (std::move (right)) {}
};

// Runs the whole signal through the limiter, on (or off) sample by sample.
void run (Limiter& limiter, Stereo& s, bool on = true)
{
    // The limiter gets pointers into s itself, so the signal is replaced by the output, delayed by
    // the look-ahead. State carries over from one call of run to the next on the same limiter.
    float* channels[2] = { s.l.data(), s.r.data() };
    for (int i = 0; i < (int) s.l.size(); ++i)
        on ? limiter.processSample (channels, 2, i) : limiter.passThroughSample (channels, 2, i);
}

// GoogleTest builds a new fixture object for each TEST_F, so no limiter state passes between
// tests. At 48 kHz the look-ahead is 96 samples, a number several of the signal lengths below
// depend on.
struct LimiterTest : ::testing::Test
{
    Limiter limiter;
    void SetUp() override { limiter.prepare (48000.0); }
};

TEST (LimiterLookahead, IsTwoMillisecondsAtEveryRate)
{
    // The delay is a whole number of samples: 2 ms at 44.1 kHz is 88.2, which becomes 88, while
    // the other rates come out exact (48000 * 0.002 = 96).
    for (auto [rate, samples] : { std::pair { 44100.0, 88 }, { 48000.0, 96 }, { 96000.0, 192 }, { 192000.0, 384 } })
    {
        Limiter limiter;
        limiter.prepare (rate);
        EXPECT_EQ (limiter.lookahead(), samples) << rate;
        EXPECT_EQ (limiter.delay[0].delay, samples);
        // The delay's buffer holds two samples more than its delay, 98 for a delay of 96; a change
        // to the delay line's layout has to be matched here.
        EXPECT_EQ ((int) limiter.delay[0].buffer.size(), samples + 2);
    }
}

// A lone sample at 1.0 has to come out once, lookahead() samples later, at exactly the ceiling
// (about 0.501 for -6 dB). The zeros around it must stay exactly zero, so an impulse that is
// early, late or smeared over two samples fails.
TEST (LimiterLookahead, FullScaleImpulseLeavesLateAtTheCeiling)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Limiter limiter;
        limiter.prepare (rate);
        limiter.setCeilingDb (-6.0f);
        Stereo s (2000);
        s.l[0] = s.r[0] = 1.0f;
        run (limiter, s);
        const int late = limiter.lookahead();
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (s.l[(size_t) i], i == late ? limiter.ceiling : 0.0f) << i;
        EXPECT_FLOAT_EQ (limiter.ceiling, juce::Decibels::decibelsToGain (-6.0f));
    }
}

// Holds the output to the ceiling with no tolerance: even one rounding step above it fails. The
// inputs range from plain loud material to values on which ordinary gain arithmetic breaks down.
TEST_F (LimiterTest, NeverExceedsTheCeiling)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The check loop reads n samples from both channels of a case, so the signals pushed below
    // must be at least this long.
    const int n = 48000;
    const auto kick = ambrelo::test::makeHitTrain ({ .seconds = 1.0, .intervalMs = 250.0, .hitLevel = 3.0f, .bleedLevel = 0.8f });

    struct Case { const char* name; float ceilingDb; std::vector<float> l, r; };
    std::vector<Case> cases;
    cases.push_back ({ "loud kick with bleed", -1.0f, kick.left, kick.right });
    cases.push_back ({ "noise at +12 dB", -0.1f, ambrelo::test::whiteNoise (n, 4.0f, 5), ambrelo::test::whiteNoise (n, 4.0f, 6) });
    std::vector<float> steps ((size_t) n), wild ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // The sign flips every 97 samples, one more than the 96 of the look-ahead: samples 0 to 96
        // are -10, 97 to 193 are +10. A level of 10 is +20 dB.
        steps[(size_t) i] = (i / 97) % 2 ? 10.0f : -10.0f;  // square steps faster than the release
        // In each stretch of 500 samples, index 7 is infinite, 9 is NaN and 11 is 1e30. Elsewhere
        // the comparison counts as 1 or 0, so each third sample is -1e30 and the rest are zero: 12
        // gives -1e30, 13 gives -0.
        wild[(size_t) i] = i % 500 == 7 ? inf : i % 500 == 9 ? nan : i % 500 == 11 ? 1e30f : -1e30f * (i % 3 == 0);
    }
    cases.push_back ({ "square at +20 dB", -12.0f, steps, steps });
    cases.push_back ({ "huge, infinite and NaN", -3.0f, wild, steps });
    // JUCE's decibelsToGain returns 0 at its default floor of -100 dB, so with this ceiling the
    // output has to be silent.
    cases.push_back ({ "zero ceiling", -100.0f, kick.left, kick.right });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share the fixture's limiter, so it is prepared again before each one; the
        // ceiling is set after that.
        limiter.prepare (48000.0);
        limiter.setCeilingDb (c.ceilingDb);
        Stereo s (c.l, c.r);
        run (limiter, s);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (std::isfinite (s.l[(size_t) i]) && std::isfinite (s.r[(size_t) i])) << i;
            ASSERT_LE (std::abs (s.l[(size_t) i]), limiter.ceiling) << i;
            ASSERT_LE (std::abs (s.r[(size_t) i]), limiter.ceiling) << i;
        }
        EXPECT_TRUE (std::isfinite (limiter.gain));
    }
}

TEST_F (LimiterTest, BelowTheCeilingOnlyDelays)
{
    const auto kick = ambrelo::test::makeHitTrain ({ .seconds = 0.5, .intervalMs = 190.0, .hitLevel = 0.6f });
    // A precondition for the signal, not a check of the limiter: no ceiling is set in this test,
    // and the exact comparison below means nothing if the peaks call for gain reduction.
    ASSERT_LT (ambrelo::test::peak (kick.left, 0, kick.size()), 1.0f);
    const int n = kick.size();
    Stereo s (kick.left, kick.right);
    const Stereo in = s;
    run (limiter, s);
    const int late = limiter.lookahead();
    // The first lookahead() outputs come from before the signal began and are left out. From there
    // on the samples must be equal exactly, so at rest the gain has to be exactly 1, not merely
    // close to it.
    for (int i = late; i < n; ++i)
    {
        ASSERT_EQ (s.l[(size_t) i], in.l[(size_t) (i - late)]) << i;
        ASSERT_EQ (s.r[(size_t) i], in.r[(size_t) (i - late)]) << i;
    }
    EXPECT_EQ (limiter.grMeterDb.load(), 0.0f);
}

// Alternates 300 samples of limiting with 300 of pass-through. Both calls must feed and read the
// same delay line, otherwise the sine would jump or repeat at each switch; 300 is longer than the
// 96-sample delay, so its contents turn over completely in either mode.
TEST_F (LimiterTest, SwitchingOnAndOffKeepsTheDelay)
{
    const int n = 9600;
    std::vector<float> sine ((size_t) n);
    for (int i = 0; i < n; ++i)
        sine[(size_t) i] = 0.5f * std::sin (0.013f * (float) i);
    Stereo s (sine, sine);
    float* channels[2] = { s.l.data(), s.r.data() };
    for (int i = 0; i < n; ++i)
        (i / 300) % 2 ? limiter.passThroughSample (channels, 2, i) : limiter.processSample (channels, 2, i);
    const int late = limiter.lookahead();
    for (int i = late; i < n; ++i)
        ASSERT_EQ (s.l[(size_t) i], sine[(size_t) (i - late)]) << i;
}

// First drives the gain down with 200 samples at 4.0, about two look-aheads, then switches off.
// Gain left over from the loud part would otherwise duck the signal when the limiter is switched
// on again.
TEST_F (LimiterTest, SwitchedOffItStartsAgainFromACleanWindow)
{
    Stereo loud (200);
    std::fill (loud.l.begin(), loud.l.end(), 4.0f);
    run (limiter, loud);
    EXPECT_LT (limiter.minGain, 1.0f);
    EXPECT_LT (limiter.grMeterDb.load(), -6.0f);

    // Ten samples are far fewer than the look-ahead, so the window has to be reset outright and
    // cannot just fill up with ones. windowPos staying at 0 shows that pass-through does not
    // advance it.
    Stereo quiet (10);
    run (limiter, quiet, false);
    EXPECT_EQ (limiter.gain, 1.0f);
    EXPECT_EQ (limiter.minGain, 1.0f);
    EXPECT_EQ (limiter.windowPos, 0);
    EXPECT_EQ (limiter.grMeterDb.load(), 0.0f);
    for (float g : limiter.gainWindow)
        ASSERT_EQ (g, 1.0f);
}

// With a ceiling of zero the gain reaches exactly 0, whose level in decibels is minus infinity;
// the meter has to stop at -60 instead.
TEST_F (LimiterTest, MeterReadsMinus60AtZeroGain)
{
    limiter.setCeilingDb (-120.0f);
    EXPECT_EQ (limiter.ceiling, 0.0f);
    Stereo s (4800);
    std::fill (s.l.begin(), s.l.end(), 0.5f);
    run (limiter, s);
    EXPECT_EQ (limiter.gain, 0.0f);
    EXPECT_EQ (limiter.grMeterDb.load(), -60.0f);
    EXPECT_EQ (s.l.back(), 0.0f);
}

// A constant 0.25 makes damage easy to see: a wrong gain or a replaced sample gives a different
// number. The bad values arrive in different channels one sample apart.
TEST_F (LimiterTest, RecoversFromNaNAndInfinity)
{
    Stereo s (1000);
    for (int i = 0; i < 1000; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = 0.25f;
    s.l[10] = std::numeric_limits<float>::quiet_NaN();
    s.r[11] = -std::numeric_limits<float>::infinity();
    run (limiter, s);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (s.l[(size_t) i]) && std::isfinite (s.r[(size_t) i])) << i;
    // Once the bad samples have left the delay the signal passes clean again, at full gain.
    const int late = limiter.lookahead();
    // The last bad sample went in at 11 and leaves at 11 + 96 = 107, so 108 is the first index
    // that must be untouched.
    for (int i = late + 12; i < 1000; ++i)
        ASSERT_EQ (s.l[(size_t) i], 0.25f) << i;
    EXPECT_EQ (limiter.gain, 1.0f);
}

TEST_F (LimiterTest, LimitsAKickTrainOnlyAroundItsHits)
{
    // Kicks peaking near +6 dB over cymbal bleed, ceiling -1 dB: the bed between
    // hits comes back to full level once the 60 ms release has run out.
    const int interval = 24000;
    // The train keeps its default hit spacing, which interval must equal. The first hit is at 0
    // ms, so the remainder k below counts from a hit.
    const auto kick = ambrelo::test::makeHitTrain ({ .firstHitMs = 0.0, .hitLevel = 1.5f, .bleedLevel = 0.03f });
    const int n = kick.size();
    Stereo s (kick.left, kick.right);
    const Stereo in = s;
    limiter.setCeilingDb (-1.0f);
    run (limiter, s);

    const int late = limiter.lookahead();
    float deepest = 0.0f;
    for (int i = late; i < n; ++i)
    {
        ASSERT_LE (std::abs (s.l[(size_t) i]), limiter.ceiling);
        const int k = (i - late) % interval;
        const float dry = in.l[(size_t) (i - late)];
        // Dividing by a dry sample near zero would give a meaningless gain, so such samples count
        // as unchanged.
        const float ratio = std::abs (dry) > 1e-6f ? s.l[(size_t) i] / dry : 1.0f;
        deepest = std::min (deepest, 20.0f * std::log10 (std::max (1e-6f, std::abs (ratio))));
        if (k > 22000 && k < interval - late)  // 460 ms after a hit, before the look-ahead sees the next
        {
            ASSERT_NEAR (ratio, 1.0f, 1e-3f) << i;
        }
    }
    // Without this a limiter that did nothing between or during hits could pass the check on the
    // bed alone.
    EXPECT_LT (deepest, -3.0f);
}
} // namespace

// The counter is created after the train and the Stereo, whose vectors allocate. What follows
// covers a ceiling change, limiting, pass-through and reset.
TEST_F (LimiterTest, AllocatesNothingWhileRunning)
{
    const auto kick = ambrelo::test::makeHitTrain ({ .seconds = 0.2, .hitLevel = 2.0f });
    Stereo s (kick.left, kick.right);
    ambrelo::test::AllocationCounter counter;
    limiter.setCeilingDb (-3.0f);
    run (limiter, s);
    run (limiter, s, false);
    limiter.reset();
    EXPECT_EQ (counter.total(), 0);
}

// processRun holds the delays, the gain window's minimum and the gain in locals for a run of
// samples: it must give what processSample gives sample by sample, output, delays, window, gain
// and meter, bit for bit; across runs of uneven length, switched off between runs, with the
// ceiling moving, mono and stereo, and through a NaN and an infinity. At the lower level most
// runs find the limiter at rest (nothing over the ceiling, gain 1) and some wake it.
TEST (LimiterRun, EqualsProcessSampleBySample)
{
    const auto hits = ambrelo::test::makeHitTrain ({ .drum = ambrelo::test::Drum::kick, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    // The lengths sit on both sides of the 96-sample look-ahead (95 and 97), with some far shorter
    // and some several times longer.
    const int runs[] = { 1, 7, 512, 3, 1000, 64, 95, 97 };
    for (const auto& [channels, scale] : { std::pair { 1, 4.0f }, std::pair { 2, 4.0f }, std::pair { 2, 0.3f } })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels, scale " << scale);
        Limiter a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto la = hits.left, ra = hits.right;
        for (auto* v : { &la, &ra })
            for (auto& x : *v)
                x *= scale;
        la[9000] = std::numeric_limits<float>::quiet_NaN();
        ra[15000] = std::numeric_limits<float>::infinity();
        auto lb = la, rb = ra;
        float* cha[2] = { la.data(), ra.data() };
        int pos = 0;
        for (size_t k = 0; pos < hits.size(); ++k)
        {
            const int n = std::min (runs[k % std::size (runs)], hits.size() - pos);
            const float ceilings[] = { -0.3f, -6.0f, -12.0f, 0.0f };
            a.setCeilingDb (ceilings[k % std::size (ceilings)]);
            b.setCeilingDb (ceilings[k % std::size (ceilings)]);
            // a is given the whole signal and an absolute index; b is given pointers moved to the
            // start of the run and counts from 0.
            float* chb[2] = { lb.data() + pos, rb.data() + pos };
            // Each seventh run is switched off. Seven shares no factor with the eight lengths, so
            // the switched-off runs move through them: k = 6 takes 95 samples, k = 13 takes 64.
            if (k % 7 != 6)
            {
                for (int i = pos; i < pos + n; ++i)
                    a.processSample (cha, channels, i);
                b.processRun (chb, channels, n);
            }
            else
            {
                for (int i = pos; i < pos + n; ++i)
                    a.passThroughSample (cha, channels, i);
                for (int i = 0; i < n; ++i)
                    b.passThroughSample (chb, channels, i);
            }
            pos += n;
            ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
            ASSERT_EQ (a.gain, b.gain) << pos;
            ASSERT_EQ (a.minGain, b.minGain) << pos;
            ASSERT_EQ (a.minPos, b.minPos) << pos;
            ASSERT_EQ (a.windowPos, b.windowPos) << pos;
            ASSERT_EQ (a.gainWindow, b.gainWindow) << pos;
            // Both delay lines are compared in mono too, so the one not in use must also stay
            // alike. A NaN is unequal to itself, so one stored in both buffers would fail here.
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (a.delay[c].writePos, b.delay[c].writePos) << pos;
                ASSERT_EQ (a.delay[c].buffer, b.delay[c].buffer) << pos;
            }
        }
        for (int i = 0; i < hits.size(); ++i)
        {
            ASSERT_EQ (la[(size_t) i], lb[(size_t) i]) << i;
            ASSERT_EQ (ra[(size_t) i], rb[(size_t) i]) << i;
        }
    }
}

namespace
{
// The run form decides a piece with nothing over the ceiling from its loudest sample and takes
// the targets four at a time: peaks exactly at the ceiling, a unit in the last place above it
// (a target that may round to 1), far above it, zero and a zero ceiling, in pieces whose
// lengths are no multiple of four, must give what processSample gives, bit for bit.
TEST (LimiterRun, EqualsProcessSampleAtTheCeilingsEdge)
{
    struct Case { const char* name; float ceilingDb; float level; };
    // This level must be the very float the limiter uses as its ceiling at -3 dB (about 0.708), or
    // the cases at the edge would miss it.
    const float atMinus3 = juce::Decibels::decibelsToGain (-3.0f);
    for (const auto& c : { Case { "at the ceiling", -3.0f, atMinus3 }, Case { "one ulp above", -3.0f, std::nextafter (atMinus3, 2.0f) },
                           Case { "far above", -3.0f, 4.0f }, Case { "zero ceiling", -100.0f, 0.25f } })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << channels << " channels");
            Limiter a, b;
            for (auto* l : { &a, &b })
            {
                l->prepare (44100.0);
                l->setCeilingDb (c.ceilingDb);
            }
            // Bursts at the level, one sample of them at a time in the right channel, between silences.
            Stereo x (3000);
            for (size_t i = 0; i < x.l.size(); ++i)
            {
                // Samples 250 to 499 are the first burst. At 44.1 kHz the look-ahead is 88
                // samples, so the silences are long enough for a burst to leave the delay before
                // the next begins. At 259 the left channel is at half level and the right at full,
                // so there the right one sets the gain in stereo.
                const bool burst = (i / 250) % 2 == 1;
                x.l[i] = burst ? (i % 3 == 0 ? -c.level : c.level * 0.5f) : 0.0f;
                x.r[i] = burst && i % 7 == 0 ? c.level : 0.0f;
            }
            Stereo y = x;
            float* xa[2] = { x.l.data(), x.r.data() };
            for (int i = 0; i < (int) x.l.size(); ++i)
                a.processSample (xa, channels, i);
            for (int pos = 0, k = 0; pos < (int) y.l.size(); ++k)
            {
                // 67 is sixteen steps of four and 3 over, 5 is one step and 1 over; the last run
                // is cut to the 48 samples that remain.
                const int n = std::min (k % 2 == 0 ? 67 : 5, (int) y.l.size() - pos);
                float* yb[2] = { y.l.data() + pos, y.r.data() + pos };
                b.processRun (yb, channels, n);
                pos += n;
            }
            EXPECT_EQ (a.gain, b.gain);
            EXPECT_EQ (a.minGain, b.minGain);
            EXPECT_EQ (a.minPos, b.minPos);
            EXPECT_EQ (a.windowPos, b.windowPos);
            EXPECT_EQ (a.gainWindow, b.gainWindow);
            EXPECT_EQ (a.grMeterDb.load(), b.grMeterDb.load());
            for (size_t i = 0; i < x.l.size(); ++i)
            {
                ASSERT_EQ (x.l[i], y.l[i]) << i;
                ASSERT_EQ (x.r[i], y.r[i]) << i;
            }
        }
}
} // namespace
