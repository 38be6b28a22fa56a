/*
 * Feeds the same noise and the same targets to two delays, one run by run and the other sample by
 * sample, and demands identical output and state. Both have to receive a target at the same
 * position, before the run it applies to.
 */
#include "bus/CrossfadeDelay.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace ambrelo
{
namespace
{
// Comparing bits also tells 0.0 from -0.0, which == on floats would not.
std::uint32_t bits (float v) { return std::bit_cast<std::uint32_t> (v); }

std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> level (-0.5f, 0.5f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = level (rng);
    return x;
}
} // namespace

// The run form is process on each sample in turn, through targets set between runs (a fade
// that spans several runs, a delay of 0, one shorter than a run, the longest), in place and not.
TEST (CrossfadeDelay, RunIsProcessSampleAfterSample)
{
    struct Target { int delay; float gain; };
    const Target targets[] = { { 40, 1.0f }, { 0, -1.0f }, { 3, 0.5f }, { 1000, -1.0f }, { 3, 0.5f }, { 99, 1.0f } };
    const int chunks[] = { 1, 700, 5, 300, 64, 2, 513 };
    for (const bool inPlace : { false, true })
    {
        CrossfadeDelay run, each;
        run.prepare (48000.0, 480);
        each.prepare (48000.0, 480);
        const auto input = noise (8000, 11);
        int pos = 0, t = 0;
        for (int round = 0; round < 3; ++round)
            for (const int n : chunks)
            {
                // Round 0 sets a target before the even chunks, round 1 before the odd ones, so
                // some runs carry on with an earlier target and its fade.
                if ((round + n) % 2 == 0)
                {
                    const auto& target = targets[(size_t) (t++ % (int) std::size (targets))];
                    run.setTarget (target.delay, target.gain);
                    each.setTarget (target.delay, target.gain);
                }
                // 7.0 lies outside the noise range, so an output sample left unwritten shows up.
                std::vector<float> in (input.begin() + pos, input.begin() + pos + n), out ((size_t) n, 7.0f);
                run.processRun (in.data(), inPlace ? in.data() : out.data(), n);
                const auto& got = inPlace ? in : out;
                // The reference reads from input, since in may already be overwritten.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (bits (got[(size_t) i]), bits (each.process (input[(size_t) (pos + i)])))
                        << (inPlace ? "in place" : "in to out") << ", sample " << pos + i;
                EXPECT_EQ (run.writePos, each.writePos);
                EXPECT_EQ (run.fadeRemaining, each.fadeRemaining);
                pos += n;
            }
    }
}

} // namespace ambrelo
