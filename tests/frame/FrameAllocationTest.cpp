#include "KickProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

// After prepareToPlay the audio thread allocates nothing, whatever the host's block sizes and
// whether bypass is on, off or switched, and also when the host bypasses by itself.
TEST (FrameAllocation, SteadyStateAllocatesNothingWithVaryingBlocks)
{
    KickProcessor kick;
    kick.prepareToPlay (48000, 512);
    auto* bypass = kick.apvts.getRawParameterValue ("bypass");
    juce::AudioBuffer<float> host (2, 8192);
    juce::MidiBuffer midi;
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> sizes (1, 8192);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ambrelo::test::AllocationCounter counter;
        for (int k = 0; k < 200; ++k)
        {
            const int n = k < 3 ? 8192 : sizes (rng);
            juce::AudioBuffer<float> block (host.getArrayOfWritePointers(), 2, n);
            block.clear();
            block.setSample (0, 0, 0.5f);
            bypass->store ((k / 7) % 2 == 0 ? 0.0f : 1.0f);
            if (k % 11 == 0)
                kick.processBlockBypassed (block, midi);
            else
                kick.processBlock (block, midi);
        }
        EXPECT_EQ (counter.total(), 0);
    }
}
