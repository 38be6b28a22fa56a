#include "BottomProcessor.h"

#include "frame/ChannelStrip.h"

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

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
    auto** channels = const_cast<float**> (x);
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < ch; ++c)
        {
            // Cleaned of the satellite's bleed, then aligned to the Snare.
            const float aligned = sync.delays[c].process (satellite.process (c, i, x[c][i]));
            // The dry side of Mix is taken after the polarity sign, so Mix blends two signals of
            // the same polarity instead of cancelling the drum.
            const float flipped = s.polarity * aligned;
            dryCopy.setSample (c, i, dryDelay[(size_t) c].process (flipped));
            x[c][i] = eq[cutB].processSample (c, eq[cutA].processSample (c, flipped));
        }

        if (s.eqOn)
        {
            if (s.ohOn)
            {
                for (int c = 0; c < ch; ++c)
                    x[c][i] = eq[oh9000].processSample (
                        c, eq[oh4700].processSample (c, eq[oh1850].processSample (c, eq[oh1100].processSample (c, x[c][i]))));
                harshCut.process (channels, ch, i);
            }
            for (int c = 0; c < ch; ++c)
            {
                float v = x[c][i];
                if (s.honkOn)
                    v = eq[honk].processSample (c, v);
                v = eq[step500].processSample (c, v);
                v = eq[step1k].processSample (c, v);
                v = eq[step2k].processSample (c, v);
                v = eq[step4k].processSample (c, v);
                if (s.airOn)
                    v = eq[airShelf].processSample (c, v);
                x[c][i] = v;
            }
            if (s.airOn)
                sizzle.process (x, ch, i);
        }

        if (s.dynOn)
            glue.process (channels, ch, i);
        if (s.gateOn)
            gate.processSample (channels, ch, i);
        if (s.tubeOn)
            tube.process (channels, ch, i); // bypassed by itself at an amount of 0
        if (s.transOn)
            transientShaper.processSample (channels, ch, i);
        if (s.eqOn)
            for (int c = 0; c < ch; ++c)
                x[c][i] = americaEq.processSample (c, x[c][i]);

        const float g = outputGain.getNextValue();
        for (int c = 0; c < ch; ++c)
            x[c][i] = g * x[c][i] * s.wet + (1.0f - s.wet) * dryCopy.getSample (c, i);

        if (s.limOn)
            limiter.processSample (channels, ch, i);
        else
            limiter.passThroughSample (channels, ch, i);
    }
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
