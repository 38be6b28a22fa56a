/*
 * Checks the vector forms of the sanitizing code against the one-sample `sanitize`, which serves
 * as the reference. For each vector width cap and run length, seeded random input goes through a
 * plain loop that also tracks the absolute peak. The same input then goes through the run form in
 * place, the copying form and the gain ramp form. Samples must agree bit for bit, returned peaks
 * must be equal, and nothing may be written past the run.
 */
#include "dsp/Sanitize.h"

#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace ambrelo
{
namespace
{
using Limits = std::numeric_limits<float>;

/** Ordinary samples with every kind sanitize must catch mixed in at random places. */
std::vector<float> awkwardSamples (int n, unsigned seed)
{
    // Half of the smallest normal value is subnormal, so the list holds values on both sides of
    // that boundary, in both signs.
    const float specials[] = { Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(),
                               Limits::denorm_min(), -Limits::min() / 2.0f, Limits::min(), -Limits::min(),
                               Limits::max(), -Limits::max(), 0.0f, -0.0f };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> level (-2.0f, 2.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = rng() % 5 == 0 ? specials[rng() % std::size (specials)] : level (rng);
    return x;
}

// Compares bit patterns because float equality takes 0.0 and -0.0 as the same and never matches a
// NaN with itself. Only the first n samples are read, so actual may carry a guard tail.
void expectSameBits (const std::vector<float>& expected, const std::vector<float>& actual, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (expected[(size_t) i]), std::bit_cast<std::uint32_t> (actual[(size_t) i]))
            << "sample " << i << " of " << n;
}
} // namespace

// Every form the processor may choose (SSE2, and AVX-512 where it runs it), each at the lengths
// around its steps.
TEST (Sanitize, RunsEqualTheSampleFormBitForBit)
{
    struct Ramp { float g0, g1; };
    // The last ramp drives the largest samples to infinity, and a zero gain times an infinite
    // sample gives NaN, so bad values also arise from the multiplication itself.
    const Ramp ramps[] = { { 1.0f, 1.0f }, { 0.0f, 1.0f }, { 2.0f, 0.25f }, { 0.5f, 0.0f }, { 1.0e30f, 1.0e38f } };
    for (const auto width : { cpu::Width::sse2, cpu::Width::avx, cpu::Width::avx512 })
    {
        cpu::limitVectors (width);
        for (const int n : { 0, 1, 3, 4, 5, 7, 8, 13, 15, 16, 17, 31, 33, 512, 515, 8192 })
        {
            SCOPED_TRACE (testing::Message() << "widest form " << (int) width);
            const auto input = awkwardSamples (n, (unsigned) n + 1);

            auto expected = input;
            float expectedPeak = 0.0f;
            for (auto& v : expected)
            {
                v = sanitize (v);
                expectedPeak = std::max (expectedPeak, std::abs (v));
            }
            auto actual = input;
            EXPECT_EQ (sanitizeRun (actual.data(), n), expectedPeak) << n;
            expectSameBits (expected, actual, n);
            std::vector<float> copied ((size_t) n + 16, 1.0f);
            EXPECT_EQ (sanitizeRun (input.data(), copied.data(), n), expectedPeak) << n;
            expectSameBits (expected, copied, n);
            for (int i = n; i < n + 16; ++i)
                ASSERT_EQ (1.0f, copied[(size_t) i]) << "written past the run at " << i;

            for (const auto& r : ramps)
            {
                auto rampExpected = input;
                float rampPeak = 0.0f;
                for (int i = 0; i < n; ++i)
                {
                    auto& v = rampExpected[(size_t) i];
                    // The gain stops one step short of g1: from 2 to 0.25 over 4 samples it is 2,
                    // 1.5625, 1.125, 0.6875.
                    v = sanitize (v * (r.g0 + (float) i * (r.g1 - r.g0) / (float) n));
                    rampPeak = std::max (rampPeak, std::abs (v));
                }
                auto rampActual = input;
                rampActual.resize ((size_t) n + 16, 1.0f);
                EXPECT_EQ (sanitizeGainRamp (rampActual.data(), n, r.g0, r.g1), rampPeak) << n << " " << r.g0 << " " << r.g1;
                expectSameBits (rampExpected, rampActual, n);
                for (int i = n; i < n + 16; ++i)
                    ASSERT_EQ (1.0f, rampActual[(size_t) i]) << "written past the ramp at " << i;
            }
        }
        cpu::limitVectors (cpu::Width::avx512);
    }
}
} // namespace ambrelo
