/*
 * Checks embedded audio in two stages: first the unscrambling routine on generated bytes, then the
 * real resources it yields. The routine is compared with a second keystream built here from the
 * same seed, and with itself as its own inverse. The resource tests fetch a block through its
 * accessor, decode it to float samples and measure length, level, pitch, decay and stereo
 * correlation. Their windows are counted in samples at 48 kHz, so audio at another rate would need
 * new bounds.
 */
#include "dsp/EmbeddedResources.h"
#include "dsp/ScrambledResources.h"
#include "dsp/UnscrambleResource.h"

#include "ResourceSeed.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using ambrelo::unscrambleResource;

// The keystream built independently of the routine: SHA-256 of (SHA-256 of the seed, counter LE).
std::vector<unsigned char> expectedKeystream (size_t size)
{
    const auto base = juce::SHA256 (ambrelo::resourceSeed, sizeof (ambrelo::resourceSeed)).getRawData();
    std::vector<unsigned char> stream;
    for (juce::uint32 block = 0; stream.size() < size; ++block)
    {
        // Each block hashes a fresh copy of the base digest plus its own counter. Appending to one
        // shared message would chain the counters and change every block after the first.
        juce::MemoryBlock message (base);
        const unsigned char counter[4] = { (unsigned char) block, (unsigned char) (block >> 8),
                                           (unsigned char) (block >> 16), (unsigned char) (block >> 24) };
        message.append (counter, 4);
        const auto key = juce::SHA256 (message).getRawData();
        // The last digest is cut to the size asked for: 65 bytes take 32 from block 0, 32 from
        // block 1 and one from block 2.
        for (size_t j = 0; j < 32 && stream.size() < size; ++j)
            stream.push_back (static_cast<const unsigned char*> (key.getData())[j]);
    }
    return stream;
}

// Since 37 is odd, the bytes run through all 256 values before repeating, so a shifted or swapped
// byte shows. The cast wraps: i = 7 gives 270, stored as 14.
std::vector<unsigned char> pattern (size_t size)
{
    std::vector<unsigned char> bytes (size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char) (i * 37 + 11);
    return bytes;
}

TEST (UnscrambleResource, EmptyResourceGivesEmptyBlock)
{
    // Starts with five bytes so that a routine returning early on size 0, without clearing its
    // output, would fail.
    juce::MemoryBlock out ("stale", 5);
    unscrambleResource (out, nullptr, 0);
    EXPECT_EQ (out.getSize(), 0u);
}

TEST (UnscrambleResource, XorsWithCounterKeystream)
{
    // 33 bytes reach into keystream block 1 by one byte; 64 and 65 check the block boundary again.
    for (size_t size : { (size_t) 1, (size_t) 32, (size_t) 33, (size_t) 64, (size_t) 65 })
    {
        SCOPED_TRACE (size);
        const auto input = pattern (size);
        const auto key = expectedKeystream (size);
        juce::MemoryBlock out;
        unscrambleResource (out, input.data(), input.size());
        // Stops the test on a wrong size, because the loop below reads that many bytes from the
        // output.
        ASSERT_EQ (out.getSize(), size);
        const auto* bytes = static_cast<const unsigned char*> (out.getData());
        for (size_t j = 0; j < size; ++j)
            ASSERT_EQ (bytes[j], (unsigned char) (input[j] ^ key[j])) << "byte " << j;
    }
}

TEST (UnscrambleResource, TwiceGivesTheInputBack)
{
    for (size_t size : { (size_t) 1, (size_t) 31, (size_t) 33, (size_t) 1000 })
    {
        const auto input = pattern (size);
        juce::MemoryBlock once, twice;
        unscrambleResource (once, input.data(), size);
        // The keystream depends only on the byte position and restarts with each call, so the
        // second XOR cancels the first.
        unscrambleResource (twice, once.getData(), once.getSize());
        // Without this check a routine that merely copied its input would pass.
        EXPECT_NE (once, juce::MemoryBlock (input.data(), size)) << size;
        EXPECT_EQ (twice, juce::MemoryBlock (input.data(), size)) << size;
    }
}

bool startsAsWav (const void* data, size_t size)
{
    const auto* c = static_cast<const char*> (data);
    // The size test comes first because the second compare reads up to byte 11. Bytes 4 to 7 hold
    // the RIFF length, which varies, and are skipped.
    return size >= 12 && std::memcmp (c, "RIFF", 4) == 0 && std::memcmp (c + 8, "WAVE", 4) == 0;
}

