#include "dsp/ConvolutionRoom.h"
#include "dsp/EmbeddedResources.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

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

namespace
{
/** The response as the convolution takes it: decoded, its start faded in when asked, trimmed of
    the samples below -80 dB before the first and after the last loud one (over both channels),
    and scaled so that the louder channel holds an energy of 1/64. */
std::array<std::vector<double>, 2> expectedResponse (const juce::MemoryBlock& impulse, float fadeMs, double& fileRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (impulse, false), true));
    if (reader == nullptr)
        return {};
    fileRate = reader->sampleRate;
    juce::AudioBuffer<float> ir ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&ir, 0, ir.getNumSamples(), 0, true, true);
    const int fade = std::min (juce::roundToInt (fadeMs * 0.001 * fileRate), ir.getNumSamples());
    for (int c = 0; c < ir.getNumChannels(); ++c)
        for (int j = 0; j < fade; ++j)
            ir.getWritePointer (c)[j] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) j / (float) fade);

    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    int first = ir.getNumSamples(), last = -1;
    for (int c = 0; c < ir.getNumChannels(); ++c)
        for (int j = 0; j < ir.getNumSamples(); ++j)
            if (std::abs (ir.getSample (c, j)) >= threshold)
            {
                first = std::min (first, j);
                last = std::max (last, j);
            }
    std::array<std::vector<double>, 2> h;
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const int from = std::min (c, ir.getNumChannels() - 1);
        for (int j = first; j <= last; ++j)
            h[(size_t) c].push_back (ir.getSample (from, j));
        double e = 0.0;
        for (double v : h[(size_t) c])
            e += v * v;
        energy = std::max (energy, e);
    }
    for (auto& channel : h)
        for (auto& v : channel)
            v *= 0.125 / std::sqrt (energy);
    return h;
}
} // namespace

// The room against a plain time-domain convolution of its send with the response: within rounding
// sample for sample, for chunks of one sample, of random sizes and longer than the first partitions,
// and again after a reset. A misplaced partition boundary, a wrong gain, a tail a block early or late,
// a fade in the wrong place or state left over from the last run all show far above rounding.
TEST (ConvolutionRoom, MatchesADirectConvolutionOfItsResponse)
{
    struct Case
    {
        const juce::MemoryBlock& impulse;
        float fadeMs;
        int maxBlock;
        bool randomChunks;
    };
    const Case cases[] = {
        { ambrelo::roomImpulseResource(), 0.0f, 512, false },
        { ambrelo::roomImpulseResource(), 0.0f, 700, true },
        { ambrelo::roomImpulseResource(), 0.0f, 8192, false },
        { ambrelo::roomImpulseResource(), 0.0f, 1, false },
        { ambrelo::tomRoomImpulseResource(), 20.0f, 512, true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << k.maxBlock << (k.randomChunks ? " (random chunks)" : "") << ", fade "
                                         << k.fadeMs << " ms");
        double sr = 0.0;
        const auto h = expectedResponse (k.impulse, k.fadeMs, sr);
        ASSERT_GT (h[0].size(), (size_t) 3 * ConvolutionRoom::headSize); // the tail partitions are reached
        ConvolutionRoom room;
        ASSERT_TRUE (room.prepare (sr, k.maxBlock, 250.0, k.impulse, { .fadeInMs = k.fadeMs }));

        // Kick hits every 130 ms, each landing on the tail partitions of those before.
        const auto track = ambrelo::test::makeHitTrain ({ .sampleRate = sr, .seconds = 0.25 + (double) h[0].size() / sr,
                                                          .firstHitMs = 10.0, .intervalMs = 130.0 });
        const int n = track.size();
        std::mt19937 rng (7);
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE (pass == 0 ? "prepared" : "after a reset");
            std::array<std::vector<double>, 2> send, wet;
            juce::AudioBuffer<float> x (2, std::max (k.maxBlock, 1));
            for (int start = 0; start < n;)
            {
                const int len = std::min (n - start, k.randomChunks ? std::uniform_int_distribution<int> (1, k.maxBlock) (rng) : k.maxBlock);
                for (int i = 0; i < len; ++i)
                {
                    x.setSample (0, i, track.left[(size_t) (start + i)]);
                    x.setSample (1, i, track.right[(size_t) (start + i)]);
                }
                room.feed (x.getArrayOfWritePointers(), 2, len);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < len; ++i)
                    {
                        send[(size_t) c].push_back (room.send.getSample (c, i));
                        wet[(size_t) c].push_back (room.wet.getSample (c, i));
                    }
                start += len;
            }

            // One gain for both channels (the normalisation's energy is summed in single
            // precision, so it may differ from the exact 1/64 by a few parts in 1e5), then the
            // difference sample for sample at every output near a partition edge and a spread of the rest.
            std::vector<std::array<double, 3>> points; // channel, reference, room
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const int edge = i % ConvolutionRoom::headSize;
                    if (! (edge < 3 || edge > ConvolutionRoom::headSize - 3 || i % 53 == 0))
                        continue;
                    const auto& hc = h[(size_t) c];
                    double y = 0.0;
                    for (int j = 0; j <= i && j < (int) hc.size(); ++j)
                        y += hc[(size_t) j] * send[(size_t) c][(size_t) (i - j)];
                    points.push_back ({ (double) c, y, wet[(size_t) c][(size_t) i] });
                }
            double yw = 0.0, yy = 0.0, peak = 0.0;
            for (const auto& p : points)
            {
                yw += p[1] * p[2];
                yy += p[1] * p[1];
                peak = std::max (peak, std::abs (p[2]));
            }
            const double gain = yw / yy;
            double worst = 0.0;
            for (const auto& p : points)
                worst = std::max (worst, std::abs (gain * p[1] - p[2]));
            EXPECT_GT (peak, 1.0e-3);
            EXPECT_NEAR (gain, 1.0, 1.0e-4);
            EXPECT_LT (worst, 1.0e-6 * peak);
            room.reset();
        }
    }
}

