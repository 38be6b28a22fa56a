#include "blocks/RoomSmash.h"
#include "blocks/RoomTail.h"
#include "blocks/SmashEq.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace ambrelo;

namespace
{
/** Runs frames of (left, right) through the tail; returns the largest |tail| per channel. */
std::array<float, 2> runTail (RoomTail& tail, const std::vector<float>& left, const std::vector<float>& right)
{
    std::array<float, 2> peak {};
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float x[2] = { left[i], right[i] };
        float t[2] {};
        tail.process (x, t, 2);
        peak[0] = std::max (peak[0], std::abs (t[0]));
        peak[1] = std::max (peak[1], std::abs (t[1]));
    }
    return peak;
}
} // namespace

TEST (RoomTail, SleepsAfterASecondOfSilenceAndWakesClearedOnTheNextSound)
{
    RoomTail tail;
    tail.prepare (48000);
    const auto noise = test::whiteNoise (4800, 0.5f, 1);
    const std::vector<float> silence (48000 * 3, 0.0f);
    EXPECT_GT (runTail (tail, noise, noise)[0], 0.0f);
    runTail (tail, silence, silence);
    EXPECT_TRUE (tail.sleeping);
    // Asleep, the tail is exactly silent.
    const std::vector<float> faint (4800, 2.0e-5f);
    EXPECT_EQ (runTail (tail, faint, faint)[0], 0.0f);
    EXPECT_TRUE (tail.sleeping);

    const std::vector<float> click { 0.5f };
    runTail (tail, click, click);
    EXPECT_FALSE (tail.sleeping);
}

// A room microphone pair where only the right side still sounds: the right channel's tail goes
// on, the room does not fall asleep on the quiet left channel.
TEST (RoomTail, DecidesOnBothChannels)
{
    RoomTail tail;
    tail.prepare (48000);
    const std::vector<float> silent (48000 * 2, 0.0f);
    const auto right = test::whiteNoise (48000 * 2, 0.3f, 2);
    const auto peak = runTail (tail, silent, right);
    EXPECT_FALSE (tail.sleeping);
    const std::vector<float> lastSecondSilent (48000, 0.0f);
    const auto late = runTail (tail, lastSecondSilent, test::whiteNoise (48000, 0.3f, 3));
    EXPECT_GT (late[1], 0.1f * peak[1]);
    EXPECT_FALSE (tail.sleeping);
}

// processRun takes the stretches that cannot fall asleep through the filter and the room in one
// go: tails and state must be those of process frame by frame, bit for bit, through falling
// asleep and waking inside a run, a NaN and an infinity, runs of uneven length, mono and stereo.
TEST (RoomTail, RunEqualsProcessFrameByFrame)
{
    const auto noise = test::whiteNoise (6000, 0.5f, 7);
    std::vector<float> left (noise), right (test::whiteNoise (6000, 0.3f, 8));
    left[1000] = std::numeric_limits<float>::quiet_NaN();
    right[2000] = std::numeric_limits<float>::infinity();
    // Three seconds of silence (asleep), a faint stretch that stays asleep, a click that wakes it.
    for (auto* v : { &left, &right })
    {
        v->resize (v->size() + 150000, 0.0f);
        v->resize (v->size() + 3000, 2.0e-5f);
        v->push_back (0.5f);
        v->resize (v->size() + 4000, 0.0f);
    }
    const int runs[] = { 1, 700, 48001, 3, 512, 9000, 64 };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        RoomTail a, b;
        a.prepare (48000);
        b.prepare (48000);
        const int total = (int) left.size();
        std::vector<float> ta[2] = { std::vector<float> (left.size()), std::vector<float> (left.size()) };
        std::vector<float> tb[2] = { ta[0], ta[1] };
        bool slept = false;
        int pos = 0;
        for (size_t k = 0; pos < total; ++k)
        {
            const int n = std::min (runs[k % std::size (runs)], total - pos);
            for (int i = pos; i < pos + n; ++i)
            {
                const float x[2] = { left[(size_t) i], right[(size_t) i] };
                float t[2] {};
                a.process (x, t, channels);
                ta[0][(size_t) i] = t[0];
                ta[1][(size_t) i] = t[1];
            }
            const float* in[2] = { left.data() + pos, right.data() + pos };
            float* out[2] = { tb[0].data() + pos, tb[1].data() + pos };
            b.processRun (in, out, channels, n);
            pos += n;
            slept = slept || a.sleeping;
            ASSERT_EQ (a.sleeping, b.sleeping) << pos;
            ASSERT_EQ (a.silentSamples, b.silentSamples) << pos;
            ASSERT_EQ (test::bitsOf (a.inEnv), test::bitsOf (b.inEnv)) << pos;
            ASSERT_EQ (test::bitsOf (a.tailEnv), test::bitsOf (b.tailEnv)) << pos;
            test::expectSamePair (a.inputLowPass, b.inputLowPass, pos);
        }
        EXPECT_TRUE (slept);
        EXPECT_FALSE (a.sleeping);
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_EQ (test::bitsOf (ta[c][i]), test::bitsOf (tb[c][i])) << c << " " << i;
    }
}

