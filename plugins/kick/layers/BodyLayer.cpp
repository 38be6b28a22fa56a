/*
 * One decoded mono sample is replayed through a single read position. For each input sample, next
 * feeds a band-passed peak to the detector, restarts the position on a hit and returns an
 * interpolated value, which process adds to the channels alike. prepare puts the speed back to the
 * sample's own pitch, so update has to follow it for "tune" to apply.
 */
#include "layers/BodyLayer.h"

#include "layers/KeyPeak.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ambrelo
{
namespace
{
std::vector<float> decodeFirstChannel (const void* data, std::size_t size)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The stream reads the caller's bytes in place, so they need to stay valid only until this
    // function returns.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
    // A length that does not fit an audio buffer comes from a damaged header: no sample.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > INT_MAX)
        return {};
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    reader->read (&buffer, 0, length, 0, true, false);
    const float* s = buffer.getReadPointer (0);
    std::vector<float> out (s, s + length);
    for (auto& v : out)
        v = sanitize (v);
    return out;
}
} // namespace

void BodyLayer::prepare (double sr, const void* data, std::size_t size)
{
    sampleRate = sr;
    // Sample frames per output sample at the sample's own pitch, for example 0.5 at 96 kHz.
    baseStep = sampleRateOfSample / sr;
    keyLanes.drop();
    key.reset();
    key.setBandPass (sr, 90.0f, 0.7f);
    detector.historyMode = false;
    detector.prepare (sr, 3.0f, 30.0f);
    if (sample.empty() && data != nullptr && size > 0)
        sample = decodeFirstChannel (data, size);
    step = baseStep;
    reset();
}

void BodyLayer::reset() noexcept
{
    detector.reset();
    keyLanes.drop();
    key.reset();
    playPos = -1.0;
    hitGain = 0.0f;
}

void BodyLayer::update (float tune, float thump) noexcept
{
    // A tune of 45.2 Hz gives a ratio of 0.5: an octave lower and twice as long.
    step = (double) std::clamp (tune / ownPitchHz, 0.4f, 2.5f) * baseStep;
    // Any thump above 0 starts at 0.45 * 1.7 = 0.765; 6 dB gives about 1.23 and 12 dB or more
    // gives 1.7.
    level = thump <= 0.0f ? 0.0f : (std::clamp (thump / 12.0f, 0.0f, 1.0f) * 0.55f + 0.45f) * 1.7f;
}

void BodyLayer::process (float* const* channels, int numChannels, int i) noexcept
{
    if (disabled)
        return;
    // The detector reads the channels before the body is added, so within this sample the layer
    // does not hear itself.
    const float add = next (channels, numChannels, i);
    for (int c = 0; c < layerChannels (numChannels); ++c)
        channels[c][i] = sanitize (channels[c][i] + add);
}

float BodyLayer::next (float* const* channels, int numChannels, int i) noexcept
{
    // Without a level or a sample the layer rests, detector included.
    if (level <= 0.0f || sample.empty())
        return 0.0f;

    const int n = layerChannels (numChannels);
    const float k = n == 0 ? 0.0f
                           : peakOfLanes (keyLanes.process (key, n, stereoPair (sanitize (channels[0][i]),
                                                                                 n == 2 ? sanitize (channels[1][i]) : 0.0f)));
    const float v = detector.process (k, -1.0f);
    if (v > 0.0f)
    {
        hitGain = std::clamp (detector.capturePeak, 0.0f, 1.5f) * v;
        // A hit during playback restarts the one voice; the earlier playback is cut off, not mixed
        // in.
        playPos = startOffset;
    }
    if (playPos < 0.0)
        return 0.0f;

    // Linear interpolation needs the sample after d as well.
    const double d = std::floor (playPos);
    if (d + 1.0 >= (double) sample.size())
    {
        playPos = -1.0;
        return 0.0f;
    }
    const auto idx = (std::size_t) d;
    // At position 144.25 this is three quarters of sample 144 and one quarter of sample 145.
    const float s = sample[idx] + (float) (playPos - d) * (sample[idx + 1] - sample[idx]);
    playPos += step;
    return s * hitGain * level;
}
} // namespace ambrelo
