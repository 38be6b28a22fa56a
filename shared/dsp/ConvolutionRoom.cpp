#include "dsp/ConvolutionRoom.h"

#include "dsp/IirPairRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace ambrelo
{
namespace
{
bool decodes (const juce::MemoryBlock& impulse)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (impulse, false), true));
    return reader != nullptr && reader->lengthInSamples > 0;
}
} // namespace

bool ConvolutionRoom::loadFadedImpulse (juce::dsp::Convolution& target, const juce::MemoryBlock& impulse, float fadeMs)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (impulse, false), true));
    // A minute at most: a damaged header must not make us allocate without bound.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples > (juce::int64) (60.0 * reader->sampleRate))
        return false;

    juce::AudioBuffer<float> ir ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&ir, 0, ir.getNumSamples(), 0, true, true))
        return false;
    const int n = std::min (juce::roundToInt (fadeMs * 0.001 * reader->sampleRate), ir.getNumSamples());
    for (int c = 0; c < ir.getNumChannels(); ++c)
    {
        float* x = ir.getWritePointer (c);
        for (int j = 0; j < n; ++j)
            x[j] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) j / (float) n);
    }
    target.loadImpulseResponse (std::move (ir), reader->sampleRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    return true;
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

    // The convolution's partitions are its prepared block: a tiny host block would make the
    // response tens of thousands of partitions (far from real time at one sample per block), so
    // it is prepared for 256 samples at least; it takes any shorter chunk without latency.
    const int convolutionBlock = std::max (maxBlock, 256);
    convolution.prepare ({ sr, (juce::uint32) convolutionBlock, 2 });
    loaded = false;
    if (! decodes (impulse))
    {
        convolution.reset();
        return false;
    }
    if (options.fadeInMs > 0.0f)
    {
        if (! loadFadedImpulse (convolution, impulse, options.fadeInMs))
        {
            convolution.reset();
            return false;
        }
    }
    else
    {
        convolution.loadImpulseResponse (impulse.getData(), impulse.getSize(), juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::yes, 0, juce::dsp::Convolution::Normalise::yes);
    }

    // The response is loaded in the background and swapped in by process(): run silence through
    // until it is in (3 s at most), then a little more so no fade of the swap is left.
    juce::AudioBuffer<float> scratch (2, convolutionBlock);
    const auto runSilence = [&]
    {
        scratch.clear();
        juce::dsp::AudioBlock<float> block (scratch);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    const auto start = juce::Time::getMillisecondCounter();
    while (convolution.getCurrentIRSize() < 1000 && juce::Time::getMillisecondCounter() - start < 3000)
    {
        runSilence();
        juce::Thread::sleep (1);
    }
    for (int done = 0; done < (int) (0.2 * sr); done += convolutionBlock)
        runSilence();
    convolution.reset();
    loaded = convolution.getCurrentIRSize() > 0;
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
    IirPair* const highPass[] = { &inputFilter[0], &inputFilter[1] };
    runPairs (highPass, x, s, lanes, n);
    if (wetLimited)
    {
        IirPair* const lowPass[] = { &wetLowPass[0], &wetLowPass[1] };
        runPairs (lowPass, s, w, lanes, n);
    }
    else
    {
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
    float* channels[2] = { wet.getWritePointer (0), wet.getWritePointer (1) };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void ConvolutionRoom::snapToZero() noexcept
{
    for (auto& p : inputFilter)
        p.snapToZero();
    for (auto& p : wetLowPass)
        p.snapToZero();
}
} // namespace ambrelo
