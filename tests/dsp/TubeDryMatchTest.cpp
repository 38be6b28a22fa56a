/*
 * Compares a tube stage with a twin that stands in for it on the dry path, to show that the two
 * share filters, delay and phase. Most tests send copies of one signal through a stage and a twin
 * prepared for the same rate, then compare the outputs by null depth, fundamental phase or best
 * lag. The rest drive the twin without a stage: on constant, silent and non-finite input, for
 * allocations, and run by run against sample by sample. Stage and twin carry filter state from
 * call to call, so each comparison starts from newly prepared objects.
 */
#include "dsp/TubeDryMatch.h"
#include "dsp/TubeStage.h"

#include "support/AllocationCounter.h"
#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using ambrelo::TubeDryMatch;
using ambrelo::TubeStage;
using namespace ambrelo::test;

// The 44.1 kHz and 48 kHz families at one, two and four times the base rate.
constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// Both sides must be equally long: the loops below take their count from left and index right with
// it.
struct Pair
{
    std::vector<float> left, right;
};

// The pair comes by value and is shaped in place, so the caller's signal stays intact and can go
// through the twin next. The stage is taken by reference and keeps its state afterwards.
Pair throughStage (TubeStage& stage, Pair x)
{
    float* channels[2] = { x.left.data(), x.right.data() };
    for (int i = 0; i < (int) x.left.size(); ++i)
        stage.process (channels, 2, i);
    return x;
}

Pair throughTwin (TubeDryMatch& twin, Pair x)
{
    for (size_t i = 0; i < x.left.size(); ++i)
    {
        x.left[i] = twin.processSample (0, x.left[i]);
        x.right[i] = twin.processSample (1, x.right[i]);
    }
    return x;
}

/** The engaged stage and its twin, both prepared for the rate. */
struct Twins
{
    TubeStage stage;
    TubeDryMatch twin;
    Twins (double sr, float drivePercent)
    {
        stage.prepare (sr);
        // Only the stage is given a drive; the twin has to match it whatever the percentage.
        stage.setDrivePercent (drivePercent);
        twin.prepare (sr);
    }
};

/** The lag (within +-range samples) at which b best matches a. */
int bestLag (const std::vector<float>& a, const std::vector<float>& b, int range)
{
    int best = 0;
    // Low enough that the first lag replaces it even when its sum is negative.
    double bestSum = -1.0e300;
    const int n = (int) a.size();
    // A positive result means b is late, since a[i] is held against b[i + lag]. The inner loop
    // leaves out range samples at both ends to keep that index valid: with range 16, i runs from
    // 16 to n - 17, so i + lag stays within 0 to n - 1. The signal must be longer than twice the
    // range, or every sum is zero and the answer is simply -range.
    for (int lag = -range; lag <= range; ++lag)
    {
        double sum = 0.0;
        for (int i = range; i < n - range; ++i)
            sum += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        // Strictly greater, so on a tie the earliest lag tried, the most negative, stays.
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

/** Phase in degrees of the hz component of x from sample begin on. */
double phaseDegrees (const std::vector<float>& x, double sr, double hz, int begin)
{
    std::complex<double> sum;
    // The angle uses the absolute index i, not i - begin, so the phase refers to sample 0. Two
    // results can be compared when both signals were measured from the same begin.
    for (int i = begin; i < (int) x.size(); ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * i / sr);
    return std::arg (sum) * 180.0 / std::numbers::pi;
}

TEST (TubeDryMatch, PrepareDesignsTheStagesFilters)
{
    // Noise through each pair of oversamplers (with a straight-line shaper) and the two output
    // low-passes: the same filters give the same samples.
    const auto noise = whiteNoise (2000, 0.5f, 7);
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        Twins t (sr, 50.0f);
        EXPECT_EQ (t.twin.dcCoef, t.stage.dcCoef);
        for (size_t c = 0; c < 2; ++c)
            for (float x : noise)
            {
                // An identity shaper takes the curve out, leaving just the up and down filters to
                // compare.
                const auto line = [] (float u) { return u; };
                ASSERT_EQ (t.twin.oversamplers[c].process (x, line), t.stage.oversamplers[c].process (x, line));
                ASSERT_EQ (t.twin.post.processSample ((int) c, x), t.stage.post.processSample ((int) c, x));
            }
    }
}

TEST (TubeDryMatch, MatchesAnEngagedStageOnSmallSignals)
{
    // On a drum track at -80 dBFS the curve is a straight line, and the stage and its twin give
    // the same output at any drive and rate: a null at least 60 dB down.
    for (double sr : rates)
        for (float percent : { 1.0f, 15.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << percent << " %");
            auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 1.2,
                                        .hitLevel = 1.0e-4f, .bleedLevel = 2.5e-6f });
            Twins t (sr, percent);
            const auto wet = throughStage (t.stage, { hits.left, hits.right });
            const auto dry = throughTwin (t.twin, { hits.left, hits.right });
            // Pointers to members let one body check both sides.
            for (auto side : { &Pair::left, &Pair::right })
            {
                std::vector<float> diff (hits.left.size());
                for (size_t i = 0; i < diff.size(); ++i)
                    diff[i] = (wet.*side)[i] - (dry.*side)[i];
                // The residue is measured relative to the stage's own output: -60 dB means a
                // difference below a thousandth of its RMS.
                EXPECT_LT (toDb (rms (diff, 0, hits.size()) / rms (wet.*side, 0, hits.size())), -60.0f);
            }
        }
}

