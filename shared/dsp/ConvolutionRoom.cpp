#include "dsp/ConvolutionRoom.h"

#include "dsp/IirPairRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numeric>

namespace ambrelo
{
namespace
{
struct Decoded
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** The WAV file's samples: plain, its first two channels (read as a streamed load reads them);
    otherwise every channel, the first fadeMs faded in by a raised cosine. No channels when it
    cannot be decoded. */
Decoded decode (const juce::MemoryBlock& impulse, bool plain, float fadeMs)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (impulse, false), true));
    // A minute at most: a damaged header must not make us allocate without bound.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) (60.0 * reader->sampleRate))
        return {};

    Decoded d;
    d.sampleRate = reader->sampleRate;
    if (plain)
    {
        d.buffer.setSize (juce::jlimit (1, 2, (int) reader->numChannels), (int) reader->lengthInSamples);
        if (! reader->read (d.buffer.getArrayOfWritePointers(), d.buffer.getNumChannels(), 0, d.buffer.getNumSamples()))
            return {};
        return d;
    }
    d.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&d.buffer, 0, d.buffer.getNumSamples(), 0, true, true))
        return {};
    const int n = std::min (juce::roundToInt (fadeMs * 0.001 * reader->sampleRate), d.buffer.getNumSamples());
    for (int c = 0; c < d.buffer.getNumChannels(); ++c)
    {
        float* x = d.buffer.getWritePointer (c);
        for (int j = 0; j < n; ++j)
            x[j] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) j / (float) n);
    }
    return d;
}

/** The first two channels, without the samples below -80 dB before the first and after the last
    loud one of any channel; one silent sample when none is loud. */
juce::AudioBuffer<float> trimmed (const juce::AudioBuffer<float>& in)
{
    const int channels = std::min (in.getNumChannels(), 2);
    const int n = in.getNumSamples();
    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    int begin = n, end = n; // samples below the threshold at the start and at the end
    for (int c = 0; c < channels; ++c)
    {
        const float* x = in.getReadPointer (c);
        int b = 0;
        while (b < n && ! (std::abs (x[b]) >= threshold))
            ++b;
        int e = 0;
        while (e < n && ! (std::abs (x[n - 1 - e]) >= threshold))
            ++e;
        begin = std::min (begin, b);
        end = std::min (end, e);
    }
    if (begin == n)
    {
        juce::AudioBuffer<float> silence (channels, 1);
        silence.clear();
        return silence;
    }
    juce::AudioBuffer<float> out (channels, std::max (1, n - (begin + end)));
    for (int c = 0; c < channels; ++c)
        out.copyFrom (c, 0, in.getReadPointer (c, begin), out.getNumSamples());
    return out;
}

/** The response at the session's rate, through the same interpolating source a streamed file
    would be resampled with. */
juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    if (juce::approximatelyEqual (fromRate, toRate))
        return in;
    const double ratio = fromRate / toRate;
    juce::AudioBuffer<float> original = in;
    juce::MemoryAudioSource memory (original, false);
    juce::ResamplingAudioSource resampler (&memory, false, in.getNumChannels());
    const int length = juce::roundToInt (std::max (1.0, in.getNumSamples() / ratio));
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, fromRate);
    juce::AudioBuffer<float> out (in.getNumChannels(), length);
    resampler.getNextAudioBlock ({ &out, 0, out.getNumSamples() });
    return out;
}

/** Scaled so that the louder channel's energy (summed in single precision, sample after sample)
    is 1/64; left alone when nearly silent. */
void normalise (juce::AudioBuffer<float>& h)
{
    float most = 0.0f;
    for (int c = 0; c < h.getNumChannels(); ++c)
    {
        const float* x = h.getReadPointer (c);
        most = std::max (most, std::accumulate (x, x + h.getNumSamples(), 0.0f, [] (float sum, float v) { return sum + v * v; }));
    }
    const float gain = most < 1.0e-8f ? 1.0f : 0.125f / std::sqrt (most);
    for (int c = 0; c < h.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (h.getWritePointer (c), gain, h.getNumSamples());
}
} // namespace

