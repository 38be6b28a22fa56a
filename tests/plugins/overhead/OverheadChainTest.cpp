// The whole chain at work: every design moved on the audio thread without an allocation, in
// both roles and through the role crossfade, and nothing non-finite ever leaves it.
#include "OverheadSetup.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

TEST (OverheadChain, MovingEveryDesignAllocatesNothingInEitherRole)
{
    OverheadProcessor p;
    ambrelo::test::OverheadTimeline timeline;
    p.setPlayHead (&timeline);
    ambrelo::test::setPlain (p, { { "gritOn", 1 }, { "drive", 50 }, { "mix", 70 } });
    p.prepareToPlay (48000, 256);

    const char* designed[] = { "west", "east", "kansasFreq", "mississippi", "valley", "bend", "blueRidge", "air",
                               "compAtk", "compRel", "glueAtk", "glueRel", "duckRel", "america", "ceiling", "slam" };
    auto noise = ambrelo::test::whiteNoise (256, 0.5f, 9);
    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    bool finite = true;
    for (int k = 0; k < 120; ++k)
    {
        // Room from the middle on: the crossfade and the Room stages run as well.
        ambrelo::test::setPlain (p, "role", k >= 60 ? 1.0f : 0.0f);
        auto* param = p.apvts.getParameter (designed[k % std::size (designed)]);
        param->setValueNotifyingHost ((float) ((k * 37) % 100) / 100.0f);
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, noise.data(), 256);
        timeline.samples = k * 256;
        ambrelo::test::AllocationCounter counter;
        p.processBlock (b, midi);
        EXPECT_EQ (counter.total(), 0) << k;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                finite = finite && std::isfinite (b.getSample (c, i));
                peak = std::max (peak, std::abs (b.getSample (c, i)));
            }
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 1.0f); // the limiter's ceiling
}

// "mix" 0 with the limiter on: the dry copy after the alignment delays, whatever "output" says.
TEST (OverheadChain, MixZeroIsTheAlignedDryCopyIndependentOfTheLevel)
{
    for (float level : { 0.0f, -12.0f })
    {
        OverheadProcessor p;
        ambrelo::test::OverheadTimeline timeline;
        p.setPlayHead (&timeline);
        ambrelo::test::setPlain (p, { { "mix", 0 }, { "output", level }, { "ceiling", 0 }, { "syncOn", 0 }, { "centerOn", 0 } });
        p.prepareToPlay (48000, 512);
        const int latency = p.getLatencySamples();
        auto left = ambrelo::test::whiteNoise (latency + 4096, 0.3f, 1);
        auto right = ambrelo::test::whiteNoise (latency + 4096, 0.3f, 2);
        const auto inLeft = left;
        ambrelo::test::runStereo (p, timeline, left, right);
        for (int i = latency + 2000; i < latency + 2100; ++i)
            ASSERT_NEAR (left[(size_t) i], inLeft[(size_t) (i - latency)], 1e-6f) << i;
    }
}
