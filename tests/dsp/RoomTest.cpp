#include "dsp/CpuFeatures.h"
#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
using ambrelo::RoomFdn;
using ambrelo::RoomGate;
using namespace ambrelo::test;

std::vector<float> render (RoomFdn& room, int channel, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = room.processSample (channel, input[i]);
    return out;
}

std::vector<float> impulse (int n, float level = 1.0f)
{
    std::vector<float> x ((size_t) n, 0.0f);
    x[0] = level;
    return x;
}

/** Time (s) for the backward-integrated energy to fall from -5 to -35 dB, scaled to 60 dB. */
double decayTime (const std::vector<float>& x, int from, double sr)
{
    std::vector<double> tail (x.size() - (size_t) from + 1, 0.0);
    for (int i = (int) x.size() - 1; i >= from; --i)
        tail[(size_t) (i - from)] = tail[(size_t) (i - from + 1)] + (double) x[(size_t) i] * x[(size_t) i];
    int t5 = -1, t35 = -1;
    for (size_t i = 0; i < tail.size(); ++i)
    {
        const double db = 10 * std::log10 (tail[i] / tail[0] + 1e-300);
        if (t5 < 0 && db < -5)
            t5 = (int) i;
        if (t35 < 0 && db < -35)
            t35 = (int) i;
    }
    return t35 > t5 && t5 >= 0 ? 2.0 * (t35 - t5) / sr : 1e9;
}

struct RoomTest : ::testing::Test
{
    RoomFdn room;
    void SetUp() override
    {
        room.prepare (44100.0);
        room.setPreDelay (0);
    }
};

TEST_F (RoomTest, ImpulseFirstReachesTheOutputAfterTheShortestPath)
{
    // Shortest lines of the groups at 44.1 kHz: 126, 175 and 607 samples, so 125 + 174 + 606.
    EXPECT_EQ (room.lines[0][3].buffer.size(), 126u);
    EXPECT_EQ (room.lines[0][7].buffer.size(), 175u);
    EXPECT_EQ (room.lines[0][11].buffer.size(), 607u);
    for (int preDelay : { 0, 529 })
    {
        SCOPED_TRACE (preDelay);
        room.reset();
        room.setPreDelay (preDelay);
        const auto out = render (room, 0, impulse (3000));
        for (int i = 0; i < 905 + preDelay; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << i;
        EXPECT_NE (out[(size_t) (905 + preDelay)], 0.0f);
    }
}

TEST_F (RoomTest, RightChannelDiffersFromLeft)
{
    for (int k = 0; k < RoomFdn::numLines; ++k)
        EXPECT_GT (room.lines[1][k].buffer.size(), room.lines[0][k].buffer.size()) << k;
    const auto left = render (room, 0, impulse (20000));
    const auto right = render (room, 1, impulse (20000));
    double lr = 0, ll = 0, rr = 0;
    for (int i = 2000; i < 20000; ++i)
    {
        lr += (double) left[(size_t) i] * right[(size_t) i];
        ll += (double) left[(size_t) i] * left[(size_t) i];
        rr += (double) right[(size_t) i] * right[(size_t) i];
    }
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);  // the tails are largely decorrelated
}

TEST_F (RoomTest, DecayFollowsSustain)
{
    // A kick train into the room, then silence: the tail after the last hit lasts longer the
    // higher the sustain.
    const auto hits = makeHitTrain ({ .sampleRate = 44100.0, .seconds = 2.0, .bleedLevel = 0.01f });
    std::vector<float> input = hits.left;
    input.resize (input.size() + 6 * 44100, 0.0f);
    double previous = 0.0;
    for (float s : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (s);
        room.reset();
        room.setSustain (s);
        const auto out = render (room, 0, input);
        EXPECT_TRUE (allFinite (out));
        const double t = decayTime (out, hits.size(), 44100.0);
        EXPECT_GT (t, previous * 1.2);
        EXPECT_LT (t, 6.0);  // it does decay
        previous = t;
    }
}

