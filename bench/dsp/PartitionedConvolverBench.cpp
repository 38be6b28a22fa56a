#include "dsp/ConvolutionRoom.h"
#include "dsp/CpuFeatures.h"
#include "dsp/EmbeddedResources.h"
#include "dsp/PartitionedConvolver.h"

#include "BenchSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <string>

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

// The same at 48 kHz with the kernels' SSE2 forms (argument 0), at most their AVX forms (1) or
// their AVX-512 forms (2), where the processor runs them: what the wider vectors buy.
void partitionedConvolverForms (benchmark::State& state)
{
    using ambrelo::cpu::Width;
    const Width widths[] = { Width::sse2, Width::avx, Width::avx512 };
    ambrelo::cpu::limitVectors (widths[state.range (0)]);
    auto convolver = snareRoom (sampleRate);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        convolver.process (audio.channels, audio.channels, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    const char* label = ambrelo::cpu::hasAvx512() ? "AVX-512" : ambrelo::cpu::hasAvx() ? "AVX" : "SSE2";
    ambrelo::cpu::allowWideVectors (true);
    reportPerStereoSample (state);
    state.SetLabel (label);
}
BENCHMARK (partitionedConvolverForms)->Arg (0)->Arg (1)->Arg (2);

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

/** The response a plug-in's room loads (0 Kick, 1 Snare, 2 Tom, with their fade-ins) at 48 kHz. */
ambrelo::PartitionedConvolver pluginRoom (int which)
{
    const juce::MemoryBlock* resources[] = { &ambrelo::roomImpulseResource(), &ambrelo::snareRoomImpulseResource(),
                                             &ambrelo::tomRoomImpulseResource() };
    const float fades[] = { 0.0f, 0.0f, 20.0f };
    const auto h = ambrelo::ConvolutionRoom::prepareResponse (*resources[which], fades[which], sampleRate);
    ambrelo::PartitionedConvolver convolver;
    convolver.prepare (h.getArrayOfReadPointers(), h.getNumChannels(), h.getNumSamples());
    return convolver;
}

std::string layoutLabel (const ambrelo::PartitionedConvolver& c)
{
    std::string label = std::to_string (c.getCurrentIRSize()) + " taps:";
    for (int s = 0; s < c.numStages(); ++s)
    {
        label += ' ';
        label += std::to_string (c.stagePartitions (s));
        label += 'x';
        label += std::to_string (c.stageBlock (s));
    }
    return label;
}

// Each plug-in's room (argument 0 Kick, 1 Snare, 2 Tom) in 128-sample calls, as the chains run it,
// with (second argument 1) or without (0) 2 MB of other state read between calls: in a plug-in
// the rest of the chain evicts the spectra from the caches between calls, so the products stream
// from memory there.
void partitionedConvolverRooms (benchmark::State& state)
{
    auto convolver = pluginRoom ((int) state.range (0));
    const bool evict = state.range (1) != 0;
    std::vector<float> other ((size_t) 1 << 19, 1.0f);
    StereoBlock audio;
    float sink = 0.0f;
    for (auto _ : state)
    {
        audio.refresh();
        double seconds = 0.0;
        for (int start = 0; start < blockSize; start += 128)
        {
            float* x[2] = { audio.left.data() + start, audio.right.data() + start };
            const auto t0 = std::chrono::steady_clock::now();
            convolver.process (x, x, 128);
            benchmark::ClobberMemory();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            if (evict)
            {
                for (size_t i = 0; i < other.size(); i += 16)
                    sink += other[i];
                benchmark::DoNotOptimize (sink);
            }
        }
        benchmark::DoNotOptimize (audio.left.data());
        state.SetIterationTime (seconds); // the convolver's calls only
    }
    reportPerStereoSample (state);
    state.SetLabel (layoutLabel (convolver));
}
BENCHMARK (partitionedConvolverRooms)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->UseManualTime();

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
