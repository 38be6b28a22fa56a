// Every built bundle, loaded as a user's host loads it: identity, latency, bypass, layouts and
// robustness under hostile hosts, one table of plug-ins.
#include "FactoryInfo.h"
#include "PluginHost.h"
#include "Render.h"
#include "frame/PluginIdentity.h"
#include "support/AllocationCounter.h"
#include "support/Plugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ambrelo;
using ambrelo::test::PluginUnderTest;

namespace
{
juce::AudioBuffer<float> noise (int channels, int n)
{
    juce::AudioBuffer<float> b;
    std::string error;
    // EXPECT rather than ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE (host::makeSignal ("noise:-6", channels, n, 48000, b, error)) << error;
    // Different content per channel, so a channel swap shows.
    if (channels > 1)
        juce::FloatVectorOperations::multiply (b.getWritePointer (1), -0.5f, n);
    return b;
}

using test::setAll;

/** Drum hits, then NaN, infinities, full-scale noise and silence, a stretch of each, and hits again. */
juce::AudioBuffer<float> hostileInput (double sr, int n)
{
    // The stretches are eighths of n. With n = 24000 each is 3000 samples: hits up to 6000, NaN
    // from 6000, infinities from 9000, noise from 12000, silence from 15000 and hits again from
    // 18000. The hits at the end show whether the plug-in recovers.
    juce::AudioBuffer<float> x;
    std::string error;
    EXPECT_TRUE (host::makeSignal ("hits", 2, n, sr, x, error)) << error;
    // A fixed seed repeats the same noise on each run. Both channels draw from the one generator,
    // so their noise differs.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);
    const int stretch = n / 8;
    for (int c = 0; c < 2; ++c)
    {
        float* d = x.getWritePointer (c);
        // Every third sample becomes NaN and the hits between stay, so bad and good values meet
        // within one block.
        for (int i = 2 * stretch; i < 3 * stretch; ++i)
            d[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : d[i];
        // Every fifth sample is infinite, with the sign taken from whether the index is odd: 9000
        // gives minus infinity, 9005 plus infinity.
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
    // Both ends of an integer distribution are included, hence size() - 1. The plug-in must have
    // at least one parameter, or the range would be invalid.
    std::uniform_int_distribution<int> which (0, params.size() - 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::vector<host::ParameterEvent> events;
    // Three events share each position, and may hit the same parameter twice. For n = 48000 the
    // positions run from 0 to 47000, which makes 144 events in rising order of time.
    for (std::int64_t at = 0; at < n; at += 1000)
        for (int k = 0; k < 3; ++k)
            events.push_back ({ at, params[which (rng)], value (rng) });
    return events;
}

// What one counted render leaves for the test to judge.
struct Run
{
    host::RenderStats stats;
    // Summed over the spans that the render callback marks, not over the whole call.
    long allocations = 0;
    int outputLength = 0;
};

// Renders to two outputs and counts the allocations made while the plug-in is at work. A callback
// with false notes the running total, and the next one with true adds the growth since then: 120
// before and 120 after adds 0. What is allocated outside such a pair, for instance for the output
// buffer, does not count against the plug-in.
Run renderCounted (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& input, const host::BlockPlan& plan,
                   std::vector<host::ParameterEvent> events)
{
    Run run;
    juce::AudioBuffer<float> output;
    test::AllocationCounter counter;
    long before = 0;
    run.stats = host::render ({ &p }, input, 2, plan, std::move (events), output,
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

// Carries no set-up of its own: each test loads a fresh instance through GetParam, so no plug-in
// state passes from one test to the next.
struct Bundle : testing::TestWithParam<PluginUnderTest>
{
};
} // namespace

namespace ambrelo::test
{
// GoogleTest finds this by argument-dependent lookup, so it must stand in the parameter type's
// namespace. Without it a failure would print the raw bytes of the struct instead of the plug-in's
// name.
void PrintTo (const PluginUnderTest& p, std::ostream* os)
{
    *os << p.name;
}
} // namespace ambrelo::test

TEST_P (Bundle, FactoryReportsItsIdentity)
{
    const auto& plugin = GetParam();
    host::FactoryInfo info;
    std::string error;
    // The class checks below depend on a filled info, so a bundle that cannot be read ends the
    // test with the reader's error.
    ASSERT_TRUE (host::readFactoryInfo (plugin.bundle, info, error)) << error;

    EXPECT_EQ (info.vendor, "Ambrelo");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    // Component and controller first, then the wrapper's own compatibility class.
    ASSERT_EQ (info.classes.size(), 3u);
    // The expected ids are in non-COM order, each word most significant byte first, so the reader
    // has to deliver cid in that order too.
    EXPECT_EQ (info.classes[0].cid, identity::classIdNonCom (identity::ClassKind::component, "Ambr", plugin.code));
    EXPECT_EQ (info.classes[1].cid, identity::classIdNonCom (identity::ClassKind::controller, "Ambr", plugin.code));
    EXPECT_EQ (info.classes[0].category, "Audio Module Class");
    EXPECT_EQ (info.classes[1].category, "Component Controller Class");
    // Just the component and the controller; the third class is covered by the count alone.
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto& c = info.classes[i];
        EXPECT_EQ (c.name, plugin.name);
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.subCategories, "Fx|Drums");
        EXPECT_EQ (c.vendor, "Ambrelo");
        EXPECT_EQ (c.version, "1.4.9");
        EXPECT_EQ (c.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        // The narrow strings were checked against literals above, so comparing the wide ones with
        // them pins those as well.
        EXPECT_EQ (c.nameW, c.name);
        EXPECT_EQ (c.subCategoriesW, c.subCategories);
        EXPECT_EQ (c.vendorW, c.vendor);
        EXPECT_EQ (c.versionW, c.version);
        EXPECT_EQ (c.sdkVersionW, c.sdkVersion);
    }
}

// The latency follows rate and block size only: every module off gives the same figure.
TEST_P (Bundle, ReportsItsLatencyWhateverIsSwitched)
{
    const auto& plugin = GetParam();
    // The index k picks both the setting and its expected latency, so the two tables must keep the
    // same order.
    for (size_t k = 0; k < 4; ++k)
    {
        const auto [sr, block] = test::latencySettings[k];
        SCOPED_TRACE (std::to_string ((int) sr) + " Hz / " + std::to_string (block));
        auto p = plugin.load (sr, block);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), plugin.name);
        EXPECT_EQ (p->getParameters().size(), plugin.parameters);
        p->prepareToPlay (sr, block);
        EXPECT_EQ (p->getLatencySamples(), plugin.latency[k]);
        setAll (*p, plugin.modulesOff);
        // Prepares again after the switches, so a latency worked out from the active modules would
        // show up here as a different figure.
        p->prepareToPlay (sr, block);
        EXPECT_EQ (p->getLatencySamples(), plugin.latency[k]);
        p->releaseResources();
    }
}

TEST_P (Bundle, WithEveryModuleOffAnImpulseComesOutExactlyOneLatencyLater)
{
    const auto& plugin = GetParam();
    // The first three settings only; the latency test covers the fourth.
    for (size_t k = 0; k < 3; ++k)
    {
        const auto [sr, block] = test::latencySettings[k];
        SCOPED_TRACE (sr);
        auto p = plugin.load (sr, block);
        ASSERT_NE (p, nullptr);
        setAll (*p, plugin.modulesOff);
        host::BlockPlan plan;
        plan.parse (std::to_string (block));
        host::prepareChain ({ p.get() }, sr, plan);
        const int latency = p->getLatencySamples();
        ASSERT_EQ (latency, plugin.latency[k]);

        // The input outlasts the latency by three blocks, so the impulse has time to come out: at
        // a block of 512, 1536 samples remain from that point on.
        juce::AudioBuffer<float> input (2, latency + 3 * block), output;
        input.clear();
        input.setSample (0, 0, 1.0f);
        // Half as loud and inverted, so swapped, summed or duplicated channels give wrong values.
        input.setSample (1, 0, -0.5f);
        host::render ({ p.get() }, input, 2, plan, {}, output);
        // -1 means nothing found yet and also ends the search loop at the first non-zero sample. A
        // silent channel keeps -1 and fails the comparison with the latency.
        int first[2] = { -1, -1 };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples() && first[ch] < 0; ++i)
                if (output.getSample (ch, i) != 0.0f)
                    first[ch] = i;
        EXPECT_EQ (first[0], latency);
        EXPECT_EQ (first[1], latency);
        // A plug-in marked as a plain delay must return the impulse bit for bit with zeros around
        // it. For the others the level is left open, and only the ratio of the channels at the
        // arrival is held to -0.5.
        if (plugin.plainDelayWhenOff)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                ASSERT_EQ (output.getSample (0, i), i == latency ? 1.0f : 0.0f) << i;
                ASSERT_EQ (output.getSample (1, i), i == latency ? -0.5f : 0.0f) << i;
            }
        else
            EXPECT_NEAR (output.getSample (1, latency), -0.5f * output.getSample (0, latency), 1.0e-6f);
    }
}

