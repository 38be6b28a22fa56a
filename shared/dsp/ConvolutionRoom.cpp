#include "dsp/ConvolutionRoom.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

bool ConvolutionRoom::prepare (double sr, int maxBlock, double highPassHz, const juce::MemoryBlock& impulse)
{
    const float f = (float) std::min (0.45 * sr, highPassHz);
    inputFilter[0].setHighPass (sr, f, 0.5412f);
    inputFilter[1].setHighPass (sr, f, 1.3066f);
    for (auto& p : inputFilter)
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
    convolution.loadImpulseResponse (impulse.getData(), impulse.getSize(), juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, 0, juce::dsp::Convolution::Normalise::yes);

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
}

void ConvolutionRoom::feed (const float* const* x, int ch, int n) noexcept
{
    for (int c = 0; c < ch; ++c)
    {
        float* s = send.getWritePointer (c);
        float* w = wet.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            s[i] = w[i] = inputFilter[1].processSample (c, inputFilter[0].processSample (c, x[c][i]));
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
}
} // namespace ambrelo
