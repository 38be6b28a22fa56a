#include "dsp/SatListenMix.h"
#include "dsp/SatelliteCanceller.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using ambrelo::SatelliteCanceller;
using namespace ambrelo::test;

constexpr double rate = 48000.0;
constexpr int hop = SatelliteCanceller::hop;

std::vector<float> run (SatelliteCanceller& canceller, const std::vector<float>& own, const std::vector<float>& sat)
{
    std::vector<float> out (own.size());
    for (size_t i = 0; i < own.size(); ++i)
        out[i] = canceller.processSample (own[i], sat[i]);
    return out;
}

bool weightsAllZero (const SatelliteCanceller& c)
{
    return std::all_of (c.weights.begin(), c.weights.end(), [] (float w) { return ! (std::abs (w) > 0.0f); });
}

struct SatelliteCancellerTest : ::testing::Test
{
    std::unique_ptr<SatelliteCanceller> canceller = std::make_unique<SatelliteCanceller>();
    void SetUp() override { canceller->prepare (rate); }
};

TEST_F (SatelliteCancellerTest, ZeroAmountDelaysByOneHopAndLearnsNothing)
{
    const auto own = makeHitTrain ({ .seconds = 1.0 }).left;
    const auto sat = cymbal ((int) own.size(), 0.3f, 5);
    const auto out = run (*canceller, own, sat);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i >= (size_t) hop ? own[i - hop] : 0.0f) << i;
    EXPECT_TRUE (weightsAllZero (*canceller));
    EXPECT_EQ (canceller->confidence, 0.0f);
}

// No satellite linked (its stream is digital silence): the prediction is exactly zero, so the
// own signal comes through one hop later bit for bit; a satellite that then starts is learnt as
// from a fresh start.
TEST_F (SatelliteCancellerTest, SilentSatelliteLeavesTheOwnSignalExactlyThenLearnsWhenItStarts)
{
    canceller->amount = 1.0f;
    const auto own = makeHitTrain ({ .seconds = 1.0 }).left;
    const std::vector<float> silence (own.size(), 0.0f);
    const auto out = run (*canceller, own, silence);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i >= (size_t) hop ? own[i - hop] : 0.0f) << i;
    EXPECT_TRUE (weightsAllZero (*canceller));

    const int n = (int) (4 * rate);
    const auto sig = cymbal (n, 0.2f, 11);
    SatelliteCanceller fresh;
    fresh.prepare (rate);
    fresh.amount = 1.0f;
    run (*canceller, sig, sig);
    run (fresh, sig, sig);
    EXPECT_GT (canceller->confidence, 0.5f);
    EXPECT_NEAR (canceller->confidence, fresh.confidence, 1.0e-3f);
}

TEST_F (SatelliteCancellerTest, ExactCopyIsRemovedInProportionToAmount)
{
    // The satellite is the own signal itself: once converged (confidence near 1, the model within
    // about -24 dB after 12 s; the leak holds it near -29 dB in the long run) the output is the own
    // signal scaled by 1 - amount.
    struct Case { float amount; float expectedDb; float toleranceDb; };
    for (auto c : { Case { 1.0f, -200.0f, 0.0f }, Case { 0.5f, -6.02f, 0.8f }, Case { 0.25f, -2.5f, 0.5f } })
    {
        SCOPED_TRACE (c.amount);
        canceller->prepare (rate);
        canceller->amount = c.amount;
        const int n = (int) (12 * rate);
        const auto sig = cymbal (n, 0.2f, 11);
        const auto out = run (*canceller, sig, sig);
        const int from = n - (int) rate, to = n - hop;
        const float db = toDb (rms (out, from + hop, to + hop) / rms (sig, from, to));
        EXPECT_GT (canceller->confidence, 0.95f);
        if (c.amount >= 1.0f)
            EXPECT_LT (db, -20.0f);
        else
            EXPECT_NEAR (db, c.expectedDb, c.toleranceDb);
    }
}