TEST_F (RoomTest, WithoutFeedbackOnlyTheFeedForwardCascadeSounds)
{
    room.feedback = 0.0f;
    const auto once = render (room, 0, impulse (20000, 0.5f));
    room.reset();
    const auto twice = render (room, 0, impulse (20000, 1.0f));
    // The saturators sit in the feedback only, so the rest is linear ...
    for (int i = 0; i < 20000; ++i)
        ASSERT_NEAR (twice[(size_t) i], 2.0f * once[(size_t) i], 1e-6f) << i;
    // ... and ends after the longest path (1295 + 1824 + 2891 samples) but for the filter tails.
    double total = 0, late = 0;
    for (int i = 0; i < 20000; ++i)
    {
        total += (double) once[(size_t) i] * once[(size_t) i];
        if (i > 8000)
            late += (double) once[(size_t) i] * once[(size_t) i];
    }
    EXPECT_LT (late, 1e-6 * total);

    room.reset();
    room.setSustain (0.0f);
    const auto withLoop = render (room, 0, impulse (20000, 0.5f));
    double loopLate = 0;
    for (int i = 8001; i < 20000; ++i)
        loopLate += (double) withLoop[(size_t) i] * withLoop[(size_t) i];
    EXPECT_GT (loopLate, 1e-3 * total);
}

TEST (RoomRates, StableAtEveryRateAndInputSmootherClamped)
{
    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        RoomFdn room;
        room.prepare (rate);
        room.setSustain (1.0f);
        const float t = (float) (rate / 44100.0);
        EXPECT_FLOAT_EQ (room.inputCoef, std::min (1.0f, 0.9375f / std::sqrt (t)));
        EXPECT_EQ (room.preDelay[0].buffer.size(), (size_t) (juce::roundToInt (0.15 * rate) + 2));

        const int n = (int) (4.0 * rate);
        const auto out = render (room, 1, impulse (n));
        ASSERT_TRUE (allFinite (out));
        EXPECT_LT (rms (out, n - (int) (0.5 * rate), n), 1e-3f * rms (out, 0, (int) (0.5 * rate)));
    }
}

TEST_F (RoomTest, NonFiniteInputLeavesNoTrace)
{
    const auto hits = makeHitTrain ({ .sampleRate = 44100.0, .seconds = 1.0 });
    auto bad = hits.left;
    auto silent = hits.left;
    bad[3000] = std::numeric_limits<float>::quiet_NaN();
    bad[3001] = std::numeric_limits<float>::infinity();
    silent[3000] = silent[3001] = 0.0f;
    const auto outBad = render (room, 0, bad);
    room.reset();
    const auto outSilent = render (room, 0, silent);
    EXPECT_EQ (outBad, outSilent);  // a bad sample counts as silence

    room.reset();
    std::vector<float> huge (44100, 0.0f);
    for (int i = 0; i < 50; ++i)
        huge[(size_t) i] = (i % 2 ? 3e38f : -3e38f);
    const auto outHuge = render (room, 0, huge);
    ASSERT_TRUE (allFinite (outHuge));
    EXPECT_LT (peak (outHuge, 40000, 44100), 1e-3f);
}

TEST_F (RoomTest, AllocatesNothingWhileRunning)
{
    auto hits = makeHitTrain ({ .sampleRate = 44100.0, .seconds = 0.2 });
    AllocationCounter counter;
    room.setSustain (0.7f);
    room.setPreDelay (529);
    room.setTunePeak (55.0f);
    for (int i = 0; i < hits.size(); ++i)
    {
        hits.left[(size_t) i] = room.processSample (0, hits.left[(size_t) i]);
        hits.right[(size_t) i] = room.processSample (1, hits.right[(size_t) i]);
    }
    room.snapToZero();
    room.reset();
    EXPECT_EQ (counter.total(), 0);
}