// The send runs its high-pass over the chunk with both channels side by side: bit for bit the
// two pairs called sample by sample, mono and stereo, in chunks of one sample, odd and full sizes,
// and through a NaN that clears the channel it hits.
TEST (ConvolutionRoom, TheSendIsTheHighPassSampleBySample)
{
    const juce::MemoryBlock broken ("RIFF but no audio file at all", 29); // no response: no wait
    for (const int channels : { 1, 2 })
        for (const int chunk : { 1, 7, 300, 512 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, chunks of " << chunk);
            ConvolutionRoom room;
            room.prepare (48000, 512, 250.0, broken);
            ambrelo::IirPair reference[2];
            reference[0].setHighPass (48000, 250.0f, 0.5412f);
            reference[1].setHighPass (48000, 250.0f, 1.3066f);

            const auto noise = ambrelo::test::whiteNoise (4000, 0.5f, 11);
            juce::AudioBuffer<float> x (2, 512);
            for (int start = 0; start + chunk <= (int) noise.size(); start += chunk)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < chunk; ++i)
                        x.setSample (c, i, noise[(size_t) (start + i)] * (c == 0 ? 1.0f : -0.7f));
                if (start <= 1000 && 1000 < start + chunk)
                    x.setSample (channels - 1, 1000 - start, std::numeric_limits<float>::quiet_NaN());
                const juce::AudioBuffer<float> in (x);
                room.feed (x.getArrayOfWritePointers(), channels, chunk);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < chunk; ++i)
                    {
                        const float expected = reference[1].processSample (c, reference[0].processSample (c, in.getSample (c, i)));
                        ASSERT_EQ (room.send.getSample (c, i), expected) << "sample " << start + i << ", channel " << c;
                    }
            }
        }
}

// The response is prepared as JUCE's convolution prepares the same file (trimmed, resampled to the
// session's rate, normalised; faded in first when asked): the room's wet side matches that
// convolution fed the same send, within rounding, at rates that resample each response. A level,
// a length or a resampling of its own would show far above it.
TEST (ConvolutionRoom, TheResponseIsTheOneJuceWouldPrepare)
{
    struct Case
    {
        const juce::MemoryBlock& impulse;
        float fadeMs;
        double sampleRate;
    };
    const Case cases[] = {
        { ambrelo::snareRoomImpulseResource(), 0.0f, 96000.0 },
        { ambrelo::roomImpulseResource(), 0.0f, 44100.0 },
        { ambrelo::tomRoomImpulseResource(), 20.0f, 192000.0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.sampleRate << " Hz, fade " << k.fadeMs << " ms");
        constexpr int block = 512;
        ConvolutionRoom room;
        ASSERT_TRUE (room.prepare (k.sampleRate, block, 250.0, k.impulse, { .fadeInMs = k.fadeMs }));

        juce::dsp::Convolution reference { juce::dsp::Convolution::NonUniform { 4096 } };
        reference.prepare ({ k.sampleRate, (juce::uint32) block, 2 });
        if (k.fadeMs > 0.0f)
            ASSERT_TRUE (ConvolutionRoom::loadFadedImpulse (reference, k.impulse, k.fadeMs));
        else
            reference.loadImpulseResponse (k.impulse.getData(), k.impulse.getSize(), juce::dsp::Convolution::Stereo::yes,
                                           juce::dsp::Convolution::Trim::yes, 0, juce::dsp::Convolution::Normalise::yes);
        juce::AudioBuffer<float> buffer (2, block);
        const auto runSilence = [&]
        {
            buffer.clear();
            juce::dsp::AudioBlock<float> b (buffer);
            reference.process (juce::dsp::ProcessContextReplacing<float> (b));
        };
        const auto start = std::chrono::steady_clock::now();
        while (reference.getCurrentIRSize() < 1000 && std::chrono::steady_clock::now() - start < std::chrono::seconds (10))
        {
            runSilence();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_GE (reference.getCurrentIRSize(), 1000);
        for (int done = 0; done < (int) (0.2 * k.sampleRate); done += block)
            runSilence(); // past the swap's fade
        reference.reset();
        EXPECT_EQ (room.convolution.getCurrentIRSize(), reference.getCurrentIRSize());

        const auto track = ambrelo::test::makeHitTrain ({ .sampleRate = k.sampleRate, .seconds = 1.6, .firstHitMs = 10.0, .intervalMs = 230.0 });
        double worst = 0.0, peak = 0.0;
        juce::AudioBuffer<float> x (2, block);
        for (int at = 0; at + block <= track.size(); at += block)
        {
            for (int i = 0; i < block; ++i)
            {
                x.setSample (0, i, track.left[(size_t) (at + i)]);
                x.setSample (1, i, track.right[(size_t) (at + i)]);
            }
            room.feed (x.getArrayOfWritePointers(), 2, block);
            buffer.makeCopyOf (room.send);
            juce::dsp::AudioBlock<float> b (buffer);
            reference.process (juce::dsp::ProcessContextReplacing<float> (b));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    worst = std::max (worst, (double) std::abs (room.wet.getSample (c, i) - buffer.getSample (c, i)));
                    peak = std::max (peak, (double) std::abs (buffer.getSample (c, i)));
                }
        }
        EXPECT_GT (peak, 1.0e-3);
        EXPECT_LT (worst, 2.0e-6 * peak) << worst / peak;
    }
}