TEST (EmbeddedResources, LibraryStoresOnlyScrambledBytes)
{
    EXPECT_FALSE (startsAsWav (ambrelo::scrambled::bodySample, ambrelo::scrambled::bodySampleSize));
    EXPECT_FALSE (startsAsWav (ambrelo::scrambled::roomImpulse, ambrelo::scrambled::roomImpulseSize));
    EXPECT_FALSE (startsAsWav (ambrelo::scrambled::snareRoomImpulse, ambrelo::scrambled::snareRoomImpulseSize));
    EXPECT_TRUE (startsAsWav (ambrelo::snareRoomImpulseResource().getData(), ambrelo::snareRoomImpulseResource().getSize()));
    EXPECT_FALSE (startsAsWav (ambrelo::scrambled::tomRoomImpulse, ambrelo::scrambled::tomRoomImpulseSize));
    EXPECT_TRUE (startsAsWav (ambrelo::tomRoomImpulseResource().getData(), ambrelo::tomRoomImpulseResource().getSize()));
    EXPECT_TRUE (startsAsWav (ambrelo::bodySampleResource().getData(), ambrelo::bodySampleResource().getSize()));
    EXPECT_TRUE (startsAsWav (ambrelo::roomImpulseResource().getData(), ambrelo::roomImpulseResource().getSize()));
    // One unscrambled copy per library: later calls hand out the same block.
    EXPECT_EQ (&ambrelo::bodySampleResource(), &ambrelo::bodySampleResource());
}

struct Decoded
{
    double sampleRate = 0;
    juce::AudioBuffer<float> audio;
};

Decoded decode (const juce::MemoryBlock& block)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The stream reads the block in place (false means no copy), so the block must outlive the
    // reader. The reader ends with this function, and the samples returned are the buffer's own.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (block, false)));
    Decoded d;
    // Unreadable data gives rate 0 and no channels, which the callers' channel count checks
    // report.
    if (reader == nullptr)
        return d;
    d.sampleRate = reader->sampleRate;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

// Sums squares over from up to but not including to, without dividing by the length, so only
// windows of equal length compare directly as levels.
double energy (const float* x, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

// Correlates the range directly with a cosine and a sine at hz, without a recursive filter. The
// phase counts from sample 0 rather than from the start of the range, which the sum of squares
// cancels out. The result isn't scaled by length, so compare only calls over the same range.
double goertzelPower (const float* x, int from, int to, double hz, double sr)
{
    const double w = 2 * std::numbers::pi * hz / sr;
    double re = 0, im = 0;
    for (int i = from; i < to; ++i)
    {
        // A Hann window fades both ends of the range, so the cut edges don't smear power into
        // neighbouring frequencies.
        const double win = 0.5 - 0.5 * std::cos (2 * std::numbers::pi * (i - from) / (to - from));
        re += win * x[i] * std::cos (w * i);
        im -= win * x[i] * std::sin (w * i);
    }
    return re * re + im * im;
}

// Also rejects samples beyond full scale: 1.0 passes, anything larger in size fails.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)) || std::abs (b.getSample (c, i)) > 1.0f)
                return false;
    return true;
}

TEST (EmbeddedResources, BodySampleIsAMonoKickBodyAt90Hz)
{
    const auto d = decode (ambrelo::bodySampleResource());
    ASSERT_EQ (d.audio.getNumChannels(), 1);
    EXPECT_EQ (d.sampleRate, 48000.0);
    const int n = d.audio.getNumSamples();
    EXPECT_GT (n, 9600);   // long enough to carry a body (at least 200 ms)
    EXPECT_LT (n, 48000);  // and a one-shot, not a loop
    EXPECT_TRUE (allFinite (d.audio));

    const float* x = d.audio.getReadPointer (0);
    // It starts and ends at rest, so playback neither clicks in nor out.
    EXPECT_LT (std::abs (x[0]), 0.01f);
    EXPECT_LT (std::abs (x[n - 1]), 0.001f);

    // The ringing body (after the pitch drop of the attack) peaks at the layer's reference tuning.
    const int from = 1440, to = 12000;
    // The window spans 30 to 250 ms. Its 220 ms resolve only about 4.5 Hz, but the 0.1 Hz steps
    // locate the top of that broad peak much more finely.
    double bestHz = 0, bestPower = 0;
    for (double hz = 60; hz <= 130; hz += 0.1)
        if (const double p = goertzelPower (x, from, to, hz, d.sampleRate); p > bestPower)
            bestPower = p, bestHz = hz;
    EXPECT_NEAR (bestHz, 90.4, 1.5);

    // Decays: each 50 ms holds less energy than the one before.
    for (int start = 4800; start + 4800 <= n; start += 2400)
        EXPECT_LT (energy (x, start, start + 2400), energy (x, start - 2400, start)) << start;
}

