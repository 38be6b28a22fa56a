// The Kick's chunk: channel layouts and their meters, the room's convolution only while the
// room is heard, and a block before any preparation.
#include "KickProcessor.h"
#include "KickSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The caller keeps t, so the next block carries on the sine where the last one stopped. A
// 512-sample block holds only about 0.59 of a 55 Hz period at 48 kHz, and restarting at zero would
// put a step into every block boundary.
void fillTone (juce::AudioBuffer<float>& b, int& t)
{
    // The sample counter advances in the outer loop, once per frame, so both channels of a stereo
    // block get the same value.
    for (int i = 0; i < b.getNumSamples(); ++i, ++t)
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.setSample (c, i, 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t / 48000.0));
}
} // namespace

// The block goes in full of tone. Zero magnitude afterwards therefore means that the processor
// cleared it, not that there was nothing to hear.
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

TEST (KickChain, AMonoTrackIsTwoIdenticalSidesWithEqualMeters)
{
    using CS = juce::AudioChannelSet;
    const struct { CS out; bool revOn; } cases[] = {
        { CS::stereo(), false }, { CS::stereo(), true }, { CS::mono(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out.getDescription() + (c.revOn ? " with room" : ""));
        KickProcessor kick;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (CS::mono());
        layout.outputBuses.add (c.out);
        // The layout has to be accepted before prepareToPlay, which sets the processor up for the
        // channels in force at that moment.
        ASSERT_TRUE (kick.setBusesLayout (layout));
        ambrelo::test::setPlain (kick, { { "revOn", c.revOn ? 1.0f : 0.0f }, { "revVolume", 60.0f } });
        kick.prepareToPlay (48000, 512);

        const int channels = c.out.size();
        juce::MidiBuffer midi;
        int t = 0;
        // One flag gathers all 20 blocks, 10240 samples or about 213 ms. Without the room a single
        // unequal sample fails the case; with it a single one is enough to pass.
        bool sidesEqual = true;
        for (int b = 0; b < 20; ++b)
        {
            juce::AudioBuffer<float> block (channels, 512);
            block.clear();
            juce::AudioBuffer<float> mono (1, 512);
            fillTone (mono, t);
            block.copyFrom (0, 0, mono, 0, 0, 512);
            // The input bus has one channel, so channel 1 holds no input on entry. If the 0.9 at
            // sample 7 got through, the sides or their meters would differ.
            if (channels == 2)
                block.setSample (1, 7, 0.9f); // whatever the host left there
            kick.processBlock (block, midi);
            if (channels == 2)
                for (int i = 0; i < 512; ++i)
                    sidesEqual = sidesEqual && block.getSample (0, i) == block.getSample (1, i);
        }
        // The room's right lines are longer: only the room makes the two sides differ.
        if (channels == 2)
        {
            EXPECT_EQ (sidesEqual, ! c.revOn);
        }
        EXPECT_GT (kick.inMeter[0].load(), 0.1f);
        EXPECT_EQ (kick.inMeter[0].load(), kick.inMeter[1].load());
        EXPECT_GT (kick.outMeter[0].load(), 0.01f);
        // Stereo with the room is left out, because there the two sides really differ and their
        // peaks may too.
        if (channels == 1 || ! c.revOn)
        {
            EXPECT_EQ (kick.outMeter[0].load(), kick.outMeter[1].load());
        }
    }
}

TEST (KickChain, TheConvolutionRunsOnlyWhileTheRoomIsHeard)
{
    const struct { float revOn, revVolume; bool runs; } cases[] = {
        { 1.0f, 50.0f, true }, { 1.0f, 0.0f, false }, { 0.0f, 50.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.revOn) + " / " + std::to_string (c.revVolume));
        KickProcessor kick;
        ambrelo::test::setPlain (kick, { { "revOn", c.revOn }, { "revVolume", c.revVolume } });
        kick.prepareToPlay (48000, 512);
        // Both buffers are emptied after preparation, so a level found in them later was written
        // by processBlock during this case.
        kick.convolutionRoom.send.clear();
        kick.convolutionRoom.wet.clear();
        juce::MidiBuffer midi;
        int t = 0;
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> block (2, 512);
            fillTone (block, t);
            kick.processBlock (block, midi);
        }
        EXPECT_EQ (kick.convolutionRoom.wet.getMagnitude (0, 0, 512) > 0.0f, c.runs);
        EXPECT_EQ (kick.convolutionRoom.send.getMagnitude (0, 0, 512) > 0.0f, c.runs);
    }
}
