#include "dsp/CpuFeatures.h"
#include "dsp/PartitionedConvolver.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

using ambrelo::PartitionedConvolver;

namespace
{
/** A decaying noise response, different per channel. */
std::array<std::vector<float>, 2> makeResponse (int length, std::uint32_t seed)
{
    std::array<std::vector<float>, 2> h;
    for (int c = 0; c < 2; ++c)
    {
        const auto noise = ambrelo::test::whiteNoise (length, 0.5f, seed + (std::uint32_t) c);
        for (int i = 0; i < length; ++i)
            h[(size_t) c].push_back (noise[(size_t) i] * std::exp (-3.0f * (float) i / (float) std::max (length, 1)));
        if (length > 0)
            h[(size_t) c][0] = c == 0 ? 0.8f : -0.6f; // a direct sound
    }
    return h;
}

/** The call sizes of a pattern: fixed, or random in 1..maxCall. */
std::vector<int> callSizes (int total, int call, bool random)
{
    std::vector<int> sizes;
    std::mt19937 rng (5);
    for (int done = 0; done < total;)
    {
        const int n = std::min (total - done, random ? std::uniform_int_distribution<int> (1, call) (rng) : call);
        sizes.push_back (n);
        done += n;
    }
    return sizes;
}

std::array<std::vector<float>, 2> run (PartitionedConvolver& convolver, const std::array<std::vector<float>, 2>& x,
                                        const std::vector<int>& sizes)
{
    std::array<std::vector<float>, 2> y { x[0], x[1] }; // in place, as the room runs it
    int done = 0;
    for (const int n : sizes)
    {
        float* io[2] = { y[0].data() + done, y[1].data() + done };
        convolver.process (io, io, n);
        done += n;
    }
    return y;
}
} // namespace

// Against a direct convolution in double, for responses from one tap to beyond the largest
// partitions (one sample past each boundary of the layout), in calls of 1, 7, 512, 8192 and
// random sizes, both channels with their own response (or one for both), and again after a reset
// (bit for bit the first run). A partition misplaced by one block, a wrong bin pairing or
// normalisation, a sum spread wrongly over the block or state left by a reset all show far above
// rounding. Checked at every output of the first few thousand, around every partition edge and at
// a spread of the rest.
TEST (PartitionedConvolver, MatchesADirectConvolution)
{
    // The layouts of a shorter and a longer response (their partition sizes differ).
    std::vector<int> lengths = { 1, 5 };
    std::set<int> edges; // where partitions start
    for (const int longest : { 60000, 70000 })
    {
        PartitionedConvolver layout;
        const auto h = makeResponse (longest, 1);
        const float* p[2] = { h[0].data(), h[1].data() };
        layout.prepare (p, 2, longest);
        ASSERT_GE (layout.numStages(), 3);
        const int last = layout.numStages() - 1;
        for (int s = 0; s < layout.numStages(); ++s)
            for (int k = 0; k <= std::min (layout.stagePartitions (s), 2); ++k)
                edges.insert (layout.stageOffset (s) + k * layout.stageBlock (s));
        for (const int e : { layout.directTaps(), layout.stageOffset (1), layout.stageOffset (1) + layout.stageBlock (1),
                             layout.stageOffset (last), layout.stageOffset (last) + 2 * layout.stageBlock (last) })
            lengths.push_back (e + 1);
        lengths.push_back (layout.directTaps());
    }
    lengths.push_back (70000);

    struct Pattern
    {
        int call;
        bool random;
    };
    const Pattern patterns[] = { { 1, false }, { 7, false }, { 512, false }, { 8192, false }, { 700, true } };

    for (const int length : lengths)
        for (const int responses : { 2, 1 })
        {
            if (responses == 1 && length > 2000)
                continue;
            const auto h = makeResponse (length, 3);
            const float* hp[2] = { h[0].data(), h[1].data() };
            const int total = length + 3000;
            const std::array<std::vector<float>, 2> x { ambrelo::test::whiteNoise (total, 0.5f, 21),
                                                        ambrelo::test::whiteNoise (total, 0.5f, 22) };

            // The outputs checked and their exact values.
            std::vector<int> at;
            for (int i = 0; i < total; ++i)
            {
                bool near = i < 2500 || i % 97 == 0;
                for (const int e : edges)
                    near = near || (i >= e - 2 && i <= e + 2) || (i >= e + length - 3 && i <= e + length + 1);
                if (near)
                    at.push_back (i);
            }
            std::array<std::vector<double>, 2> expected;
            double peak = 0.0;
            for (int c = 0; c < 2; ++c)
                for (const int i : at)
                {
                    const auto& hc = h[(size_t) (responses == 1 ? 0 : c)];
                    double y = 0.0;
                    for (int j = 0; j < length && j <= i; ++j)
                        y += (double) hc[(size_t) j] * (double) x[(size_t) c][(size_t) (i - j)];
                    expected[(size_t) c].push_back (y);
                    peak = std::max (peak, std::abs (y));
                }

            for (const auto& pattern : patterns)
            {
                SCOPED_TRACE (testing::Message() << "length " << length << ", " << responses << " response(s), calls of "
                                                 << (pattern.random ? "1.." : "") << pattern.call);
                PartitionedConvolver convolver;
                convolver.prepare (hp, responses, length);
                EXPECT_EQ (convolver.getCurrentIRSize(), length);
                const auto sizes = callSizes (total, pattern.call, pattern.random);
                const auto y = run (convolver, x, sizes);
                double worst = 0.0;
                for (int c = 0; c < 2; ++c)
                    for (size_t k = 0; k < at.size(); ++k)
                        worst = std::max (worst, std::abs ((double) y[(size_t) c][(size_t) at[k]] - expected[(size_t) c][k]));
                EXPECT_LT (worst, 2.0e-6 * peak);

                convolver.reset();
                const auto again = run (convolver, x, sizes);
                EXPECT_EQ (again[0], y[0]);
                EXPECT_EQ (again[1], y[1]);
            }
        }
}