TEST_F (SatelliteCancellerTest, RemovesCorrelatedBleedFromAKickTrack)
{
    // Kick hits plus the cymbals through a room path; the satellite is the cymbal microphone. After
    // 10 s the bleed is down by more than 10 dB (about 20 dB after 30 s), the kick untouched.
    canceller->amount = 1.0f;
    const auto hits = makeHitTrain ({ .seconds = 12.0, .intervalMs = 750.0, .hitLevel = 0.5f, .bleedLevel = 0.0f });
    const int n = hits.size();
    const auto sat = cymbal (n, 0.3f, 21);
    const auto bleed = acousticPath (sat);
    std::vector<float> own (hits.drumOnly);
    for (int i = 0; i < n; ++i)
        own[(size_t) i] += bleed[(size_t) i];
    const auto out = run (*canceller, own, sat);

    // Over the last two seconds: what is left of the bleed, and what became of the kick.
    std::vector<float> residual ((size_t) n, 0.0f), kickError ((size_t) n, 0.0f);
    for (int i = hop; i < n; ++i)
        residual[(size_t) i] = out[(size_t) i] - hits.drumOnly[(size_t) (i - hop)];
    const int from = n - (int) (2 * rate);
    const float reductionDb = toDb (rms (residual, from, n) / rms (bleed, from - hop, n - hop));
    EXPECT_LT (reductionDb, -10.0f);
    EXPECT_GT (canceller->confidence, 0.9f);
    // The kick itself comes through: on its hits what differs from it is far under its level.
    for (int onset : hits.onsets)
    {
        if (onset <= from)
            continue;
        EXPECT_LT (rms (residual, onset + hop, onset + hop + 2400), 0.1f * rms (hits.drumOnly, onset, onset + 2400)) << onset;
    }
}

TEST_F (SatelliteCancellerTest, LeavesUncorrelatedSignalsAlone)
{
    canceller->amount = 1.0f;
    const int n = (int) (5 * rate);
    const auto hits = makeHitTrain ({ .seconds = 5.0, .bleedLevel = 0.05f });
    const auto sat = cymbal (n, 0.3f, 33);  // another cymbal than the one bleeding in
    const auto out = run (*canceller, hits.left, sat);
    EXPECT_LT (canceller->confidence, 0.05f);
    std::vector<float> diff ((size_t) n, 0.0f);
    for (int i = hop; i < n; ++i)
        diff[(size_t) i] = out[(size_t) i] - hits.left[(size_t) (i - hop)];
    EXPECT_LT (rms (diff, hop, n), 0.01f * rms (hits.left, 0, n - hop));

    // With nothing coherent at all (a silent microphone) the weights never move.
    canceller->prepare (rate);
    canceller->amount = 1.0f;
    run (*canceller, std::vector<float> ((size_t) n, 0.0f), sat);
    EXPECT_TRUE (weightsAllZero (*canceller));
}

TEST_F (SatelliteCancellerTest, LoudOwnHitFreezesAdaptationFor120ms)
{
    canceller->amount = 1.0f;
    const int n = (int) (2 * rate);
    // Quiet enough that the cymbal alone never looks like a hit (its fast level stays under 0.01).
    auto sig = cymbal (n, 0.003f, 44);
    run (*canceller, sig, sig);  // learn something first
    ASSERT_FALSE (weightsAllZero (*canceller));

    // A loud hit in the own signal only. Adaptation stops while its envelope stands out and
    // for 120 ms (5760 samples, 22 more hops) after the last hop that did, then resumes.
    const int hops = 80;
    auto own = cymbal (hops * hop, 0.003f, 45);
    for (int k = 100; k < 140; ++k)
        own[(size_t) k] += 0.8f * std::sin (0.05f * (float) k);
    auto weightsBefore = canceller->weights;
    int lastTrigger = -1, resumed = -1;
    for (int h = 0; h < hops && resumed < 0; ++h)
    {
        std::vector<float> part (own.begin() + h * hop, own.begin() + (h + 1) * hop);
        run (*canceller, part, part);
        if (canceller->holdCounter == canceller->holdSamples - hop)
            lastTrigger = h;
        if (canceller->weights != weightsBefore)
            resumed = h;
    }
    ASSERT_EQ (canceller->holdSamples, 5760);
    ASSERT_GE (lastTrigger, 0);
    EXPECT_EQ (resumed, lastTrigger + 23);
}

