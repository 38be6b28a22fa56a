// The Kick's chunk: channel layouts and their meters, the room's convolution only while the
// room is heard, and a block before any preparation.
#include "KickProcessor.h"
#include "KickSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void fillTone (juce::AudioBuffer<float>& b, int& t)
{
    for (int i = 0; i < b.getNumSamples(); ++i, ++t)
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.setSample (c, i, 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t / 48000.0));
}
} // namespace

TEST (KickChain, ABlockBeforePreparationIsSilentAndHarmless)
{
    KickProcessor kick;
    juce::AudioBuffer<float> block (2, 256);
    int t = 0;
    fillTone (block, t);
    juce::MidiBuffer midi;
    kick.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
}
