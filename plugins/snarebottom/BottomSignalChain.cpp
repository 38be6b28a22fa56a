#include "BottomProcessor.h"

#include "dsp/IirPairRun.h"
#include "frame/ChannelStrip.h"

#include <algorithm>
#include <array>

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;
using ambrelo::runPairs;
} // namespace

BottomProcessor::ChunkSettings BottomProcessor::readChunkSettings() const noexcept
{
    ChunkSettings s {};
    s.polarity = on (params.polarity) ? -1.0f : 1.0f;
    s.eqOn = on (params.eqOn);
    s.gateOn = on (params.gateOn);
    s.dynOn = on (params.dynOn);
    s.tubeOn = on (params.tubeOn);
    s.transOn = on (params.transOn);
    s.limOn = on (params.limOn);
    s.ohOn = on (params.ohOn);
    s.airOn = on (params.airOn);
    s.honkOn = on (params.honkOn);
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    return s;
}

void BottomProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
{
    const int n = chunk.getNumSamples();
    if (n <= 0 || chunk.getNumChannels() == 0)
        return;
    const bool wasClear = chunk.hasBeenCleared();
    const int ch = ambrelo::strip::prepareChannels (*this, chunk);

    updateParameters();
    const auto s = readChunkSettings();
    float* x[2] = { chunk.getWritePointer (0), chunk.getWritePointer (std::min (1, ch - 1)) };

    ambrelo::strip::applyInputGain (*this, x, ch, n, inputGain, wasClear);
    const std::int64_t pos = ambrelo::strip::chunkPosition (*this, offset, n);
    // The bottom microphone faces the other way: with "polarity" on the chain flips it after the
    // link, so a lock that finds it inverted against the Snare is the one that agrees.
    sync.flippedDownstream = s.polarity < 0.0f;
    sync.processBlock (on (params.syncOn), pos, n, x, ch);
    const bool satOn = on (params.satOn);
    satellite.read (bus, satOn, read (params.satSlot), read (params.satAmount), pos, n, sampleRate);

    runChain (x, ch, n, s);
    // The header's bar shows the gate: switched out, it reads no reduction instead of its last one.
    if (! s.gateOn)
        gate.grMeterDb.store (0.0f, std::memory_order_relaxed);

    satellite.monitor (chunk, satOn, (int) read (params.satListen), ch, n);
    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void BottomProcessor::runChain (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    // Stage by stage over the chunk: every stage keeps its own state and hears only its input, so
    // running each over the whole chunk before the next gives the same samples as running them
    // all sample by sample, while the filters of both channels go through SSE lanes together.
    auto** channels = const_cast<float**> (x);
    const int chans = std::min (ch, 2);
    for (int c = 0; c < chans; ++c)
    {
        float* const xc = x[c];
        float* const dry = dryCopy.getWritePointer (c);
        // Cleaned of the satellite's bleed, then aligned to the Snare.
        satellite.processRun (c, 0, xc, n);
        sync.delays[c].processRun (xc, xc, n);
        for (int i = 0; i < n; ++i)
        {
            // The dry side of Mix is taken after the polarity sign, so Mix blends two signals of
            // the same polarity instead of cancelling the drum.
            const float flipped = s.polarity * xc[i];
            dry[i] = flipped;
            xc[i] = flipped;
        }
    }

    if (s.eqOn && s.ohOn)
    {
        runPairs ({ &eq[cutA], &eq[cutB], &eq[oh1100], &eq[oh1850], &eq[oh4700], &eq[oh9000] }, x, ch, n);
        harshCut.processRun (channels, ch, n);
    }
    else
    {
        runPairs ({ &eq[cutA], &eq[cutB] }, x, ch, n);
    }

    if (s.eqOn)
    {
        if (s.honkOn && s.airOn)
            runPairs ({ &eq[honk], &eq[step500], &eq[step1k], &eq[step2k], &eq[step4k], &eq[airShelf] }, x, ch, n);
        else if (s.honkOn)
            runPairs ({ &eq[honk], &eq[step500], &eq[step1k], &eq[step2k], &eq[step4k] }, x, ch, n);
        else if (s.airOn)
            runPairs ({ &eq[step500], &eq[step1k], &eq[step2k], &eq[step4k], &eq[airShelf] }, x, ch, n);
        else
            runPairs ({ &eq[step500], &eq[step1k], &eq[step2k], &eq[step4k] }, x, ch, n);
        if (s.airOn)
            sizzle.processRun (x, ch, n);
    }

    if (s.dynOn)
        glue.processRun (channels, ch, n);
    if (s.gateOn)
        gate.process (channels, ch, n);
    if (s.tubeOn && tube.amount > 0.0f) // bypassed by itself at an amount of 0
        tube.processRun (channels, ch, n);
    if (s.transOn)
        transientShaper.process (channels, ch, 0, n);
    if (s.eqOn)
        runPairs ({ &americaEq.band[0], &americaEq.band[1], &americaEq.band[2] }, x, ch, n);

    const float wet = s.wet, dryShare = 1.0f - s.wet;
    if (! outputGain.isSmoothing())
    {
        // A settled level is the same gain on every sample (getNextValue returns its target).
        const float g = outputGain.getTargetValue();
        for (int c = 0; c < chans; ++c)
        {
            float* const xc = x[c];
            const float* const dry = dryCopy.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                xc[i] = g * xc[i] * wet + dryShare * dry[i];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGain.getNextValue();
            for (int c = 0; c < chans; ++c)
                x[c][i] = g * x[c][i] * wet + dryShare * dryCopy.getSample (c, i);
        }
    }

    if (s.limOn)
        limiter.processRun (channels, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (channels, ch, i);
}

void BottomProcessor::flushDenormals() noexcept
{
    for (auto& p : eq)
        p.snapToZero();
    harshCut.band.snapToZero();
    americaEq.snapToZero();
    glue.weightA.snapToZero();
    glue.weightB.snapToZero();
    sizzle.snapToZero();
    tube.snapToZero();
}
