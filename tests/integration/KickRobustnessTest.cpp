// The real "Ambrelo Kick.vst3" under hostile hosts: every rate, block sizes from 1 to 8192 and
// varying, a second prepareToPlay mid-session, broken input and automation of everything.
#include "PluginHost.h"
#include "Render.h"
#include "support/AllocationCounter.h"
#include "support/Bundles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ambrelo;
using ambrelo::test::loadKick;

namespace
{
/** Kick hits, then NaN, infinities, full-scale noise and silence, a stretch of each, and hits again. */
juce::AudioBuffer<float> hostileInput (double sr, int n)
{
    juce::AudioBuffer<float> x;
    std::string error;
    EXPECT_TRUE (host::makeSignal ("hits", 2, n, sr, x, error)) << error;
    // A fixed seed keeps the noise the same from run to run. The generator is shared by both
    // channels, so left and right get different noise.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);
    // Eighths of the input: hits in 0 and 1, NaN in 2, infinities in 3, noise in 4, silence in 5,
    // hits again in 6 and 7. With 7200 samples a stretch is 900, and the NaN part runs from 1800
    // to 2699. The clean end shows whether the plug-in recovers.
    const int stretch = n / 8;
    for (int c = 0; c < 2; ++c)
    {
        float* d = x.getWritePointer (c);
        for (int i = 2 * stretch; i < 3 * stretch; ++i)
            d[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : d[i];
        // Every fifth sample is infinite, with alternating sign: odd multiples of 5 are positive,
        // even ones negative. The samples between keep the hits.
        for (int i = 3 * stretch; i < 4 * stretch; ++i)
            d[i] = (i % 5 == 0) ? ((i % 2) ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : d[i];
        for (int i = 4 * stretch; i < 5 * stretch; ++i)
            d[i] = full (rng);
        for (int i = 5 * stretch; i < 6 * stretch; ++i)
            d[i] = 0.0f;
    }
    return x;
}

/** Random values for random parameters (bypass included), about every 1000 samples. */
std::vector<host::ParameterEvent> randomAutomation (juce::AudioPluginInstance& p, int n, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    const auto& params = p.getParameters();
    std::uniform_int_distribution<int> which (0, params.size() - 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::vector<host::ParameterEvent> events;
    // Events come out in time order, three at each position. For 7200 samples the positions are 0
    // to 7000, giving 24 events. They hold pointers to the plug-in's parameters, so the instance
    // must outlive them.
    for (std::int64_t at = 0; at < n; at += 1000)
        for (int k = 0; k < 3; ++k)
            events.push_back ({ at, params[which (rng)], value (rng) });
    return events;
}

struct Run
{
    host::RenderStats stats;
    long allocations = 0;
    int outputLength = 0;
};

// Renders the input while counting allocations made between the callback's two calls. The call
// with false notes the total, the call with true adds the growth since then, so the renderer's own
// work outside such a pair is not charged to the plug-in.
Run renderCounted (juce::AudioPluginInstance& kick, const juce::AudioBuffer<float>& input, const host::BlockPlan& plan,
                   std::vector<host::ParameterEvent> events)
{
    Run run;
    juce::AudioBuffer<float> output;
    test::AllocationCounter counter;
    long before = 0;
    run.stats = host::render ({ &kick }, input, 2, plan, std::move (events), output,
                              [&] (bool after)
                              {
                                  if (after)
                                      run.allocations += counter.total() - before;
                                  else
                                      before = counter.total();
                              });
    run.outputLength = output.getNumSamples();
    return run;
}
} // namespace

TEST (KickRobustness, EveryRateAndBlockSizeWithHostileInputAndAutomation)
{
    struct Case { double sr; const char* plan; double seconds; };
    const Case cases[] = {
        { 44100, "512", 0.6 }, { 48000, "1", 0.15 },   { 48000, "17", 0.4 },   { 48000, "64", 0.6 },
        { 88200, "2048", 0.6 }, { 96000, "8192", 0.8 }, { 192000, "512", 0.4 }, { 48000, "1:4096", 0.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.sr) + " Hz, blocks " + c.plan);
        host::BlockPlan plan;
        ASSERT_TRUE (plan.parse (c.plan));
        // Loaded for the largest block of the plan, so for "1:4096" the plug-in is told 4096
        // although blocks may be shorter.
        auto kick = loadKick (c.sr, plan.maxSize);
        ASSERT_NE (kick, nullptr);
        host::prepareChain ({ kick.get() }, c.sr, plan);

        const int n = (int) (c.seconds * c.sr);
        const auto input = hostileInput (c.sr, n);
        // The rate doubles as the seed, so a failing case can be repeated with the same
        // automation.
        const auto run = renderCounted (*kick, input, plan, randomAutomation (*kick, n, (std::uint32_t) c.sr));
        // The input contains NaN and infinities, so this checks that none of them reach the
        // output.
        EXPECT_EQ (run.stats.nonFinite, 0);
        EXPECT_EQ (run.outputLength, n);
        EXPECT_EQ (run.stats.samples, n);
        EXPECT_EQ (run.allocations, 0);
        // A peak of 16 is about 24 dB above full scale: a bound against runaway feedback or gain,
        // not a check of the level.
        EXPECT_LT (run.stats.peak[0], 16.0); // with the limiter on or off, nothing runs away
    }
}

TEST (KickRobustness, PrepareAgainMidSessionAtAnotherRateAndBlock)
{
    auto kick = loadKick (48000, 512);
    ASSERT_NE (kick, nullptr);
    host::BlockPlan plan;
    plan.parse ("512");
    host::prepareChain ({ kick.get() }, 48000, plan);
    // No automation here: this first render only puts the instance in use, with hostile input,
    // before it is prepared again.
    const auto first = renderCounted (*kick, hostileInput (48000, 24000), plan, {});
    EXPECT_EQ (first.stats.nonFinite, 0);

    // The host changes rate and block size between two blocks, without releaseResources.
    plan.parse ("1:3000");
    {
        // The counter sees the plug-in library's own allocations (prepareToPlay makes many).
        test::AllocationCounter counter;
        host::prepareChain ({ kick.get() }, 96000, plan);
        // Proves that the counter works for this library; without it, the zero expected below
        // could just mean that nothing was being counted.
        EXPECT_GT (counter.total(), 0);
    }
    // The 3000 is the largest block of the new plan, so the latency must follow both the new rate
    // and the new block size: 4504 samples in all.
    EXPECT_EQ (kick->getLatencySamples(), 576 + 3000 + 480 + 192 + 256);
    // The same instance continues, now at 96 kHz, and must be as finite, complete and free of
    // allocations as a newly loaded one.
    const auto second = renderCounted (*kick, hostileInput (96000, 48000), plan, randomAutomation (*kick, 48000, 3));
    EXPECT_EQ (second.stats.nonFinite, 0);
    EXPECT_EQ (second.outputLength, 48000);
    EXPECT_EQ (second.allocations, 0);
}
