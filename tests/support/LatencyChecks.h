#pragma once

#include "support/ParameterSetup.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <span>
#include <string>
#include <utility>

namespace ambrelo::test
{
/** A rate and block size and the latency a plug-in reports at them. */
struct LatencyCase
{
    double sr;
    int block;
    int latency;
};

/** Every case's latency (cases of LatencyCase or of a table with more fields of its own), as the
    processor's own latencyFor computes it and as a new instance prepared at it reports it;
    afterPrepare (instance, case) checks more of that instance. */
template <typename Processor, typename Cases, typename AfterPrepare>
void expectLatencies (const Cases& cases, AfterPrepare afterPrepare)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sr) + " Hz / " + std::to_string (c.block));
        EXPECT_EQ (Processor::latencyFor (c.sr, c.block), c.latency);
        Processor p;
        p.prepareToPlay (c.sr, c.block);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
        afterPrepare (p, c);
    }
}

template <typename Processor>
void expectLatencies (std::span<const LatencyCase> cases)
{
    expectLatencies<Processor> (cases, [] (Processor&, const LatencyCase&) {});
}

/** Switching each module on in turn (and then every one off again) leaves the latency at
    48 kHz / 512 where it is. */
template <typename Processor, size_t On, size_t Off>
void expectNoSwitchMovesTheLatency (Processor& p, const std::pair<const char*, float> (&on)[On],
                                    const std::pair<const char*, float> (&off)[Off], int latency)
{
    for (const auto& [id, v] : on)
    {
        setPlain (p, id, v);
        p.prepareToPlay (48000, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << id;
    }
    setPlain (p, off);
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (p.getLatencySamples(), latency);
}

/** Where each channel's output first is not silent, and its value there. */
struct FirstSound
{
    int at[2] = { -1, -1 };
    float value[2] {};
};

/** Plays an impulse (1 on the left, -0.5 on the right) through a prepared processor, block by
    block, until two blocks past its latency. */
inline FirstSound firstSoundOfAnImpulse (juce::AudioProcessor& p, int channels, int blockSize)
{
    FirstSound first;
    const int latency = p.getLatencySamples();
    juce::MidiBuffer midi;
    for (int pos = 0; pos < latency + 2 * blockSize; pos += blockSize)
    {
        juce::AudioBuffer<float> block (channels, blockSize);
        block.clear();
        if (pos == 0)
        {
            block.setSample (0, 0, 1.0f);
            if (channels > 1)
                block.setSample (1, 0, -0.5f);
        }
        p.processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (first.at[ch] < 0 && block.getSample (ch, i) != 0.0f)
                    first.at[ch] = pos + i, first.value[ch] = block.getSample (ch, i);
    }
    return first;
}
} // namespace ambrelo::test