// Working the loop out ahead must give what the room gives one sample at a time in the order of
// its signal flow, bit for bit: for stretches of one sample, odd lengths (eight at a time and a
// rest), lengths cut to a multiple of 32 and the longest the lines allow (and a limit beyond
// it), at several rates and settings, in stereo and mono, with chunk-end flushes, external
// resets, a while in order, a burst at the edge of the float range, and a non-finite value met
// inside the loop (the reset path, taken from either channel). Every line's stretch runs past
// the end of its buffer now and then, to read and to write.
TEST (RoomAhead, GivesWhatInOrderGivesBitForBit)
{
    struct Case
    {
        int limit;
        double rate;
        float sustain;
        int preDelay;
        float tune;
        int channels;
    };
    const Case cases[] = {
        { 1, 44100.0, 0.3f, 0, 200.0f, 2 },     { 2, 44100.0, 1.0f, 529, 55.0f, 2 },
        { 7, 48000.0, 0.5f, 100, 300.0f, 2 },   { 64, 96000.0, 0.0f, 0, 80.0f, 2 },
        { 125, 44100.0, 0.8f, 3, 200.0f, 2 },   { 1000, 48000.0, 0.302f, 1613, 190.0f, 2 },
        { 1000, 192000.0, 1.0f, 7, 120.0f, 2 }, { 33, 44100.0, 0.6f, 0, 150.0f, 1 },
        { 9, 48000.0, 0.4f, 11, 210.0f, 2 },    { 70, 44100.0, 0.9f, 0, 95.0f, 2 },
    };
    const auto hits = makeHitTrain ({ .sampleRate = 48000.0, .seconds = 1.5 });
    for (size_t index = 0; index < std::size (cases); ++index)
    {
        const auto& k = cases[index];
        SCOPED_TRACE (index);
        RoomFdn ahead, inOrder;
        for (auto* room : { &ahead, &inOrder })
        {
            room->prepare (k.rate);
            room->setSustain (k.sustain);
            room->setPreDelay (k.preDelay);
            room->setTunePeak (k.tune);
        }
        ahead.aheadLimit = k.limit;

        const int n = hits.size();
        const int poked = (int) index % 2;
        int mismatches = 0, block = 0, blockEnd = 0;
        for (int i = 0; i < n; ++i)
        {
            if (i == 30000)
                for (auto* room : { &ahead, &inOrder })
                {
                    room->reset();
                    auto& line = room->lines[poked][9];
                    line.buffer[line.buffer.size() / 2] = std::numeric_limits<float>::infinity();
                }
            if (i == 40000 || i == 45000)
                ahead.aheadLimit = i == 40000 ? 0 : k.limit; // a while in order, then ahead again
            for (int c = 0; c < k.channels; ++c)
            {
                float x = c == 0 ? hits.left[(size_t) i] : hits.right[(size_t) i];
                if (i >= 50000 && i < 50040)
                    x = i % 2 ? 3e38f : -3e38f;
                const float a = ahead.processSample (c, x), b = inOrder.processSampleInOrder (c, x);
                if (std::memcmp (&a, &b, sizeof a) != 0)
                    ++mismatches;
            }
            if (i == blockEnd)
            {
                ahead.snapToZero();
                inOrder.snapToZero();
                block = (block * 7 + 13) % 700;
                blockEnd = i + 1 + block;
            }
        }
        EXPECT_EQ (mismatches, 0);
        const auto& line = ahead.lines[poked][9];
        EXPECT_TRUE (std::isfinite (line.buffer[line.buffer.size() / 2])); // the loop met it and started over
    }
}

