#include "dsp/BleedReducer.h"
#include "dsp/CpuFeatures.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/StereoRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ambrelo
{
namespace
{
/** The upper band (above 1500 Hz) of x, by the same kind of split. */
std::vector<float> upperBand (const std::vector<float>& x, double sr)
{
    juce::dsp::LinkwitzRileyFilter<float> lr;
    lr.prepare ({ sr, 512, 1 });
    lr.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    lr.setCutoffFrequency (1500.0f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = lr.processSample (0, x[i]);
    return y;
}

/** Two reducers that ran the same input by different forms: the same output bits and state. */
void expectSameOutputAndState (const std::vector<float>& l1, const std::vector<float>& r1, const BleedReducer& a,
                               const std::vector<float>& l2, const std::vector<float>& r2, const BleedReducer& b)
{
    for (size_t i = 0; i < l1.size(); ++i)
    {
        ASSERT_EQ (std::bit_cast<std::uint32_t> (l1[i]), std::bit_cast<std::uint32_t> (l2[i])) << i;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (r1[i]), std::bit_cast<std::uint32_t> (r2[i])) << i;
    }
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (a.key.filters[c].s1, b.key.filters[c].s1);
        EXPECT_EQ (a.key.filters[c].s2, b.key.filters[c].s2);
        EXPECT_EQ (a.crossover.s1[c], b.crossover.s1[c]);
        EXPECT_EQ (a.crossover.s2[c], b.crossover.s2[c]);
        EXPECT_EQ (a.crossover.s3[c], b.crossover.s3[c]);
        EXPECT_EQ (a.crossover.s4[c], b.crossover.s4[c]);
    }
    EXPECT_EQ (a.fast.value, b.fast.value);
    EXPECT_EQ (a.slow.value, b.slow.value);
    EXPECT_EQ (a.gain, b.gain);
}
} // namespace

TEST (BleedReducer, AmountZeroLeavesTheSignalUntouched)
{
    const auto h = test::makeHitTrain ({});
    BleedReducer b;
    b.prepare (48000.0, 512, 80.0f);
    b.setAmount (0.0f);
    const auto out = test::runStereo (b, h.left, h.right);
    EXPECT_EQ (out.left, h.left);
    EXPECT_EQ (out.right, h.right);
}

TEST (BleedReducer, AmountIsTheBleedPercentageOfTwentyDecibels)
{
    struct Case { float percent, db; };
    BleedReducer b;
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 50.0f, 10.0f }, Case { 100.0f, 20.0f }, Case { 150.0f, 20.0f }, Case { -20.0f, 0.0f } })
    {
        b.setAmount (c.percent);
        EXPECT_FLOAT_EQ (b.amountDb, c.db) << c.percent;
    }
}

// Open (gain 1) the output is the crossover's allpass sum: flat in magnitude.
TEST (BleedReducer, OpenIsFlatInMagnitude)
{
    const double sr = 48000.0;
    const int n = 48000;
    for (double probe : { 300.0, 1500.0, 6000.0, 15000.0 })
    {
        BleedReducer b;
        b.prepare (sr, 512, 80.0f);
        b.setAmount (100.0f);
        // A steady 80 Hz tone holds the key's fast and slow envelopes together: open.
        auto x = test::sine (n, sr, 80.0, 0.5f);
        const auto p = test::sine (n, sr, probe, 0.1f);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] += p[(size_t) i];
        const auto out = test::runStereo (b, x, x);
        EXPECT_GT (out.meterDb.back(), -0.01f);
        EXPECT_NEAR (test::toneLevel (out.left, sr, probe, n / 2) / test::toneLevel (x, sr, probe, n / 2), 1.0f, 0.01f) << probe;
    }
}

TEST (BleedReducer, SilenceCountsAsBetweenHits)
{
    BleedReducer b;
    b.prepare (48000.0, 512, 80.0f);
    b.setAmount (100.0f);
    const auto out = test::runStereo (b, std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f));
    EXPECT_NEAR (out.meterDb.back(), -20.0f, 0.01f);
}

