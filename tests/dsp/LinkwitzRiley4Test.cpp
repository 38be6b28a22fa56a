/*
 * Runs the inline crossover beside JUCE's LinkwitzRileyFilter on the same noise, then checks the
 * property that makes its two bands usable together: added up, they give back the input's level at
 * each tested frequency. State builds up from sample to sample, so the comparison also catches
 * errors that grow over time.
 */
#include "dsp/LinkwitzRiley4.h"

#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

namespace ambrelo
{
// The inline crossover is JUCE's, sample for sample, at every rate and split the Drum Bus uses.
TEST (LinkwitzRiley4, MatchesJucesCrossover)
{
    // Different seeds give the channels different noise, so mixing up their states would show.
    const auto left = test::whiteNoise (20000, 0.8f, 1), right = test::whiteNoise (20000, 0.8f, 2);
    for (const double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float hz : { 80.0f, 120.0f, 150.0f, 3000.0f })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << sr);
            juce::dsp::LinkwitzRileyFilter<float> reference;
            reference.prepare ({ sr, 512, 2 });
            reference.setCutoffFrequency (hz);
            LinkwitzRiley4 split;
            split.prepare (sr, hz);
            for (size_t i = 0; i < left.size(); ++i)
                for (int c = 0; c < 2; ++c)
                {
                    const float x = c == 0 ? left[i] : right[i];
                    float lowA = 0.0f, highA = 0.0f, lowB = 0.0f, highB = 0.0f;
                    reference.processSample (c, x, lowA, highA);
                    split.processSample (c, x, lowB, highB);
                    // The tolerance leaves room for rounding, about 120 dB below full scale; the
                    // outputs need not be equal bit for bit.
                    ASSERT_NEAR (lowB, lowA, 1.0e-6f) << i;
                    ASSERT_NEAR (highB, highA, 1.0e-6f) << i;
                }
        }
}

// An all-pass changes phase but not level, so the sum is compared by tone level and not sample by
// sample. 150 Hz is the crossover itself, where both bands contribute equally.
TEST (LinkwitzRiley4, TheBandsSumToAnAllPassAndResetClearsTheState)
{
    const double sr = 48000.0;
    LinkwitzRiley4 split;
    split.prepare (sr, 150.0f);
    for (const double hz : { 40.0, 150.0, 1000.0 })
    {
        split.reset();
        const auto tone = test::sine (48000, sr, hz, 0.5f);
        std::vector<float> sum (tone.size());
        for (size_t i = 0; i < tone.size(); ++i)
        {
            float low = 0.0f, high = 0.0f;
            split.processSample (0, tone[i], low, high);
            sum[i] = low + high;
        }
        // Measuring from sample 24000 skips the first half second, where the filters are still
        // settling. The tolerance is 1% of the level.
        EXPECT_NEAR (test::toneLevel (sum, sr, hz, 24000), 0.5f, 0.005f) << hz;
    }
    split.reset();
    // Both start at 1, so the zeros expected below have to be written by processSample.
    float low = 1.0f, high = 1.0f;
    split.processSample (1, 0.0f, low, high);
    EXPECT_EQ (low, 0.0f);
    EXPECT_EQ (high, 0.0f);
}
} // namespace ambrelo