// A run over whole stretches must give what processSample gives sample by sample, both channels
// at each sample in turn, bit for bit: for runs of one sample, odd lengths and runs longer than
// the input side's piece, in stereo and mono, in place and not, ahead or in order, and through
// the loop's restart (a value at the edge of the float range in the input, or a line's infinity
// met inside the loop, from either channel) with the rest of the run after it.
TEST (RoomRun, GivesWhatProcessSampleGivesBitForBit)
{
    struct Case
    {
        int limit;
        int channels;
        bool inPlace;
        int runSeed;
    };
    const Case cases[] = {
        { RoomFdn::maxAhead, 2, true, 1 }, { RoomFdn::maxAhead, 2, false, 2 }, { 7, 2, true, 3 },
        { RoomFdn::maxAhead, 1, true, 4 }, { 0, 2, false, 5 },                { 1, 1, false, 6 },
    };
    const auto hits = makeHitTrain ({ .sampleRate = 48000.0, .seconds = 1.5 });
    for (size_t index = 0; index < std::size (cases); ++index)
    {
        const auto& k = cases[index];
        SCOPED_TRACE (index);
        RoomFdn run, bySample;
        for (auto* room : { &run, &bySample })
        {
            room->prepare (48000.0);
            room->setSustain (0.7f);
            room->setPreDelay (37);
            room->setTunePeak (140.0f);
            room->aheadLimit = k.limit;
        }
        const int n = hits.size();
        const int poked = (int) index % 2;
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c] = c == 0 ? hits.left : hits.right;
            for (int i = 50000; i < 50040; ++i)
                in[c][(size_t) i] = i % 2 ? 3e38f : -3e38f;
            out[c] = in[c];
        }
        int mismatches = 0, runLength = k.runSeed;
        for (int i = 0; i < n;)
        {
            runLength = (runLength * 37 + 11) % 300 + 1;
            const int m = std::min (runLength, n - i);
            if (i <= 30000 && 30000 < i + m)
                for (auto* room : { &run, &bySample })
                {
                    auto& line = room->lines[poked][9];
                    line.buffer[line.buffer.size() / 2] = std::numeric_limits<float>::infinity();
                }
            const float* from[2] = { in[0].data() + i, in[1].data() + i };
            float* to[2] = { out[0].data() + i, out[1].data() + i };
            run.processRun (k.inPlace ? to : from, to, k.channels, m);
            for (int t = i; t < i + m; ++t)
                for (int c = 0; c < k.channels; ++c)
                {
                    const float b = bySample.processSample (c, in[c][(size_t) t]);
                    if (std::memcmp (&out[c][(size_t) t], &b, sizeof b) != 0)
                        ++mismatches;
                }
            i += m;
            run.snapToZero();
            bySample.snapToZero();
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (std::memcmp (run.loopOut, bySample.loopOut, sizeof run.loopOut), 0);
        EXPECT_EQ (std::memcmp (run.inputSmooth, bySample.inputSmooth, sizeof run.inputSmooth), 0);
        const auto& line = run.lines[poked][9];
        EXPECT_TRUE (std::isfinite (line.buffer[line.buffer.size() / 2])); // the loop met it and started over
    }
}

// Where the processor runs AVX the room works ahead and runs its loop in that form, and where it
// runs AVX-512 its saturators take their widest form; each must give what the SSE2 form gives,
// bit for bit, output and state: at several rates, in stereo and mono, runs of varying length,
// through a restart (a line's infinity met inside the loop) and inputs at the edge of the float
// range.
TEST (RoomRun, TheWideFormGivesTheNarrowFormBitForBit)
{
    if (! ambrelo::cpu::hasAvx())
        GTEST_SKIP() << "no AVX here: only the SSE2 form runs";
    using ambrelo::cpu::Width;
    std::vector<Width> forms { Width::sse2, Width::avx };
    if (ambrelo::cpu::hasAvx512())
        forms.push_back (Width::avx512);
    struct Case
    {
        double rate;
        int channels;
        float sustain;
    };
    const Case cases[] = { { 44100.0, 2, 0.7f }, { 48000.0, 2, 1.0f }, { 96000.0, 2, 0.0f }, { 48000.0, 1, 0.5f } };
    const auto hits = makeHitTrain ({ .sampleRate = 48000.0, .seconds = 1.0 });
    for (size_t index = 0; index < std::size (cases); ++index)
    {
        const auto& k = cases[index];
        SCOPED_TRACE (index);
        std::vector<RoomFdn> rooms (forms.size());
        for (auto& room : rooms)
        {
            room.prepare (k.rate);
            room.setSustain (k.sustain);
            room.setPreDelay (19);
            room.setTunePeak (170.0f);
        }
        const int n = hits.size();
        std::vector<float> in[2];
        std::vector<std::vector<float>> out (2 * forms.size(), std::vector<float> ((size_t) n, 0.0f));
        for (int c = 0; c < 2; ++c)
        {
            in[c] = c == 0 ? hits.left : hits.right;
            for (int i = 30000; i < 30030; ++i)
                in[c][(size_t) i] = i % 2 ? 3e38f : -3e38f;
        }
        int runLength = 5;
        for (int i = 0; i < n;)
        {
            runLength = (runLength * 37 + 11) % 700 + 1;
            const int m = std::min (runLength, n - i);
            if (i <= 20000 && 20000 < i + m)
                for (auto& room : rooms)
                {
                    auto& line = room.lines[k.channels - 1][10];
                    line.buffer[line.buffer.size() / 3] = std::numeric_limits<float>::infinity();
                }
            const float* from[2] = { in[0].data() + i, in[1].data() + i };
            for (size_t f = 0; f < forms.size(); ++f)
            {
                float* to[2] = { out[2 * f].data() + i, out[2 * f + 1].data() + i };
                ambrelo::cpu::limitVectors (forms[f]);
                rooms[f].processRun (from, to, k.channels, m);
                rooms[f].snapToZero();
            }
            ambrelo::cpu::limitVectors (Width::avx512);
            i += m;
        }
        const RoomFdn& narrow = rooms[0];
        for (size_t f = 1; f < forms.size(); ++f)
        {
            SCOPED_TRACE ((int) forms[f]);
            const RoomFdn& wide = rooms[f];
            for (int c = 0; c < k.channels; ++c)
                EXPECT_EQ (std::memcmp (out[2 * f + (size_t) c].data(), out[(size_t) c].data(), sizeof (float) * (size_t) n), 0) << c;
            EXPECT_EQ (std::memcmp (wide.loopOut, narrow.loopOut, sizeof wide.loopOut), 0);
            EXPECT_EQ (std::memcmp (wide.damped, narrow.damped, sizeof wide.damped), 0);
            EXPECT_EQ (std::memcmp (wide.lowLeak, narrow.lowLeak, sizeof wide.lowLeak), 0);
            EXPECT_EQ (std::memcmp (wide.inputSmooth, narrow.inputSmooth, sizeof wide.inputSmooth), 0);
            for (int c = 0; c < 2; ++c)
                for (int line = 0; line < RoomFdn::numLines; ++line)
                    EXPECT_EQ (wide.lines[c][line].buffer, narrow.lines[c][line].buffer) << c << " " << line;
        }
    }
}