// A kick track with cymbal bleed at full amount: between kicks the upper band is 20 dB down,
// on a kick it opens within a few milliseconds, and the kick's low end passes.
TEST (BleedReducer, CutsBleedBetweenKicksAndOpensOnHits)
{
    for (double sr : { 44100.0, 96000.0, 192000.0 })
    {
        test::HitTrainSettings s;
        s.sampleRate = sr;
        s.seconds = 3.0;
        s.intervalMs = 600.0;
        s.bleedLevel = 0.05f;
        const auto h = test::makeHitTrain (s);
        BleedReducer b;
        b.prepare (sr, 512, 80.0f);
        b.setAmount (100.0f);
        const auto out = test::runStereo (b, h.left, h.right);
        ASSERT_TRUE (test::allFinite (out.left) && test::allFinite (out.right));
        const auto inHigh = upperBand (h.right, sr), outHigh = upperBand (out.right, sr);
        for (size_t k = 1; k < h.onsets.size(); ++k)
        {
            const int o = h.onsets[k];
            const auto ms = [&] (double t) { return std::min (h.size(), o + (int) (t * 0.001 * sr)); };
            EXPECT_NEAR (test::toDb (test::rms (outHigh, ms (450), ms (590)) / test::rms (inHigh, ms (450), ms (590))), -20.0f, 0.5f) << sr << " hit " << k;
            int opened = o;
            while (opened < h.size() && out.meterDb[(size_t) opened] < -1.0f)
                ++opened;
            EXPECT_LT ((opened - o) / sr, 0.004) << sr << " hit " << k;
            EXPECT_GT (test::toDb (test::rms (out.left, ms (5), ms (60)) / test::rms (h.left, ms (5), ms (60))), -0.5f) << sr << " hit " << k;
        }
    }
}

TEST (BleedReducer, NonFiniteInputGivesFiniteOutputAndRecovers)
{
    auto h = test::makeHitTrain ({});
    h.left[30000] = std::nanf ("");
    h.right[30000] = INFINITY;
    BleedReducer b;
    b.prepare (48000.0, 512, 80.0f);
    b.setAmount (100.0f);
    const auto out = test::runStereo (b, h.left, h.right);
    EXPECT_TRUE (test::allFinite (out.left) && test::allFinite (out.right));
    // The next kick still opens the band.
    const int next = *std::upper_bound (h.onsets.begin(), h.onsets.end(), 30000);
    EXPECT_GT (out.meterDb[(size_t) next + 480], -1.0f);
}

TEST (BleedReducer, LanesAreTheSampleFormBitForBit)
{
    // Hits under bleed with a NaN, an infinity and a near-overflow sample that throws the
    // crossover's state out of range, stereo and mono, over several chunks with moving amounts.
    auto h = test::makeHitTrain ({ .seconds = 0.8 });
    h.left[3000] = std::nanf ("");
    h.right[3001] = INFINITY;
    for (int i = 9000; i < 9016; ++i)
        h.left[(size_t) i] = h.right[(size_t) i + 6000] = (i & 1) != 0 ? 3.0e38f : -3.0e38f;
    for (int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        BleedReducer a, b;
        a.prepare (48000.0, 512, 80.0f);
        b.prepare (48000.0, 512, 80.0f);
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* x1[2] = { l1.data(), r1.data() };
        float* x2[2] = { l2.data(), r2.data() };
        int chunk = 0;
        for (int start = 0; start < h.size(); start += 512, ++chunk)
        {
            const float amount = chunk % 7 == 3 ? 0.0f : 30.0f + 10.0f * (float) (chunk % 5);
            a.setAmount (amount);
            b.setAmount (amount);
            const int end = std::min (h.size(), start + 512);
            for (int i = start; i < end; ++i)
                a.processSampleUnmetered (x1, numChannels, i);
            BleedReducer::Lanes lanes (b, numChannels);
            for (int i = start; i < end; ++i)
                lanes.processSample (x2, i);
            lanes.store();
        }
        expectSameOutputAndState (l1, r1, a, l2, r2, b);
    }
}