TEST_F (SatelliteCancellerTest, NaNResetsAtTheEndOfThatHop)
{
    canceller->amount = 1.0f;
    const int n = (int) (2 * rate);
    auto sig = cymbal (n, 0.2f, 55);
    const int bad = n - 3 * hop + 17;  // inside the third-last hop
    auto own = sig;
    own[(size_t) bad] = std::numeric_limits<float>::quiet_NaN();
    const auto out = run (*canceller, own, sig);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (canceller->confidence, 0.0f);
    // The reset cleared the hop that held the NaN: a hop of silence, then the plain pass again.
    const int hopEnd = (bad / hop + 1) * hop;
    for (int i = hopEnd; i < hopEnd + hop; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    for (int i = hopEnd + hop; i < n; ++i)
        ASSERT_NEAR (out[(size_t) i], own[(size_t) (i - hop)], 0.05f) << i;

    // An infinite satellite sample resets too.
    const auto out2 = run (*canceller, sig, std::vector<float> (sig.size(), std::numeric_limits<float>::infinity()));
    EXPECT_TRUE (allFinite (out2));
}

// A model that no longer fits (the satellite jumps 30 dB while the own signal stays) makes the
// error outgrow the own signal: the canceller starts over, and the hop it gives out then is the
// own signal as it came, never a gap in the drum.
TEST_F (SatelliteCancellerTest, ADivergedModelIsForgottenWithoutAGapInTheOwnSignal)
{
    canceller->amount = 1.0f;
    const int n = (int) (3 * rate), change = (int) (2 * rate) / hop * hop;
    const auto own = cymbal (n, 0.2f, 77);
    auto sat = own;
    for (int i = change; i < n; ++i)
        sat[(size_t) i] *= 30.0f;
    std::vector<float> out (own.size());
    int resetHop = -1;
    for (int i = 0; i < n; ++i)
    {
        out[(size_t) i] = canceller->processSample (own[(size_t) i], sat[(size_t) i]);
        if (resetHop < 0 && i >= change && (i + 1) % hop == 0 && weightsAllZero (*canceller))
            resetHop = i / hop;
    }
    ASSERT_GE (resetHop, 0) << "the model never diverged";
    // The hop completed at the reset comes out in the next one: the own signal, uncancelled.
    const int first = (resetHop + 1) * hop;
    for (int i = first; i < first + hop; ++i)
        ASSERT_EQ (out[(size_t) i], own[(size_t) (i - hop)]) << i;
    for (int h = change / hop + 1; h < n / hop; ++h)
    {
        double e = 0.0;
        for (int i = h * hop; i < (h + 1) * hop; ++i)
            e += (double) out[(size_t) i] * out[(size_t) i];
        ASSERT_GT (e, 0.0) << "a silent hop at " << h;
    }
}

TEST_F (SatelliteCancellerTest, AllocatesNothingWhileRunning)
{
    canceller->amount = 0.8f;
    const auto sig = cymbal (20 * hop, 0.2f, 66);
    float sink = 0.0f;
    AllocationCounter counter;
    for (size_t i = 0; i < sig.size(); ++i)
        sink += canceller->processSample (sig[i], sig[i]);
    canceller->reset();
    EXPECT_EQ (counter.total(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}

// The listen monitor.

TEST (SatListenMix, CrossfadesToTheChosenSourceIn12ms)
{
    ambrelo::SatListenMix mix;
    mix.prepare (rate);
    const int n = 2048, ramp = 576;
    juce::AudioBuffer<float> sat (1, n), estimate (2, n), out (2, n);
    for (int i = 0; i < n; ++i)
    {
        sat.setSample (0, i, 0.3f);
        estimate.setSample (0, i, -0.2f);
        estimate.setSample (1, i, -0.1f);
    }
    auto fill = [&] { for (int c = 0; c < 2; ++c) for (int i = 0; i < n; ++i) out.setSample (c, i, 0.5f); };

    struct Case { bool satOn; int listen; float left, right; };
    for (auto c : { Case { false, 2, 0.5f, 0.5f }, Case { true, 0, 0.5f, 0.5f }, Case { true, 1, 0.3f, 0.3f }, Case { true, 2, -0.2f, -0.1f } })
    {
        SCOPED_TRACE (c.listen);
        mix.prepare (rate);
        fill();
        mix.setTargets (c.satOn, c.listen);
        mix.process (out, sat, estimate, 2, n);
        float largestStep = 0.0f;
        for (int i = 1; i < n; ++i)
            largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        EXPECT_LT (largestStep, 1.0f / ramp + 1e-5f);  // a linear ramp, no jump
        EXPECT_FLOAT_EQ (out.getSample (0, ramp + 1), c.left);
        EXPECT_FLOAT_EQ (out.getSample (1, n - 1), c.right);
    }

    // Back to "Off": the output returns to the plain signal after the ramp.
    mix.setTargets (true, 0);
    fill();
    mix.process (out, sat, estimate, 2, n);
    EXPECT_FLOAT_EQ (out.getSample (0, n - 1), 0.5f);
    fill();
    AllocationCounter counter;
    mix.process (out, sat, estimate, 2, n);
    EXPECT_EQ (counter.total(), 0);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
}
} // namespace

TEST_F (SatelliteCancellerTest, AnOverflowingSatelliteBurstResetsInsteadOfStoppingLearningForGood)
{
    // Absurd but finite satellite samples whose spectrum power overflows a float: the channel
    // must start over and learn again, not keep an infinite reference power that turns every
    // later update into nothing.
    canceller->amount = 1.0f;
    const auto sig = cymbal ((int) (4 * rate), 0.2f, 71);
    const auto burst = cymbal (hop, 1.0e20f, 73);
    // Half a hop first, so the burst straddles two hops.
    const std::vector<float> head (sig.begin(), sig.begin() + hop / 2);
    run (*canceller, head, head);
    run (*canceller, std::vector<float> (sig.begin(), sig.begin() + hop), burst);

    const auto out = run (*canceller, sig, sig);
    EXPECT_TRUE (allFinite (out));
    EXPECT_TRUE (std::all_of (canceller->refPower.begin(), canceller->refPower.end(), [] (float p) { return std::isfinite (p); }));
    EXPECT_GT (canceller->confidence, 0.9f);
}

// A hop with a silent reference, zero spectra and zero reference power takes a short way; one
// made to take the whole way every hop (refPowerZero cleared before each sample) must give the
// same output and leave the same state, bit for bit, through a satellite that sounds, falls
// silent until its power has decayed to zero, and sounds again, over own hits.
TEST_F (SatelliteCancellerTest, SilentReferenceShortWayMatchesTheWholeWay)
{
    SatelliteCanceller whole;
    whole.prepare (rate);
    canceller->amount = whole.amount = 0.8f;
    const int n = (int) (6 * rate);
    const auto own = makeHitTrain ({ .seconds = 6.0 }).left;
    const auto bleed = cymbal (n, 0.2f, 7);
    std::vector<float> sat (own.size(), 0.0f);
    for (int i = 0; i < n && i < (int) own.size(); ++i)
        if (i < (int) rate || i >= (int) (5 * rate))
            sat[(size_t) i] = bleed[(size_t) i];
    bool tookShortWay = false;
    for (size_t i = 0; i < own.size(); ++i)
    {
        const float mixed = own[i] + 0.5f * sat[i];
        tookShortWay = tookShortWay || (canceller->refPowerZero && i > (size_t) rate);
        whole.refPowerZero = false;
        ASSERT_EQ (canceller->processSample (mixed, sat[i]), whole.processSample (mixed, sat[i])) << i;
    }
    EXPECT_TRUE (tookShortWay);
    EXPECT_EQ (canceller->weights, whole.weights);
    EXPECT_EQ (canceller->refPower, whole.refPower);
    EXPECT_EQ (canceller->crossRe, whole.crossRe);
    EXPECT_EQ (canceller->errHop, whole.errHop);
    EXPECT_EQ (canceller->fastEnv.value, whole.fastEnv.value);
    EXPECT_EQ (canceller->slowEnv.value, whole.slowEnv.value);
    EXPECT_EQ (canceller->holdCounter, whole.holdCounter);
    EXPECT_EQ (canceller->errorPower, whole.errorPower);
    EXPECT_EQ (canceller->ownPower, whole.ownPower);
    EXPECT_EQ (canceller->confidence, whole.confidence);
    EXPECT_GT (canceller->confidence, 0.0f);
}

TEST_F (SatelliteCancellerTest, OwnLevelFollowsLikeTwoEnvelopesAndTheirHitTest)
{
    // The hop's envelopes and hit test against EnvFollower sample by sample, bit for bit: over
    // hits, the threshold region around 0.01, a long release that falls through the denormal
    // range to 0, denormal and huge own samples, and a silent and a sounding satellite.
    std::vector<float> own = cymbal (600 * hop, 0.004f, 46);
    for (int k = 0; k < 300; ++k)
    {
        own[(size_t) (2000 + k)] += 0.9f * std::sin (0.07f * (float) k) * std::exp (-0.01f * (float) k);
        own[(size_t) (6000 + k)] = 0.0101f * (k % 2 ? 1.0f : -1.0f);
    }
    std::fill (own.begin() + 8000, own.begin() + 145000, 0.0f);
    own[145001] = 1.0e-39f;
    own[145002] = -1.0e-31f;
    own[145003] = 3.0e30f;
    for (const bool sounding : { false, true })
    {
        SCOPED_TRACE (sounding);
        canceller->reset();
        canceller->amount = 1.0f;
        // Sounding: bleed the model can learn, silent again before the extreme samples (whose
        // powers would overflow and start the model over).
        std::vector<float> sat (own.size(), 0.0f);
        if (sounding)
            for (size_t k = 0; k < 145000; ++k)
                sat[k] = 0.5f * own[k];
        ambrelo::EnvFollower fast = canceller->fastEnv, slow = canceller->slowEnv;
        int holdCounter = 0, hits = 0;
        bool restedAtZero = false;
        for (size_t h = 0; h < own.size() / hop; ++h)
        {
            bool hit = false;
            for (size_t k = h * hop; k < (h + 1) * hop; ++k)
            {
                canceller->processSample (own[k], sat[k]);
                fast.process (std::abs (own[k]));
                slow.process (std::abs (own[k]));
                hit = hit || (fast.value > 3.0f * slow.value && fast.value > 0.01f);
            }
            if (hit)
                holdCounter = canceller->holdSamples;
            if (holdCounter >= 1)
                holdCounter = std::max (holdCounter - hop, 0);
            hits += hit ? 1 : 0;
            restedAtZero = restedAtZero || (h > 100 && fast.value == 0.0f);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (canceller->fastEnv.value), std::bit_cast<std::uint32_t> (fast.value)) << h;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (canceller->slowEnv.value), std::bit_cast<std::uint32_t> (slow.value)) << h;
            ASSERT_EQ (canceller->holdCounter, holdCounter) << h;
        }
        EXPECT_GT (hits, 1);
        EXPECT_TRUE (restedAtZero);
    }
}