// The gate.

TEST (RoomGate, OneMillisecondOrLessLeavesTheWetSignalAlone)
{
    for (float ms : { 0.0f, 0.5f, 1.0f })
    {
        RoomGate gate;
        gate.prepare (48000.0);
        gate.setGateMs (ms);
        EXPECT_FALSE (gate.enabled) << ms;
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (gate.process (i % 2400 == 0 ? 1.0f : 0.001f), 1.0f);
    }
}

TEST (RoomGate, ClosesTheGateTimeAfterTheLastHitWithA70msFade)
{
    RoomGate gate;
    gate.prepare (48000.0);
    gate.setGateMs (100.0f);
    EXPECT_EQ (gate.gateSamples, 4800);

    const auto hits = makeHitTrain ({ .seconds = 1.0, .intervalMs = 250.0, .bleedLevel = 0.0f });
    std::vector<float> key (hits.drumOnly);
    key.resize (key.size() + 48000, 0.0f);
    int lastTrigger = -1;
    std::vector<float> gain (key.size());
    for (size_t i = 0; i < key.size(); ++i)
    {
        gain[i] = gate.process (std::abs (key[i]));
        if (gate.counter == gate.gateSamples)
            lastTrigger = (int) i;
    }
    ASSERT_GT (lastTrigger, hits.onsets.back());

    // Open (within 10 ms, the 1 ms opening) through every hit and its hold ...
    for (int i = hits.onsets[0] + 480; i < lastTrigger + 4800; ++i)
        ASSERT_GT (gain[(size_t) i], 0.99f) << i;
    // ... then a 70 ms fade: down by e after 70 ms, closed soon after.
    const int closeStart = lastTrigger + 4800;
    EXPECT_NEAR (gain[(size_t) (closeStart + 3360)], std::exp (-1.0f), 0.02f);
    EXPECT_LT (gain[(size_t) (closeStart + 24000)], 0.01f);
}

TEST (RoomGate, FollowsItsKeyAfterBadValues)
{
    RoomGate gate;
    gate.prepare (48000.0);
    gate.setGateMs (50.0f);
    gate.process (std::numeric_limits<float>::quiet_NaN());
    gate.process (std::numeric_limits<float>::infinity());
    float g = 0;
    for (int i = 0; i < 4800; ++i)
        g = gate.process (i < 100 ? 0.8f : 0.0f);
    EXPECT_TRUE (std::isfinite (g));
    EXPECT_TRUE (std::isfinite (gate.fast.value) && std::isfinite (gate.slow.value));
    EXPECT_GT (gate.slow.value, 0.0f);  // it opened on the hit after the bad values
}
} // namespace