TEST (TubeDryMatch, KeepsTheStagesDelayAndPhaseAtDrivingLevels)
{
    // Saturating a tone leaves its fundamental's phase alone, so the stage's fundamental and the
    // twin's must line up; on drum hits the two outputs align at lag 0, where the plain signal
    // is early by the oversampling filters' delay.
    for (double sr : rates)
    {
        SCOPED_TRACE (sr);
        const int n = (int) (0.25 * sr);
        for (double hz : { 100.0, 1000.0, 5000.0, 10000.0 })
        {
            Twins t (sr, 100.0f);
            const auto x = sine (n, sr, hz, 0.5f);
            const auto wet = throughStage (t.stage, { x, x });
            const auto dry = throughTwin (t.twin, { x, x });
            // Measuring from n / 2 skips the first eighth of a second, where the filters are still
            // settling.
            double d = phaseDegrees (wet.left, sr, hz, n / 2) - phaseDegrees (dry.left, sr, hz, n / 2);
            // Each phase lies within +-180 degrees, so their difference can be off by a full turn:
            // 179 - (-179) = 358 becomes -2.
            d = std::remainder (d, 360.0);
            // One degree is a tight bound on delay: at 10 kHz and 192 kHz a single sample is 18.75
            // degrees, so about a twentieth of a sample would fail.
            EXPECT_NEAR (d, 0.0, 1.0) << hz << " Hz";
        }

        for (float percent : { 15.0f, 100.0f })
        {
            auto hits = makeHitTrain ({ .sampleRate = sr, .seconds = 1.2, .hitLevel = 0.5f });
            Twins t (sr, percent);
            const auto wet = throughStage (t.stage, { hits.left, hits.right });
            const auto dry = throughTwin (t.twin, { hits.left, hits.right });
            EXPECT_EQ (bestLag (dry.left, wet.left, 16), 0) << percent;
            EXPECT_EQ (bestLag (dry.right, wet.right, 16), 0) << percent;
        }
        Twins t (sr, 100.0f);
        auto hits = makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = sr, .seconds = 0.5, .hitLevel = 0.5f });
        const auto wet = throughStage (t.stage, { hits.left, hits.right });
        // Shows there is a delay to match; without it the zero lags above would prove little.
        EXPECT_GT (bestLag (hits.left, wet.left, 16), 0);
    }
}

TEST (TubeDryMatch, ConstantInputSettlesToZero)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        TubeDryMatch twin;
        twin.prepare (sr);
        const int n = (int) (0.5 * sr);
        // Starts well above the limit, so the check depends on the loop having run.
        float last = 1.0f;
        for (int i = 0; i < n; ++i)
            last = twin.processSample (0, 0.7f);
        EXPECT_LT (std::abs (last), 1.0e-4f) << sr;
    }
}

TEST (TubeDryMatch, TheChunkFlushEndsATailInExactSilence)
{
    TubeDryMatch twin;
    twin.prepare (48000.0);
    auto x = makeHitTrain ({ .seconds = 0.5 }).left;
    // Two seconds of silence at 48 kHz for the tail to die away in.
    x.resize (x.size() + 96000, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = twin.processSample (0, x[i]);
        // Flushes after samples 511, 1023 and so on, as a host working in chunks of 512 would.
        if (i % 512 == 511)
            twin.snapToZero();
    }
    // The last tenth of a second must equal zero exactly, not just be small.
    for (size_t i = x.size() - 4800; i < x.size(); ++i)
        ASSERT_EQ (x[i], 0.0f) << i;
}

