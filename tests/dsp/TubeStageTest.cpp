#include "dsp/TubeStage.h"

#include "support/AllocationCounter.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using ambrelo::TubeStage;
using namespace ambrelo::test;

constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

void run (TubeStage& stage, std::vector<float>& l, std::vector<float>& r)
{
    float* channels[2] = { l.data(), r.data() };
    for (int i = 0; i < (int) l.size(); ++i)
        stage.process (channels, 2, i);
}

std::vector<float> runMono (TubeStage& stage, std::vector<float> x)
{
    float* channels[1] = { x.data() };
    for (int i = 0; i < (int) x.size(); ++i)
        stage.process (channels, 1, i);
    return x;
}

float maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, int begin, int end)
{
    float d = 0.0f;
    for (int i = begin; i < end; ++i)
        d = std::max (d, std::abs (a[(size_t) i] - b[(size_t) i]));
    return d;
}

TEST (TubeStage, DrivePercentSetsAmountAndDrive)
{
    struct Case
    {
        float percent, amount, drive;
    };
    const Case cases[] = {
        { -10.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 1.0f },   { 15.0f, 0.15f, 2.05f },
        { 50.0f, 0.5f, 4.5f },  { 100.0f, 1.0f, 8.0f }, { 250.0f, 1.0f, 8.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        TubeStage stage;
        stage.setDrivePercent (c.percent);
        EXPECT_FLOAT_EQ (stage.amount, c.amount) << c.percent;
        EXPECT_FLOAT_EQ (stage.drive, c.drive) << c.percent;
    }
}

TEST (TubeStage, PrepareDesignsForTheRate)
{
    // The output low-pass sits at 17 kHz, or at 0.45 fs where that is lower.
    struct Case
    {
        double rate;
        float postHz;
    };
    for (const auto& c : { Case { 32000.0, 14400.0f }, Case { 44100.0, 17000.0f }, Case { 48000.0, 17000.0f },
                           Case { 96000.0, 17000.0f }, Case { 192000.0, 17000.0f } })
    {
        SCOPED_TRACE (c.rate);
        TubeStage stage;
        stage.setDrivePercent (40.0f);
        stage.prepare (c.rate);
        EXPECT_FLOAT_EQ (TubeStage::postCutoff (c.rate), c.postHz);
        EXPECT_NEAR (stage.post.getMagnitudeForFrequency (c.postHz, c.rate), std::sqrt (0.5), 1.0e-3);
        EXPECT_LT (stage.post.getMagnitudeForFrequency (1000.0, c.rate), 1.0001);
        EXPECT_GT (stage.post.getMagnitudeForFrequency (1000.0, c.rate), 0.999);
        EXPECT_FLOAT_EQ (stage.dcCoef, (float) (1.0 - 30.0 * std::numbers::pi / c.rate));
        EXPECT_FLOAT_EQ (stage.norm, 1.0f / (1.0f - std::tanh (0.28f) * std::tanh (0.28f)));
        // Drive and amount belong to the parameter update, not to prepare.
        EXPECT_FLOAT_EQ (stage.amount, 0.4f);
        EXPECT_FLOAT_EQ (stage.drive, 3.8f);
    }
}

TEST (TubeStage, ZeroAmountPassesTheSignalAndLeavesTheStateAlone)
{
    auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .seconds = 0.5 });
    for (float percent : { 0.0f, -20.0f })
    {
        TubeStage stage;
        stage.prepare (48000.0);
        stage.setDrivePercent (percent);
        auto l = hits.left, r = hits.right;
        run (stage, l, r);
        EXPECT_EQ (l, hits.left);
        EXPECT_EQ (r, hits.right);

        // Engaged afterwards, it starts exactly as a stage that never saw the bypassed audio.
        TubeStage fresh;
        fresh.prepare (48000.0);
        stage.setDrivePercent (60.0f);
        fresh.setDrivePercent (60.0f);
        auto a = hits.left, b = hits.right, c = hits.left, d = hits.right;
        run (stage, a, b);
        run (fresh, c, d);
        EXPECT_EQ (a, c);
        EXPECT_EQ (b, d);
    }
}