TEST_P (Bundle, AcceptsAndRefusesLayoutsAsItsRuleSays)
{
    const auto& plugin = GetParam();
    // (A missing input is a bus the VST3 host switches off, which every plug-in must allow; the
    // processors' own rule for it is tested on the frame.)
    struct { int ins, outs; bool accepted; } cases[] = {
        { 1, 1, true }, { 2, 2, true }, { 1, 2, plugin.monoToStereo }, { 2, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ins) + " in, " + std::to_string (c.outs) + " out");
        std::string error;
        // A new instance for each case, so a layout accepted or refused before cannot influence
        // the next answer.
        auto p = host::loadPlugin (plugin.bundle, 48000, 512, error);
        ASSERT_NE (p, nullptr) << error;
        EXPECT_EQ (host::setChannelLayout (*p, c.ins, c.outs, error), c.accepted) << error;
    }
}

TEST_P (Bundle, BypassIsTheInputDelayedByTheLatencySampleForSample)
{
    const auto& plugin = GetParam();
    struct { int ins, outs; const char* plan; } cases[] = {
        { 2, 2, "512" },
        { 1, 1, "512" },
        { 1, 2, "512" },
        { 2, 2, "1:700" }, // host blocks that vary, and exceed the prepared size
    };
    for (const auto& c : cases)
    {
        // Mono in, stereo out is run just for the plug-ins that accept it; the layout test checks
        // that the others refuse.
        if (c.ins != c.outs && ! plugin.monoToStereo)
            continue;
        SCOPED_TRACE (std::to_string (c.ins) + " in, " + std::to_string (c.outs) + " out, plan " + c.plan);
        auto p = plugin.load (48000, 512, c.ins, c.outs);
        ASSERT_NE (p, nullptr);
        auto* bypass = host::findParameter (*p, "bypass");
        ASSERT_NE (bypass, nullptr);
        // Bypass is on before the first block, so no processed sound precedes the comparison.
        bypass->setValueNotifyingHost (1.0f);

        host::BlockPlan plan;
        ASSERT_TRUE (plan.parse (c.plan));
        plan.maxSize = std::max (plan.maxSize, 512);
        host::prepareChain ({ p.get() }, 48000, plan);
        ASSERT_TRUE (plan.parse (c.plan));
        const int latency = p->getLatencySamples();
        ASSERT_EQ (latency, plugin.latency[1]);

        const int n = 20000;
        const auto input = noise (c.ins, n);
        juce::AudioBuffer<float> output;
        const auto stats = host::render ({ p.get() }, input, c.outs, plan, {}, output);
        EXPECT_EQ (stats.nonFinite, 0);
        for (int ch = 0; ch < c.outs; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const int src = i - latency;
                // The first latency samples must be silence. A mono input feeds both outputs: with
                // one input, output channel 1 reads min(1, 0) = channel 0. The comparison is
                // exact, so even a rounding difference in the bypass path fails.
                const float expected = src < 0 ? 0.0f : input.getSample (std::min (ch, c.ins - 1), src);
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}

// Every bypassed stretch, from the block where bypass comes on, is the input exactly one latency
// earlier: switching never shifts the track.
TEST_P (Bundle, BypassSwitchedDuringPlaybackKeepsTheTrackInTime)
{
    auto p = GetParam().load (48000, 256);
    ASSERT_NE (p, nullptr);
    auto* bypass = host::findParameter (*p, "bypass");
    ASSERT_NE (bypass, nullptr);

    host::BlockPlan plan;
    plan.parse ("256");
    host::prepareChain ({ p.get() }, 48000, plan);
    // A stretch is 15 whole blocks, 3840 samples, so each switch falls on a block boundary and the
    // comparison can start at the stretch's first sample.
    const int n = 48000, stretch = 15 * 256;
    const auto input = noise (2, n);
    std::vector<host::ParameterEvent> events;
    // Odd stretches are bypassed and even ones processed: on at 3840, off at 7680, on at 11520.
    for (int k = 1; k * stretch < n; ++k)
        events.push_back ({ k * stretch, bypass, (float) (k % 2) });
    juce::AudioBuffer<float> output;
    host::render ({ p.get() }, input, 2, plan, events, output);

    const int latency = p->getLatencySamples();
    int checked = 0;
    // Starts at the latency so that i - latency never goes below 0. The processed stretches are
    // skipped, as their output depends on the plug-in.
    for (int i = latency; i < n; ++i)
        if ((i / stretch) % 2 == 1)
        {
            ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - latency)) << i;
            ASSERT_EQ (output.getSample (1, i), input.getSample (1, i - latency)) << i;
            ++checked;
        }
    // Guards against a loop that compared nothing. The six bypassed stretches hold 23040 samples,
    // less what the latency cuts from the start, against a bound of 16000.
    EXPECT_GT (checked, n / 3);
}

