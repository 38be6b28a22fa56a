#include "dsp/ConvolutionRoom.h"
#include "dsp/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <chrono>

using ambrelo::ConvolutionRoom;

// A response that cannot be decoded is neither loaded nor waited for: preparation returns at
// once and the room stays silent, so the plug-in works without it.
TEST (ConvolutionRoom, AnUndecodableResponseIsSkippedWithoutTheWait)
{
    const juce::MemoryBlock broken ("RIFF but no audio file at all", 29);
    for (const auto& impulse : { broken, juce::MemoryBlock() })
    {
        ConvolutionRoom room;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (room.prepare (48000, 512, 250.0, impulse));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500));

        juce::AudioBuffer<float> x (2, 512);
        x.clear();
        x.setSample (0, 0, 1.0f);
        room.feed (x.getArrayOfWritePointers(), 2, 512);
        EXPECT_EQ (room.wet.getMagnitude (0, 512), 0.0f);
    }
}

// A real response: the wet side rings after a hit, a mono send feeds both sides, and only the
// chunk's own samples are touched.
TEST (ConvolutionRoom, LoadsTheResponseAndConvolvesTheSend)
{
    for (const double sr : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        ConvolutionRoom room;
        ASSERT_TRUE (room.prepare (sr, 512, 250.0, ambrelo::snareRoomImpulseResource()));
        juce::AudioBuffer<float> x (1, 512);
        x.clear();
        x.setSample (0, 0, 1.0f);
        float energy[2] {};
        for (int k = 0; k < 20; ++k)
        {
            room.wet.setSample (0, 400, 123.0f);
            room.feed (x.getArrayOfWritePointers(), 1, 300);
            EXPECT_EQ (room.wet.getSample (0, 400), 123.0f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    energy[c] += room.wet.getSample (c, i) * room.wet.getSample (c, i);
            x.clear();
        }
        EXPECT_GT (energy[0], 1.0e-6f);
        EXPECT_GT (energy[1], 1.0e-6f);
        EXPECT_NE (room.wet.getSample (0, 10), room.wet.getSample (1, 10)); // a stereo room from a mono send
    }
}