TEST (TubeStage, SilenceStaysSilence)
{
    TubeStage stage;
    stage.prepare (48000.0);
    stage.setDrivePercent (100.0f);
    const auto y = runMono (stage, std::vector<float> (4800, 0.0f));
    EXPECT_EQ (y, std::vector<float> (4800, 0.0f));
}

TEST (TubeStage, TheChunkFlushEndsATailInExactSilence)
{
    // After the hits stop, flushing once per 512-sample chunk brings the output to exact zeros
    // instead of a tail crawling through the denormal range.
    TubeStage stage;
    stage.prepare (48000.0);
    stage.setDrivePercent (60.0f);
    auto hits = makeHitTrain ({ .seconds = 0.5 });
    hits.left.resize (hits.left.size() + 96000, 0.0f);
    hits.right.resize (hits.left.size(), 0.0f);
    float* channels[2] = { hits.left.data(), hits.right.data() };
    for (int i = 0; i < hits.size(); ++i)
    {
        stage.process (channels, 2, i);
        if (i % 512 == 511)
            stage.snapToZero();
    }
    for (int i = hits.size() - 4800; i < hits.size(); ++i)
        ASSERT_TRUE (hits.left[(size_t) i] == 0.0f && hits.right[(size_t) i] == 0.0f) << i;
}

// Digital silence at rest skips the oversampled shaper: hits after a silence must come out bit for
// bit as from a freshly prepared stage, in stereo and mono.
TEST (TubeStage, HitsAfterDigitalSilenceComeOutAsFromAFreshStage)
{
    const auto first = makeHitTrain ({ .drum = Drum::snare, .seconds = 0.5 });
    const auto second = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    for (int numChannels : { 2, 1 })
    {
        TubeStage used, fresh;
        for (auto* s : { &used, &fresh })
        {
            s->prepare (48000.0);
            s->setDrivePercent (70.0f);
        }
        auto l = first.left, r = first.right;
        l.resize (l.size() + 48000, 0.0f);
        r.resize (l.size(), 0.0f);
        float* channels[2] = { l.data(), r.data() };
        for (int i = 0; i < (int) l.size(); ++i)
        {
            used.process (channels, numChannels, i);
            if (i % 512 == 511)
                used.snapToZero();
        }

        auto usedL = second.left, usedR = second.right, freshL = second.left, freshR = second.right;
        float* u[2] = { usedL.data(), usedR.data() };
        float* f[2] = { freshL.data(), freshR.data() };
        for (int i = 0; i < second.size(); ++i)
        {
            used.process (u, numChannels, i);
            fresh.process (f, numChannels, i);
        }
        EXPECT_EQ (usedL, freshL) << numChannels;
        EXPECT_EQ (usedR, freshR) << numChannels;
    }
}

TEST (TubeStage, SmallSignalsPassAtUnityGainAtAnyDrive)
{
    // (tanh (d u + 0.28) - tanh 0.28) * norm / d tends to u: the drive sets only how hard
    // louder signals saturate.
    for (double sr : rates)
        for (float percent : { 1.0f, 15.0f, 50.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << percent << " %");
            TubeStage stage;
            stage.prepare (sr);
            stage.setDrivePercent (percent);
            const int n = (int) (0.2 * sr);
            const auto x = sine (n, sr, 1000.0, 1.0e-3f);
            const auto y = runMono (stage, x);
            EXPECT_NEAR (toDb (toneLevel (y, sr, 1000.0, n / 2) / toneLevel (x, sr, 1000.0, n / 2)), 0.0f, 0.05f);
        }
}

