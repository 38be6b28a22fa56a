#include "dsp/SkewedPairs.h"

#include "support/SameState.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
/** Filters of the chains' kinds, a different design for each position. */
template <int K>
void design (std::array<IirPair, (size_t) K>& p)
{
    for (int k = 0; k < K; ++k)
    {
        const float hz = 300.0f * (float) (k + 1);
        switch (k % 3)
        {
            case 0: p[(size_t) k].setHighPass (48000.0, hz, 0.5412f + 0.1f * (float) k); break;
            case 1: p[(size_t) k].setPeak (48000.0, 4.0f * hz, 1.2f, 2.0f); break;
            default: p[(size_t) k].setLowPass (48000.0, 10.0f * hz, 1.3066f); break;
        }
    }
}

/** The pipe stepped over runs of the given lengths against the pairs sample by sample (every
    pair's output kept): the last pair's output, the taps of pairs 0 and K - 1 and every state
    bit for bit after each run. */
template <int K>
void expectPipeIsThePairsSampleBySample (const std::vector<float>& l, const std::vector<float>& r, const std::vector<int>& runs)
{
    SCOPED_TRACE (testing::Message() << K << " pairs");
    std::array<IirPair, (size_t) K> a, b;
    design<K> (a);
    design<K> (b);
    IirPair* pairs[K];
    for (int k = 0; k < K; ++k)
        pairs[k] = &b[(size_t) k];
    const int total = (int) l.size();
    int pos = 0;
    for (size_t j = 0; pos < total; ++j)
    {
        const int n = std::min (runs[j % runs.size()], total - pos);
        std::vector<float> expected[2][K], out[2], first[2], last[2];
        for (int c = 0; c < 2; ++c)
        {
            const auto& in = c == 0 ? l : r;
            for (int i = pos; i < pos + n; ++i)
            {
                float v = in[(size_t) i];
                for (int k = 0; k < K; ++k)
                    expected[c][k].push_back (v = a[(size_t) k].processSample (c, v));
            }
            out[c].assign ((size_t) n, -1.0f);
            first[c].assign ((size_t) n, -1.0f);
            last[c].assign ((size_t) n, -1.0f);
        }
        {
            SkewedPairs<K> pipe (pairs);
            for (int t = 0; t < n + SkewedPairs<K>::lag; ++t)
            {
                pipe.step (t, n, t < n ? pipe.load (l.data() + pos, r.data() + pos, t) : _mm_set1_ps (7.0f));
                if (t >= SkewedPairs<K>::lag)
                    pipe.write (pipe.output(), out[0].data(), out[1].data(), t - SkewedPairs<K>::lag);
                if (t < n)
                    pipe.write (pipe.template tap<0>(), first[0].data(), first[1].data(), t);
                if (t >= K - 1 && t - (K - 1) < n)
                    pipe.write (pipe.template tap<K - 1>(), last[0].data(), last[1].data(), t - (K - 1));
            }
            pipe.store();
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (test::bitsOf (out[c][(size_t) i]), test::bitsOf (expected[c][K - 1][(size_t) i])) << pos + i;
                ASSERT_EQ (test::bitsOf (last[c][(size_t) i]), test::bitsOf (expected[c][K - 1][(size_t) i])) << pos + i;
                ASSERT_EQ (test::bitsOf (first[c][(size_t) i]), test::bitsOf (expected[c][0][(size_t) i])) << pos + i;
            }
        pos += n;
        for (int k = 0; k < K; ++k)
            ASSERT_NO_FATAL_FAILURE (test::expectSamePair (a[(size_t) k], b[(size_t) k], pos));
    }
}

/** SkewedPairs<K>::run<tapPair> over runs of the given lengths, the tap written in place over
    the input, against the pairs sample by sample: output, tap and states bit for bit. */