bool ConvolutionRoom::loadFadedImpulse (juce::dsp::Convolution& target, const juce::MemoryBlock& impulse, float fadeMs)
{
    auto d = decode (impulse, false, fadeMs);
    if (d.buffer.getNumChannels() == 0)
        return false;
    target.loadImpulseResponse (std::move (d.buffer), d.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    return true;
}

juce::AudioBuffer<float> ConvolutionRoom::prepareResponse (const juce::MemoryBlock& impulse, float fadeMs, double sampleRate)
{
    const auto d = decode (impulse, fadeMs <= 0.0f, fadeMs);
    if (d.buffer.getNumChannels() == 0)
        return {};
    auto h = resampled (trimmed (d.buffer), d.sampleRate, sampleRate);
    normalise (h);
    return h;
}

bool ConvolutionRoom::prepare (double sr, int maxBlock, double highPassHz, const juce::MemoryBlock& impulse,
                               const Options& options)
{
    const float f = (float) std::min (0.45 * sr, highPassHz);
    inputFilter[0].setHighPass (sr, f, 0.5412f);
    inputFilter[1].setHighPass (sr, f, 1.3066f);
    for (auto& p : inputFilter)
        p.reset();
    wetLimited = options.wetTopHz > 0.0;
    if (wetLimited)
    {
        const float top = (float) std::min (0.45 * sr, options.wetTopHz);
        wetLowPass[0].setLowPass (sr, top, 0.5412f);
        wetLowPass[1].setLowPass (sr, top, 1.3066f);
    }
    for (auto& p : wetLowPass)
        p.reset();
    send.setSize (2, maxBlock);
    wet.setSize (2, maxBlock);

    const auto h = prepareResponse (impulse, options.fadeInMs, sr);
    loaded = h.getNumChannels() > 0;
    convolution.prepare (loaded ? h.getArrayOfReadPointers() : nullptr, h.getNumChannels(), h.getNumSamples());
    return loaded;
}

void ConvolutionRoom::reset() noexcept
{
    convolution.reset();
    for (auto& p : inputFilter)
        p.reset();
    for (auto& p : wetLowPass)
        p.reset();
}

void ConvolutionRoom::feed (const float* const* x, int ch, int n) noexcept
{
    // The filter pairs run over the chunk with both channels in lockstep: the same arithmetic per
    // sample as one pair call after the other.
    const int lanes = ch > 1 ? 2 : 1;
    float* s[2] = { send.getWritePointer (0), send.getWritePointer (1) };
    float* w[2] = { wet.getWritePointer (0), wet.getWritePointer (1) };
    if (wetLimited)
    {
        // The low-pass follows the high-pass in one run, the send tapped between them.
        IirPair* const chain[] = { &inputFilter[0], &inputFilter[1], &wetLowPass[0], &wetLowPass[1] };
        runPairsTapped<1> (chain, x, w, lanes, n, s);
    }
    else
    {
        IirPair* const highPass[] = { &inputFilter[0], &inputFilter[1] };
        runPairs (highPass, x, s, lanes, n);
        for (int c = 0; c < lanes; ++c)
            juce::FloatVectorOperations::copy (w[c], s[c], n);
    }
    if (! loaded)
    {
        wet.clear (0, n);
        return;
    }
    if (ch == 1)
        wet.copyFrom (1, 0, wet, 0, 0, n);

    // Only the chunk's own samples: the buffers are sized for the longest chunk.
    convolution.process (w, w, n);
}

void ConvolutionRoom::snapToZero() noexcept
{
    for (auto& p : inputFilter)
        p.snapToZero();
    for (auto& p : wetLowPass)
        p.snapToZero();
}
} // namespace ambrelo