// Non-finite and denormal input enters as silence: the output is bit for bit that of the input
// with those samples zeroed, and it is never non-finite nor denormal (a tiny input's products).
TEST (PartitionedConvolver, NonFiniteInputIsSilence)
{
    const auto h = makeResponse (30000, 9);
    const float* hp[2] = { h[0].data(), h[1].data() };
    const int total = 40000;
    struct Case
    {
        float value;
        float level;
    };
    const Case cases[] = { { std::numeric_limits<float>::quiet_NaN(), 0.5f },
                           { std::numeric_limits<float>::infinity(), 0.5f },
                           { -std::numeric_limits<float>::infinity(), 0.5f },
                           { 1.0e-40f, 1.0e-36f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        std::array<std::vector<float>, 2> x { ambrelo::test::whiteNoise (total, k.level, 31),
                                              ambrelo::test::whiteNoise (total, k.level, 32) };
        auto clean = x;
        for (const int i : { 3, 700, 9000, 20000 })
        {
            x[(size_t) (i & 1)][(size_t) i] = k.value;
            clean[(size_t) (i & 1)][(size_t) i] = 0.0f;
        }
        PartitionedConvolver a, b;
        a.prepare (hp, 2, 30000);
        b.prepare (hp, 2, 30000);
        const auto sizes = callSizes (total, 600, true);
        const auto y = run (a, x, sizes);
        const auto reference = run (b, clean, sizes);
        EXPECT_EQ (y[0], reference[0]);
        EXPECT_EQ (y[1], reference[1]);
        for (const auto& channel : y)
            for (const float v : channel)
                ASSERT_TRUE (v == 0.0f || (std::isfinite (v) && std::abs (v) >= std::numeric_limits<float>::min()));
    }
}

// The kernels' AVX and AVX-512 forms (direct taps, products, transforms) give the SSE2 forms'
// output bit for bit: one convolver runs only the SSE2 forms, one at most the AVX forms, one the
// AVX-512 forms, and one switches between the three from call to call (the state each leaves is
// the others'), over responses that end inside
// the direct taps, just past them, inside each partition size and beyond the largest, in calls of
// 1, 7, 512, 8192 and random sizes, on noise with NaN, infinities, denormals and huge values in it
// (huge ones overflow the spectra), and again after a reset. A lane out of order, a tail done by
// the wrong form or a pass skipped shows in the first differing bit.
TEST (PartitionedConvolver, WideFormsGiveTheSse2OutputBitForBit)
{
    if (! ambrelo::cpu::hasAvx())
        GTEST_SKIP() << "no AVX here: only the SSE2 forms run";
    struct Case
    {
        int length, responses;
    };
    const Case cases[] = { { 1, 2 }, { 5, 1 }, { 64, 2 }, { 65, 2 }, { 200, 1 }, { 577, 2 }, { 4673, 2 }, { 30000, 2 }, { 70000, 2 } };
    struct Pattern
    {
        int call;
        bool random;
    };
    const Pattern patterns[] = { { 1, false }, { 7, false }, { 512, false }, { 8192, false }, { 700, true } };
    const auto bitsEqual = [] (const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0; };

    for (const auto& k : cases)
    {
        const auto h = makeResponse (k.length, 7);
        const float* hp[2] = { h[0].data(), h[1].data() };
        const int total = std::min (k.length, 20000) + 9000;
        std::array<std::vector<float>, 2> x { ambrelo::test::whiteNoise (total, 0.5f, 41),
                                              ambrelo::test::whiteNoise (total, 0.5f, 42) };
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1.0e-40f, 3.0e38f, -1.0e30f };
        for (size_t j = 0; j < std::size (specials); ++j)
            x[j & 1][(size_t) (total / 8) * (j + 1) + j] = specials[j];

        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE (testing::Message() << "length " << k.length << ", " << k.responses << " response(s), calls of "
                                             << (pattern.random ? "1.." : "") << pattern.call);
            const auto sizes = callSizes (total, pattern.call, pattern.random);
            using ambrelo::cpu::Width;
            const Width widths[] = { Width::sse2, Width::avx, Width::avx512 };
            PartitionedConvolver forms[4]; // SSE2 only, AVX at most, AVX-512, switching
            for (int f = 0; f < 4; ++f)
            {
                ambrelo::cpu::limitVectors (widths[f % 3]);
                forms[f].prepare (hp, k.responses, k.length);
            }
            for (int round = 0; round < 2; ++round)
            {
                std::array<std::array<std::vector<float>, 2>, 4> y { x, x, x, x };
                int done = 0, call = 0;
                for (const int n : sizes)
                {
                    for (int f = 0; f < 4; ++f)
                    {
                        ambrelo::cpu::limitVectors (widths[f < 3 ? f : call % 3]);
                        float* io[2] = { y[(size_t) f][0].data() + done, y[(size_t) f][1].data() + done };
                        forms[f].process (io, io, n);
                    }
                    done += n;
                    ++call;
                }
                ambrelo::cpu::allowWideVectors (true);
                for (int c = 0; c < 2; ++c)
                {
                    for (size_t f = 1; f < 4; ++f)
                        EXPECT_TRUE (bitsEqual (y[0][(size_t) c], y[f][(size_t) c]))
                            << "form " << f << ", channel " << c << ", round " << round;
                }
                for (auto& convolver : forms)
                    convolver.reset();
            }
        }
    }
    ambrelo::cpu::allowWideVectors (true);
}

