// The whole chain at work: every design moved on the audio thread without an allocation, in
// both roles and through the role crossfade, and nothing non-finite ever leaves it.
#include "OverheadSetup.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

TEST (OverheadChain, MovingEveryDesignAllocatesNothingInEitherRole)
{
    OverheadProcessor p;
    ambrelo::test::Timeline timeline;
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
        ambrelo::test::Timeline timeline;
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

// The ducking gains skip a silent key while the detector rests: gains, envelopes, reduction and
// meter must be what the detector computes sample by sample, for a key that is silent from the
// start, silent right after a hit (the detector still moving: no skip), and hits, with the
// ducking switched on and off.
TEST (OverheadChain, DuckGainsEqualTheDetectorSampleBySample)
{
    const auto hits = ambrelo::test::makeHitTrain ({ .drum = ambrelo::test::Drum::snare, .sampleRate = 48000.0, .seconds = 0.5 });
    std::vector<float> key (hits.left.begin(), hits.left.begin() + 4096);
    key.insert (key.end(), 8192, 0.0f);
    for (float amount : { 4.0f, 0.0f })
        for (int block : { 512, 1, 700 })
        {
            SCOPED_TRACE (testing::Message() << "amount " << amount << ", blocks of " << block);
            ambrelo::DuckDetector a, b;
            for (auto* d : { &a, &b })
            {
                d->prepare (48000.0);
                d->setRelease (150.0f, 48000.0);
                d->amountDb = amount;
            }
            // Silent from the start, then the hits, then silence after them.
            std::vector<float> signal (2048, 0.0f);
            signal.insert (signal.end(), key.begin(), key.end());
            auto gains = signal;
            for (int pos = 0; pos < (int) signal.size(); pos += block)
            {
                const int n = std::min (block, (int) signal.size() - pos);
                std::vector<float> expected (n);
                for (int i = 0; i < n; ++i)
                    expected[(size_t) i] = a.process (std::abs (signal[(size_t) (pos + i)]));
                OverheadProcessor::duckGains (b, gains.data() + pos, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (gains[(size_t) (pos + i)], expected[(size_t) i]) << pos + i;
                ASSERT_EQ (a.fast.value, b.fast.value) << pos;
                ASSERT_EQ (a.slow.value, b.slow.value) << pos;
                ASSERT_EQ (a.gain.value, b.gain.value) << pos;
                ASSERT_EQ (a.reductionDb, b.reductionDb) << pos;
                ASSERT_EQ (a.grMeterDb.load(), b.grMeterDb.load()) << pos;
            }
        }
}