// The run form against the per-sample calls: hits under bleed with bad samples and a
// near-overflow stretch that throws the crossover's state out of range (so a piece redoes a
// sample from the states before it, with that sample's gain), in runs of lengths around its
// pieces, stereo and mono, the amount moving between runs and off now and then.
TEST (BleedReducer, RunIsTheSampleFormBitForBit)
{
    auto h = test::makeHitTrain ({ .seconds = 0.8 });
    h.left[3000] = std::nanf ("");
    h.right[3001] = -INFINITY;
    h.left[5000] = 1.0e-41f;
    for (int i = 9000; i < 9016; ++i)
        h.left[(size_t) i] = h.right[(size_t) i + 6000] = (i & 1) != 0 ? 3.0e38f : -3.0e38f;
    for (int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        BleedReducer a, b;
        a.prepare (48000.0, 512, 110.0f);
        b.prepare (48000.0, 512, 110.0f);
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* x1[2] = { l1.data(), r1.data() };
        int run = 0;
        for (int start = 0, len = 1; start < h.size(); start += len, len = len * 7 % 701 + 1, ++run)
        {
            len = std::min (len, h.size() - start);
            const float amount = run % 9 == 4 ? 0.0f : 20.0f + 15.0f * (float) (run % 6);
            a.setAmount (amount);
            b.setAmount (amount);
            for (int i = start; i < start + len; ++i)
                a.processSample (x1, numChannels, i);
            float* x2[2] = { l2.data() + start, r2.data() + start };
            b.processRun (x2, numChannels, len);
            ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << start;
        }
        expectSameOutputAndState (l1, r1, a, l2, r2, b);
    }
}

// The run form's SSE2 and AVX encodings against the per-sample calls, each on its own reducer:
// a start on silence (envelopes at 0, under their floor), hits under bleed, a stretch of silence
// (a held full cut), bad samples and a near-overflow stretch (pieces that fail a check and are
// redone), in runs of every length around the form's pieces (1 to 40, then a long one), stereo
// and mono.
TEST (BleedReducer, RunFormsAreTheSampleFormBitForBit)
{
    auto h = test::makeHitTrain ({ .seconds = 1.2 });
    for (int i = 0; i < 2000; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    for (int i = 20000; i < 44000; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    h.left[3000] = std::nanf ("");
    h.right[3001] = INFINITY;
    h.right[7000] = 1.0e-40f;
    for (int i = 9000; i < 9016; ++i)
        h.left[(size_t) i] = h.right[(size_t) i + 6000] = (i & 1) != 0 ? 3.0e38f : -3.0e38f;
    for (int numChannels : { 2, 1 })
        for (bool wide : { false, true })
        {
            SCOPED_TRACE (testing::Message() << numChannels << (wide ? " avx" : " sse2"));
            cpu::allowWideVectors (wide);
            BleedReducer a, b;
            a.prepare (48000.0, 512, 110.0f);
            b.prepare (48000.0, 512, 110.0f);
            auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
            float* x1[2] = { l1.data(), r1.data() };
            int run = 0;
            for (int start = 0; start < h.size(); ++run)
            {
                const int len = std::min (run < 40 ? run + 1 : 700, h.size() - start);
                const float amount = run % 11 == 5 ? 0.0f : 25.0f + 12.0f * (float) (run % 7);
                a.setAmount (amount);
                b.setAmount (amount);
                for (int i = start; i < start + len; ++i)
                    a.processSample (x1, numChannels, i);
                float* x2[2] = { l2.data() + start, r2.data() + start };
                b.processRun (x2, numChannels, len);
                ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << start;
                start += len;
            }
            expectSameOutputAndState (l1, r1, a, l2, r2, b);
        }
    cpu::allowWideVectors (true);
}

TEST (BleedReducer, ProcessAndUpdateAllocateNothing)
{
    auto x = test::whiteNoise (4096, 0.5f, 3);
    auto y = x;
    float* ch[2] = { x.data(), y.data() };
    BleedReducer b;
    b.prepare (48000.0, 512, 80.0f);
    test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        b.setAmount (10.0f * (float) block);
        for (int i = block * 512; i < (block + 1) * 512; ++i)
            b.processSample (ch, 2, i);
    }
    EXPECT_EQ (counter.total(), 0);
}
} // namespace ambrelo