template <int K, int tapPair>
void expectRunIsThePairsSampleBySample (const std::vector<float>& l, const std::vector<float>& r, const std::vector<int>& runs)
{
    SCOPED_TRACE (testing::Message() << K << " pairs, tap after " << tapPair);
    std::array<IirPair, (size_t) K> a, b;
    design<K> (a);
    design<K> (b);
    IirPair* pairs[K];
    for (int k = 0; k < K; ++k)
        pairs[k] = &b[(size_t) k];
    auto tl = l, tr = r; // the run's input, overwritten by its tap
    std::vector<float> ol (l.size()), orr (r.size());
    const int total = (int) l.size();
    int pos = 0;
    for (size_t j = 0; pos < total; ++j)
    {
        const int n = std::min (runs[j % runs.size()], total - pos);
        float* io[2] = { tl.data() + pos, tr.data() + pos };
        float* out[2] = { ol.data() + pos, orr.data() + pos };
        SkewedPairs<K>::template run<tapPair> (pairs, io, out, io, n);
        for (int c = 0; c < 2; ++c)
        {
            const auto& in = c == 0 ? l : r;
            const auto& tap = c == 0 ? tl : tr;
            const auto& o = c == 0 ? ol : orr;
            for (int i = pos; i < pos + n; ++i)
            {
                float v = in[(size_t) i], tapped = 0.0f;
                for (int k = 0; k < K; ++k)
                {
                    v = a[(size_t) k].processSample (c, v);
                    if (k == tapPair)
                        tapped = v;
                }
                ASSERT_EQ (test::bitsOf (o[(size_t) i]), test::bitsOf (v)) << i;
                ASSERT_EQ (test::bitsOf (tap[(size_t) i]), test::bitsOf (tapped)) << i;
            }
        }
        pos += n;
        for (int k = 0; k < K; ++k)
            ASSERT_NO_FATAL_FAILURE (test::expectSamePair (a[(size_t) k], b[(size_t) k], pos));
    }
}

// Stepped by its owner, the skewed pipe gives what the pairs give sample by sample, with runs
// shorter than the pipe, of one sample and long ones, odd and even numbers of pairs, and through
// a NaN, an infinity and a near-overflow that reset sections on the way (in the middle of a run,
// and where the pipe fills and drains).
TEST (SkewedPairs, StepsAreThePairsSampleBySample)
{
    const auto hits = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = 48000.0, .seconds = 0.25, .bleedLevel = 0.05f });
    auto l = hits.left, r = hits.right;
    l[3000] = std::numeric_limits<float>::quiet_NaN();
    r[3001] = std::numeric_limits<float>::infinity();
    l[5000] = 3.0e38f;
    r[5000] = -3.0e38f;
    // The first and last samples of runs: the run lengths below add up to 6000 and 6001 there.
    l[6000] = std::numeric_limits<float>::quiet_NaN();
    r[6001] = -std::numeric_limits<float>::infinity();
    const std::vector<int> runs { 1, 2, 3, 5, 6, 7, 128, 4, 300, 1000, 1, 129, 256, 4158, 1, 6, 1000 };
    expectPipeIsThePairsSampleBySample<2> (l, r, runs);
    expectPipeIsThePairsSampleBySample<3> (l, r, runs);
    expectPipeIsThePairsSampleBySample<4> (l, r, runs);
    expectPipeIsThePairsSampleBySample<5> (l, r, runs);
    expectPipeIsThePairsSampleBySample<6> (l, r, runs);
}

// The whole-run form, its tap after any pair and written over its input, gives what the pairs
// give sample by sample, over the same runs and bad samples (runs shorter than the pipe
// included, where no step has every section working).
TEST (SkewedPairs, RunWithATapIsThePairsSampleBySample)
{
    const auto hits = test::makeHitTrain ({ .drum = test::Drum::tom, .sampleRate = 48000.0, .seconds = 0.25, .bleedLevel = 0.05f });
    auto l = hits.left, r = hits.right;
    l[3000] = std::numeric_limits<float>::quiet_NaN();
    r[3001] = std::numeric_limits<float>::infinity();
    l[5000] = 3.0e38f;
    r[5000] = -3.0e38f;
    l[6000] = std::numeric_limits<float>::quiet_NaN();
    r[6001] = -std::numeric_limits<float>::infinity();
    const std::vector<int> runs { 1, 2, 3, 5, 6, 7, 128, 4, 300, 1000, 1, 129, 256, 4158, 1, 6, 1000 };
    expectRunIsThePairsSampleBySample<6, 1> (l, r, runs);
    expectRunIsThePairsSampleBySample<6, 4> (l, r, runs);
    expectRunIsThePairsSampleBySample<3, 0> (l, r, runs);
    expectRunIsThePairsSampleBySample<2, 1> (l, r, runs);
}
} // namespace
} // namespace ambrelo