TEST (RoomSmash, NoSlamIsUnityAndHitsArePulledDownBelowTheLiftedRoom)
{
    RoomSmash smash;
    smash.prepare (48000);
    smash.amountDb = 0.0f;
    const float x[2] = { 0.5f, -0.5f };
    EXPECT_EQ (smash.gain (x, 2), 1.0f);

    smash.amountDb = 12.0f;
    // Loud room, then a quieter stretch: the room between the hits is lifted.
    const auto loud = test::whiteNoise (24000, 0.5f, 4);
    const auto quiet = test::whiteNoise (9600, 0.01f, 5);
    float between = 0.0f;
    for (const auto* part : { &loud, &quiet })
        for (float v : *part)
        {
            const float f[2] = { v, v };
            between = smash.gain (f, 2);
        }
    EXPECT_GT (juce::Decibels::gainToDecibels (between), 6.0f);
    float hit = 1.0f;
    for (int i = 0; i < 480; ++i)
    {
        const float f[2] = { 0.8f * (i % 2 == 0 ? 1.0f : -1.0f), 0.0f };
        hit = std::min (hit, smash.gain (f, 2));
    }
    EXPECT_LT (juce::Decibels::gainToDecibels (hit), 1.0f); // and a hit is pulled down at once
}

// gainRun holds the detector in lanes and the envelopes in locals for a run of frames: it must give
// what gain gives frame by frame, gains, detector state, envelopes and meter, bit for bit; across
// runs of uneven length, the amount moving and switched off, mono and stereo, and through a NaN.
TEST (RoomSmash, RunEqualsGainFrameByFrame)
{
    const auto hits = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.1f });
    auto left = hits.left;
    left[9000] = std::numeric_limits<float>::quiet_NaN();
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    const float amounts[] = { 16.8f, 24.0f, 0.0f, 6.0f, 16.8f };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        RoomSmash a, b;
        a.prepare (48000);
        b.prepare (48000);
        std::vector<float> ga (left.size()), gb (left.size());
        int pos = 0;
        for (size_t k = 0; pos < hits.size(); ++k)
        {
            const int n = std::min (runs[k % std::size (runs)], hits.size() - pos);
            a.amountDb = b.amountDb = amounts[k % std::size (amounts)];
            for (int i = pos; i < pos + n; ++i)
            {
                const float f[2] = { left[(size_t) i], hits.right[(size_t) i] };
                ga[(size_t) i] = a.gain (f, channels);
            }
            const float* frames[2] = { left.data() + pos, hits.right.data() + pos };
            b.gainRun (frames, channels, n, gb.data() + pos);
            pos += n;
            ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
            ASSERT_EQ (a.fast.value, b.fast.value) << pos;
            ASSERT_EQ (a.slow.value, b.slow.value) << pos;
            ASSERT_EQ (a.hold.value, b.hold.value) << pos;
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (a.detector.filters[c].s1, b.detector.filters[c].s1) << pos;
                ASSERT_EQ (a.detector.filters[c].s2, b.detector.filters[c].s2) << pos;
            }
        }
        for (size_t i = 0; i < ga.size(); ++i)
            ASSERT_EQ (ga[i], gb[i]) << i;
    }
}

TEST (SmashEq, FlatAtZeroAndCutsLowMudWithoutAir)
{
    SmashEq eq;
    eq.prepare (48000);
    for (double hz : { 100.0, 250.0, 3000.0, 12000.0 })
    {
        EXPECT_NEAR (eq.low.getMagnitudeForFrequency (hz, 48000), 1.0, 1e-6);
        EXPECT_NEAR (eq.high.getMagnitudeForFrequency (hz, 48000), 1.0, 1e-6);
    }
    eq.setAmerica (10.0f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (eq.low.getMagnitudeForFrequency (250, 48000)), -4.0, 0.01);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (eq.high.getMagnitudeForFrequency (3000, 48000)), 2.5, 0.01);
    EXPECT_NEAR (eq.high.getMagnitudeForFrequency (16000, 48000), 1.0, 0.05);
}