TEST_P (Bundle, EveryRateAndBlockSizeWithHostileInputAndAutomation)
{
    const auto& plugin = GetParam();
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
        // Loads with the plan's largest block, so a varying plan such as 1:4096 stays within the
        // size announced to the plug-in.
        auto p = plugin.load (c.sr, plan.maxSize);
        ASSERT_NE (p, nullptr);
        host::prepareChain ({ p.get() }, c.sr, plan);

        const int n = (int) (c.seconds * c.sr);
        const auto input = hostileInput (c.sr, n);
        // The rate serves as the seed, so a failing case repeats with the same automation.
        const auto run = renderCounted (*p, input, plan, randomAutomation (*p, n, (std::uint32_t) c.sr));
        // The input itself holds NaN and infinities, so a zero here means that the plug-in stopped
        // them and kept none in its filters or delays.
        EXPECT_EQ (run.stats.nonFinite, 0);
        EXPECT_EQ (run.outputLength, n);
        EXPECT_EQ (run.stats.samples, n);
        EXPECT_EQ (run.allocations, 0);
        EXPECT_LT (run.stats.peak[0], plugin.peakLimit); // with the limiter on or off, nothing runs away
    }
}

TEST_P (Bundle, PrepareAgainMidSessionAtAnotherRateAndBlock)
{
    const auto& plugin = GetParam();
    auto p = plugin.load (48000, 512);
    ASSERT_NE (p, nullptr);
    host::BlockPlan plan;
    plan.parse ("512");
    host::prepareChain ({ p.get() }, 48000, plan);
    // Runs hostile sound through first, so the second prepare meets an instance with used buffers
    // and history rather than a new one.
    const auto first = renderCounted (*p, hostileInput (48000, 24000), plan, {});
    EXPECT_EQ (first.stats.nonFinite, 0);

    // The host changes rate and block size between two blocks, without releaseResources.
    plan.parse ("1:3000");
    {
        // The counter sees the plug-in library's own allocations (prepareToPlay makes many).
        test::AllocationCounter counter;
        host::prepareChain ({ p.get() }, 96000, plan);
        // Shows that the counter works at all: if it missed the library's allocations, the zero
        // expected below would prove nothing.
        EXPECT_GT (counter.total(), 0);
    }
    // Where the look-back follows the block it grows: 3000 in place of 2048 at 96 kHz / 2048.
    EXPECT_EQ (p->getLatencySamples(), plugin.latency[2] + (plugin.latencyFollowsBlock ? 3000 - 2048 : 0));
    const auto second = renderCounted (*p, hostileInput (96000, 48000), plan, randomAutomation (*p, 48000, 3));
    EXPECT_EQ (second.stats.nonFinite, 0);
    EXPECT_EQ (second.outputLength, 48000);
    // The new, larger buffers must all come from the prepare above, not from the first blocks
    // after it.
    EXPECT_EQ (second.allocations, 0);
}

// A host that rescans or removes and re-adds plug-ins loads and unloads the library many times in
// one process: each load must work as the first did (no static TLS space taken for good).
TEST_P (Bundle, LoadsAgainAfterManyUnloads)
{
    for (int k = 0; k < 40; ++k)
    {
        std::string error;
        // The instance is released at the end of each pass, before the next load begins, so the
        // loop never holds two at once.
        auto p = host::loadPlugin (GetParam().bundle, 48000, 512, error);
        ASSERT_NE (p, nullptr) << "load " << k << ": " << error;
    }
}

// Runs each Bundle test once for each plug-in in the list, with pluginName supplying the suffix of
// the test's name.
INSTANTIATE_TEST_SUITE_P (Plugins, Bundle, testing::ValuesIn (ambrelo::test::pluginsUnderTest()), ambrelo::test::pluginName);