TEST (TubeStage, ConstantInputSettlesToZero)
{
    // The bias turns a constant into a constant offset; the 15 Hz blocker takes it off.
    for (double sr : rates)
        for (float level : { 0.3f, -0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << level);
            TubeStage stage;
            stage.prepare (sr);
            stage.setDrivePercent (100.0f);
            const int n = (int) (0.5 * sr);
            const auto y = runMono (stage, std::vector<float> ((size_t) n, level));
            EXPECT_GT (peak (y, 0, n / 10), 0.05f); // the step does come through first
            EXPECT_LT (peak (y, n - n / 10, n), 1.0e-4f);
        }
}

TEST (TubeStage, SaturatesDrumHitsAndKeepsTheBleed)
{
    // Kick and snare hits near full scale over cymbal bleed at every rate, at full drive: the
    // curve holds the hits within its limits, (1 - t0) norm / d upwards and (1 + t0) norm / d
    // downwards (t0 = tanh 0.28), which the DC blocker may shift by up to the same again while
    // it takes off the offset of the asymmetric clipping; the quiet bleed between hits comes
    // out as from a stage at the lightest drive.
    for (auto drum : { ambrelo::test::Drum::kick, ambrelo::test::Drum::snare })
        for (double sr : rates)
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, drum " << (int) drum);
            auto hits = makeHitTrain ({ .drum = drum, .sampleRate = sr, .seconds = 2.2, .intervalMs = 1000.0, .bleedLevel = 0.005f });
            TubeStage stage, light;
            stage.prepare (sr);
            stage.setDrivePercent (100.0f);
            light.prepare (sr);
            light.setDrivePercent (1.0f);
            auto l = hits.left, r = hits.right, ll = hits.left, lr = hits.right;
            run (stage, l, r);
            run (light, ll, lr);
            ASSERT_TRUE (allFinite (l) && allFinite (r));

            const float t0 = std::tanh (0.28f);
            const float down = (1.0f + t0) * stage.norm / stage.drive;
            EXPECT_LT (peak (l, 0, hits.size()), 2.0f * down);
            EXPECT_LT (peak (r, 0, hits.size()), 2.0f * down);
            EXPECT_LT (toDb (peak (l, 0, hits.size()) / peak (hits.left, 0, hits.size())), -10.0f);

            // The bleed before the second hit, when the first has died away: small enough to stay linear.
            const int ms = (int) (sr / 1000.0);
            const int from = hits.onsets[1] - 40 * ms, to = hits.onsets[1] - 5 * ms;
            EXPECT_NEAR (toDb (rms (l, from, to) / rms (ll, from, to)), 0.0f, 0.3f);
        }
}

TEST (TubeStage, TheBiasGivesEvenHarmonics)
{
    // A symmetric curve would give odd harmonics only; the bias point adds the second.
    const double sr = 48000.0;
    TubeStage stage;
    stage.prepare (sr);
    stage.setDrivePercent (100.0f);
    const int n = 48000;
    const auto y = runMono (stage, sine (n, sr, 500.0, 0.25f));
    const float fundamental = toneLevel (y, sr, 500.0, n / 2);
    EXPECT_GT (toneLevel (y, sr, 1000.0, n / 2), 0.05f * fundamental);
    EXPECT_GT (toneLevel (y, sr, 1500.0, n / 2), 0.01f * fundamental);
}

TEST (TubeStage, NonFiniteInputLeavesNoTrace)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        auto hits = makeHitTrain ({ .sampleRate = sr, .seconds = 1.6 });
        auto bad = hits;
        const float inf = std::numeric_limits<float>::infinity();
        bad.left[1000] = std::numeric_limits<float>::quiet_NaN();
        bad.right[1001] = inf;
        bad.left[2000] = -inf;
        bad.right[3000] = 3.0e38f; // finite, but twice it is not
        bad.left[3001] = -3.4e38f;

        TubeStage stage, reference;
        for (auto* s : { &stage, &reference })
        {
            s->prepare (sr);
            s->setDrivePercent (70.0f);
        }
        run (stage, bad.left, bad.right);
        run (reference, hits.left, hits.right);
        ASSERT_TRUE (allFinite (bad.left) && allFinite (bad.right));
        // The last hit comes out as from a stage that never saw the bad samples.
        const int last = hits.onsets.back();
        EXPECT_LT (maxAbsDifference (bad.left, hits.left, last, hits.size()), 1.0e-4f);
        EXPECT_LT (maxAbsDifference (bad.right, hits.right, last, hits.size()), 1.0e-4f);
    }
}