// No response: silence out, in place.
TEST (PartitionedConvolver, WithoutAResponseItIsSilent)
{
    PartitionedConvolver convolver;
    convolver.prepare (nullptr, 0, 0);
    EXPECT_EQ (convolver.getCurrentIRSize(), 0);
    std::array<std::vector<float>, 2> x { std::vector<float> (300, 0.5f), std::vector<float> (300, -0.5f) };
    const auto y = run (convolver, x, { 100, 200 });
    for (const auto& channel : y)
        EXPECT_EQ (*std::max_element (channel.begin(), channel.end()), 0.0f);
}

// The audio thread's calls allocate nothing: every call size, across the boundaries of every
// partition size (the largest's transforms included), and a reset.
TEST (PartitionedConvolver, ProcessAndResetDoNotAllocate)
{
    const auto h = makeResponse (60000, 4);
    const float* hp[2] = { h[0].data(), h[1].data() };
    PartitionedConvolver convolver;
    convolver.prepare (hp, 2, 60000);
    std::array<std::vector<float>, 2> x { ambrelo::test::whiteNoise (8192, 0.5f, 1), ambrelo::test::whiteNoise (8192, 0.5f, 2) };
    float* io[2] = { x[0].data(), x[1].data() };
    ambrelo::test::AllocationCounter counter;
    for (const int n : { 1, 7, 512, 8192, 700, 8192, 3, 8192 })
        convolver.process (io, io, n);
    convolver.reset();
    convolver.process (io, io, 8192);
    EXPECT_EQ (counter.total(), 0);
}