// The run form copies a hop's stretch at a time: in runs that end inside hops, on hop bounds and
// span several hops, in place and not, through a NaN and an infinity, it leaves what processSample
// leaves, output and learnt state, bit for bit.
TEST (SatelliteCancellerRun, EqualsProcessSampleBySample)
{
    const auto hits = makeHitTrain ({ .seconds = 2.0 });
    auto own = hits.left;
    const int n = (int) own.size();
    auto sat = cymbal (n, 0.3f, 11);
    for (int i = 0; i < n; ++i)
        own[(size_t) i] += 0.5f * sat[(size_t) i];
    own[20000] = std::numeric_limits<float>::quiet_NaN();
    sat[40000] = std::numeric_limits<float>::infinity();
    for (bool inPlace : { false, true })
    {
        SCOPED_TRACE (inPlace ? "in place" : "to another buffer");
        auto a = std::make_unique<SatelliteCanceller>(), b = std::make_unique<SatelliteCanceller>();
        a->prepare (rate);
        b->prepare (rate);
        a->amount = b->amount = 0.8f;
        const auto expected = run (*a, own, sat);
        std::vector<float> out (own.size()), io = own;
        const int runs[] = { 1, hop - 1, 7, hop, 3 * hop + 5, 512, 97 };
        for (int pos = 0, k = 0; pos < n; ++k)
        {
            const int m = std::min (runs[k % (int) std::size (runs)], n - pos);
            if (inPlace)
                b->processRun (io.data() + pos, sat.data() + pos, io.data() + pos, m);
            else
                b->processRun (own.data() + pos, sat.data() + pos, out.data() + pos, m);
            pos += m;
        }
        const auto& got = inPlace ? io : out;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (got[(size_t) i]), std::bit_cast<std::uint32_t> (expected[(size_t) i])) << i;
        EXPECT_EQ (a->weights, b->weights);
        EXPECT_EQ (a->refPower, b->refPower);
        EXPECT_EQ (a->confidence, b->confidence);
    }
}
