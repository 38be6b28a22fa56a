#include "dsp/ConvolutionRoom.h"
#include "dsp/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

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

// The options: a response decoded here with a faded-in start, and a wet side limited to the band
// below its top (the Tom's 250 Hz - 1 kHz chamber); an undecodable one still skips the wait.
TEST (ConvolutionRoom, FadedResponseAndALimitedWetBand)
{
    const juce::MemoryBlock broken ("RIFF but no audio file at all", 29);
    {
        ConvolutionRoom room;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (room.prepare (48000, 512, 250.0, broken, { .wetTopHz = 1000.0, .fadeInMs = 20.0f }));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500));
    }

    // The band above the top: far quieter on the limited wet side than on the plain one.
    const auto highEnergy = [] (ConvolutionRoom::Options options)
    {
        ConvolutionRoom room;
        EXPECT_TRUE (room.prepare (48000, 512, 250.0, ambrelo::tomRoomImpulseResource(), options));
        juce::AudioBuffer<float> x (2, 512);
        double e = 0.0;
        for (int k = 0; k < 40; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    x.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * (k * 512 + i) / 48000.0));
            room.feed (x.getArrayOfWritePointers(), 2, 512);
            if (k >= 20)
                for (int i = 0; i < 512; ++i)
                    e += room.wet.getSample (0, i) * room.wet.getSample (0, i);
        }
        return e;
    };
    EXPECT_LT (highEnergy ({ .wetTopHz = 1000.0, .fadeInMs = 20.0f }), 1.0e-3 * highEnergy ({ .fadeInMs = 20.0f }));

    // Decoded here, a real response loads and a broken one is refused.
    juce::dsp::Convolution convolution;
    convolution.prepare ({ 48000.0, 512, 2 });
    EXPECT_TRUE (ConvolutionRoom::loadFadedImpulse (convolution, ambrelo::tomRoomImpulseResource(), 20.0f));
    EXPECT_FALSE (ConvolutionRoom::loadFadedImpulse (convolution, broken, 20.0f));
}
