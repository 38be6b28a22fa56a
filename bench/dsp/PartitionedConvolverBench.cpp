#include "dsp/ConvolutionRoom.h"
#include "dsp/CpuFeatures.h"
#include "dsp/EmbeddedResources.h"
#include "dsp/PartitionedConvolver.h"

#include "BenchSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
using namespace ambrelo::bench;

/** The Snare's room response at the given rate, as the room prepares it. */
ambrelo::PartitionedConvolver snareRoom (double sr)
{
    const auto h = ambrelo::ConvolutionRoom::prepareResponse (ambrelo::snareRoomImpulseResource(), 0.0f, sr);
    ambrelo::PartitionedConvolver convolver;
    convolver.prepare (h.getArrayOfReadPointers(), h.getNumChannels(), h.getNumSamples());
    return convolver;
}

// The Snare's room at 48 kHz in 512-sample blocks, in place as the room runs it; the argument is
// the rate in kHz (longer responses at higher rates), or the call size for the second benchmark.
void partitionedConvolver (benchmark::State& state)
{
    auto convolver = snareRoom (1000.0 * (double) state.range (0));
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        convolver.process (audio.channels, audio.channels, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
    state.SetLabel (std::to_string (convolver.getCurrentIRSize()) + " taps");
}
BENCHMARK (partitionedConvolver)->Arg (48)->Arg (96)->Arg (192);

// The same at 48 kHz with the kernels' SSE2 forms (argument 0) or their AVX forms where the
// processor runs them (1): what the wider vectors buy.
void partitionedConvolverForms (benchmark::State& state)
{
    ambrelo::cpu::allowWideVectors (state.range (0) != 0);
    auto convolver = snareRoom (sampleRate);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        convolver.process (audio.channels, audio.channels, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    ambrelo::cpu::allowWideVectors (true);
    reportPerStereoSample (state);
    state.SetLabel (state.range (0) != 0 && ambrelo::cpu::hasAvx() ? "AVX" : "SSE2");
}
BENCHMARK (partitionedConvolverForms)->Arg (0)->Arg (1);

// The same at 48 kHz in calls of a given size: the cost per sample stays the same.
void partitionedConvolverCalls (benchmark::State& state)
{
    auto convolver = snareRoom (sampleRate);
    const int call = (int) state.range (0);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int start = 0; start < blockSize; start += call)
        {
            float* x[2] = { audio.left.data() + start, audio.right.data() + start };
            convolver.process (x, x, std::min (call, blockSize - start));
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (partitionedConvolverCalls)->Arg (1)->Arg (7)->Arg (64);

// JUCE's convolution with the same response (its head of 4096 in partitions of the block), as the
// room ran before.
void juceConvolution (benchmark::State& state)
{
    juce::dsp::Convolution convolution { juce::dsp::Convolution::NonUniform { 4096 } };
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    auto h = ambrelo::ConvolutionRoom::prepareResponse (ambrelo::snareRoomImpulseResource(), 0.0f, sampleRate);
    convolution.loadImpulseResponse (std::move (h), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    StereoBlock audio;
    const auto start = juce::Time::getMillisecondCounter();
    while (convolution.getCurrentIRSize() < 1000 && juce::Time::getMillisecondCounter() - start < 3000)
    {
        juce::dsp::AudioBlock<float> block (audio.channels, 2, (size_t) blockSize);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        juce::Thread::sleep (1);
    }
    for (auto _ : state)
    {
        audio.refresh();
        juce::dsp::AudioBlock<float> block (audio.channels, 2, (size_t) blockSize);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (juceConvolution);
} // namespace