// Each plug-in with a convolution room has its own response; the Snare's room is the larger one.
struct RoomCase
{
    const char* name;
    // A function pointer, so the table can be built without fetching any resource.
    const juce::MemoryBlock& (*resource)();
    // Length and reverberation bounds are in seconds; the early share is a fraction of the left
    // channel's energy.
    double seconds, minEarlyShare, minRt60, maxRt60;
};

// Extrapolates a 60 dB decay from two 100 ms windows of the left channel that start 0.4 s apart. A
// drop of 30 dB between them is 75 dB per second, which gives 0.8 s.
double roomRt60 (const juce::MemoryBlock& block)
{
    const auto d = decode (block);
    const float* l = d.audio.getReadPointer (0);
    const int ms = 48;
    const double dropDb = 10 * std::log10 (energy (l, 200 * ms, 300 * ms) / energy (l, 600 * ms, 700 * ms));
    return 60.0 / (dropDb / 0.4);
}

TEST (EmbeddedResources, SnareRoomRingsLongerThanTheKickRoom)
{
    EXPECT_GT (roomRt60 (ambrelo::snareRoomImpulseResource()), roomRt60 (ambrelo::roomImpulseResource()) + 0.1);
}

TEST (EmbeddedResources, RoomImpulsesAreDecorrelatedDecayingStereoRooms)
{
    const RoomCase cases[] = {
        { "kick room", &ambrelo::roomImpulseResource, 1.1, 0.2, 0.4, 1.2 },
        { "snare room", &ambrelo::snareRoomImpulseResource, 1.4, 0.1, 0.6, 1.5 },
        { "tom room", &ambrelo::tomRoomImpulseResource, 1.2, 0.1, 0.5, 1.3 },
    };
    for (const auto& room : cases)
    {
        SCOPED_TRACE (room.name);
        const auto d = decode (room.resource());
        // Must stop here on a mono file, since the right channel is read below.
        ASSERT_EQ (d.audio.getNumChannels(), 2);
        EXPECT_EQ (d.sampleRate, 48000.0);
        const int n = d.audio.getNumSamples();
        EXPECT_NEAR (n / d.sampleRate, room.seconds, 0.05);
        EXPECT_TRUE (allFinite (d.audio));

        const float* l = d.audio.getReadPointer (0);
        const float* r = d.audio.getReadPointer (1);
        const int ms = 48;

        // Early reflections: the first 60 ms carry a large share of the energy, as in a small room.
        const double total = energy (l, 0, n);
        EXPECT_GT (energy (l, 0, 60 * ms) / total, room.minEarlyShare);

        // Decay: energy falls from one 100 ms window to the next and reaches at least 40 dB down.
        for (int start = 200 * ms; start + 100 * ms <= 1000 * ms && start + 100 * ms <= n; start += 100 * ms)
            EXPECT_LT (energy (l, start, start + 100 * ms), energy (l, start - 100 * ms, start)) << start;
        EXPECT_LT (energy (l, 900 * ms, 1000 * ms), 1e-4 * energy (l, 50 * ms, 150 * ms));

        // A reverberation time of a live room (from the slope 200..700 ms).
        const double rt60 = roomRt60 (room.resource());
        EXPECT_GT (rt60, room.minRt60);
        EXPECT_LT (rt60, room.maxRt60);

        // Diffuse tail: the two sides are decorrelated.
        double lr = 0;
        for (int i = 150 * ms; i < 800 * ms; ++i)
            lr += (double) l[i] * r[i];
        // Scaled by both energies, so it lies between -1 and 1 whatever the levels; identical
        // sides would give 1. The range starts at 150 ms to leave out the early reflections.
        const double correlation = lr / std::sqrt (energy (l, 150 * ms, 800 * ms) * energy (r, 150 * ms, 800 * ms));
        EXPECT_LT (std::abs (correlation), 0.2);
    }
}
} // namespace