TEST (TubeDryMatch, NonFiniteInputLeavesNoTrace)
{
    for (double sr : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        auto hits = makeHitTrain ({ .sampleRate = sr, .seconds = 1.6 });
        Pair bad { hits.left, hits.right };
        const float inf = std::numeric_limits<float>::infinity();
        bad.left[1000] = std::numeric_limits<float>::quiet_NaN();
        bad.right[1001] = -inf;
        bad.left[2000] = 3.0e38f; // finite, but the linear path overflows on it
        bad.right[2000] = -3.4e38f;
        TubeDryMatch twin, reference;
        twin.prepare (sr);
        reference.prepare (sr);
        const auto out = throughTwin (twin, bad);
        const auto clean = throughTwin (reference, { hits.left, hits.right });
        ASSERT_TRUE (allFinite (out.left) && allFinite (out.right));
        // Comparison waits for the last hit, giving the disturbance from the bad samples time to
        // decay; before that, the output need only be finite.
        const int last = hits.onsets.back();
        for (int i = last; i < hits.size(); ++i)
        {
            ASSERT_NEAR (out.left[(size_t) i], clean.left[(size_t) i], 1.0e-4f) << i;
            ASSERT_NEAR (out.right[(size_t) i], clean.right[(size_t) i], 1.0e-4f) << i;
        }
    }
}

TEST (TubeDryMatch, ProcessAndResetAllocateNothing)
{
    TubeDryMatch twin;
    twin.prepare (48000.0);
    auto hits = makeHitTrain ({ .seconds = 0.1 });
    // Created after prepare and the hit buffers, so their allocations stay out of the count.
    AllocationCounter counter;
    for (size_t i = 0; i < hits.left.size(); ++i)
    {
        hits.left[i] = twin.processSample (0, hits.left[i]);
        hits.right[i] = twin.processSample (1, hits.right[i]);
    }
    twin.snapToZero();
    twin.reset();
    EXPECT_EQ (counter.total(), 0);
}

TEST (TubeDryMatch, RunEqualsProcessSampleBySample)
{
    // Hits with a stretch of silence, lone zeros inside sound, NaN, infinity and near-overflow
    // samples: runs of many lengths (across the lanes' pieces) against processSample, output
    // and every state bit for bit, on one and two channels.
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = 48000.0, .seconds = 1.0, .bleedLevel = 0.05f });
    auto left = hits.left, right = hits.right;
    left.insert (left.end(), 20000, 0.0f);
    right.insert (right.end(), 20000, 0.0f);
    left.insert (left.end(), hits.left.begin(), hits.left.end());
    right.insert (right.end(), hits.right.begin(), hits.right.end());
    left[5000] = 0.0f;
    // Below the smallest normal float, so a denormal.
    right[7000] = 1.0e-40f;
    left[9000] = std::numeric_limits<float>::quiet_NaN();
    right[15000] = std::numeric_limits<float>::infinity();
    left[21000] = 3.0e38f;
    right[21001] = -3.0e38f;
    const int total = (int) left.size();
    const int runs[] = { 1, 7, 512, 3, 1000, 128, 129, 64 };
    // Comparing bit patterns tells -0 from +0 and lets identical NaNs count as equal, neither of
    // which == does.
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        TubeDryMatch a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto la = left, ra = right, lb = left, rb = right;
        float* chb[2] = { lb.data(), rb.data() };
        int pos = 0;
        for (size_t k = 0; pos < total; ++k)
        {
            // The eight lengths repeat in turn, and the last run is cut to what remains.
            const int n = std::min (runs[k % std::size (runs)], total - pos);
            for (int i = pos; i < pos + n; ++i)
            {
                la[(size_t) i] = a.processSample (0, la[(size_t) i]);
                if (channels == 2)
                    ra[(size_t) i] = a.processSample (1, ra[(size_t) i]);
            }
            float* run[2] = { chb[0] + pos, chb[1] + pos };
            b.processRun (run, channels, n);
            pos += n;
            // Both are flushed at the same position; flushing just one could make the states
            // differ for a reason unrelated to processRun.
            a.snapToZero();
            b.snapToZero();
            // A fatal failure inside a helper only returns from that helper; the wrapper ends the
            // test here, at the first run that differs.
            ASSERT_NO_FATAL_FAILURE (expectSamePair (a.post, b.post, pos));
            ASSERT_NO_FATAL_FAILURE (expectSameOversamplers (a.oversamplers, b.oversamplers, pos));
            // Channel 1 is compared in the mono case too, so a one-channel run must leave its
            // state as a does, which never processes it.
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (bits (a.prevUp[c]), bits (b.prevUp[c])) << pos;
                ASSERT_EQ (bits (a.dcPrevIn[c]), bits (b.dcPrevIn[c])) << pos;
                ASSERT_EQ (bits (a.dcPrevOut[c]), bits (b.dcPrevOut[c])) << pos;
            }
        }
        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ (bits (la[(size_t) i]), bits (lb[(size_t) i])) << i;
            // With one channel, ra is still the input, so this also checks that the run left the
            // right buffer alone.
            ASSERT_EQ (bits (ra[(size_t) i]), bits (rb[(size_t) i])) << i;
        }
    }
}
} // namespace