// processRun runs both channels' filters and DC blockers in lanes: output and every state must be
// those of process frame by frame, bit for bit; across runs of uneven length, at several drives
// and switched off, mono and stereo, from and into digital silence at rest, and through a NaN,
// an infinity and a near-overflow sample that rest a channel on the way.
TEST (TubeStage, RunEqualsProcessFrameByFrame)
{
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.05f });
    auto left = hits.left, right = hits.right;
    left.insert (left.end(), 30000, 0.0f);
    right.insert (right.end(), 30000, 0.0f);
    left.insert (left.end(), hits.left.begin(), hits.left.end());
    right.insert (right.end(), hits.right.begin(), hits.right.end());
    left[9000] = std::numeric_limits<float>::quiet_NaN();
    right[15000] = std::numeric_limits<float>::infinity();
    left[21000] = 3.0e38f;
    right[21001] = -3.0e38f;
    const int total = (int) left.size();
    const int runs[] = { 1, 7, 512, 3, 1000, 64 };
    const float drives[] = { 20.0f, 100.0f, 5.0f, 0.0f };
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        TubeStage a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto la = left, ra = right, lb = left, rb = right;
        float* cha[2] = { la.data(), ra.data() };
        int pos = 0;
        for (size_t k = 0; pos < total; ++k)
        {
            const int n = std::min (runs[k % std::size (runs)], total - pos);
            a.setDrivePercent (drives[(k / 3) % std::size (drives)]);
            b.setDrivePercent (drives[(k / 3) % std::size (drives)]);
            for (int i = pos; i < pos + n; ++i)
                a.process (cha, channels, i);
            float* chb[2] = { lb.data() + pos, rb.data() + pos };
            b.processRun (chb, channels, n);
            pos += n;
            a.snapToZero();
            b.snapToZero();
            ASSERT_NO_FATAL_FAILURE (expectSamePair (a.post, b.post, pos));
            ASSERT_NO_FATAL_FAILURE (expectSameOversamplers (a.oversamplers, b.oversamplers, pos));
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_NO_FATAL_FAILURE (expectSameShaper (a.shaper[c], b.shaper[c], pos));
                ASSERT_EQ (bits (a.dcPrevIn[c]), bits (b.dcPrevIn[c])) << pos;
                ASSERT_EQ (bits (a.dcPrevOut[c]), bits (b.dcPrevOut[c])) << pos;
            }
        }
        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ (bits (la[(size_t) i]), bits (lb[(size_t) i])) << i;
            ASSERT_EQ (bits (ra[(size_t) i]), bits (rb[(size_t) i])) << i;
        }
    }
}

TEST (TubeStage, ProcessUpdateAndResetAllocateNothing)
{
    TubeStage stage;
    stage.prepare (96000.0);
    auto hits = makeHitTrain ({ .seconds = 0.1 });
    AllocationCounter counter;
    stage.setDrivePercent (35.0f);
    run (stage, hits.left, hits.right);
    float* channels[2] = { hits.left.data(), hits.right.data() };
    stage.processRun (channels, 2, hits.size());
    stage.processRun (channels, 1, hits.size());
    stage.snapToZero();
    stage.reset();
    stage.setDrivePercent (0.0f);
    run (stage, hits.left, hits.right);
    EXPECT_EQ (counter.total(), 0);
}
} // namespace
