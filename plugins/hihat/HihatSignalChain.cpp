#include "HihatProcessor.h"

#include "bus/Vayla.h"
#include "frame/ChannelStrip.h"

#include <algorithm>
#include <cmath>

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

/** Snare stream record on the bus. */
constexpr int snareRecord = 0;
} // namespace

HihatProcessor::ChunkSettings HihatProcessor::readChunkSettings() const noexcept
{
    ChunkSettings s {};
    s.eqOn = on (params.eqOn);
    s.gritOn = on (params.gritOn);
    s.duckOn = on (params.duckOn);
    s.transOn = on (params.transOn);
    s.satOn = on (params.satOn);
    s.limOn = on (params.limOn);
    s.shineOn = on (params.shineOn);
    s.tameOn = on (params.tameOn);
    s.ameOn = on (params.ameOn);
    // The Cut knob at its lowest takes the high-pass out of the path.
    s.cutOff = read (params.cut) < 20.5f;
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    return s;
}

void HihatProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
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
    sync.processBlock (on (params.syncOn), pos, n, x, ch);
    // The trimmed input, before any processing, is what the drum microphones cancel.
    satellite.processChunk (s.satOn, pos, chunk, ch);
    readSnareStream (s.duckOn, pos, n);

    processSamples (x, ch, n, s);

    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void HihatProcessor::readSnareStream (bool duckOn, std::int64_t pos, int n) noexcept
{
    // The Snare's hits duckLead samples ahead of the point of the hi-hat signal they duck, which
    // lies lookback + maxLagSamples behind the input.
    using ambrelo::strip::offsetPosition;
    bool ok = false;
    if (duckOn && bus != nullptr)
        ok = bus->streams[snareRecord].read (offsetPosition (pos, duckLead - lookback - maxLagSamples),
                                             snareStream.data(), n, snareCursor, sampleRate);
    if (! ok)
        std::fill_n (snareStream.begin(), n, 0.0f);
    snareStreamOk.store (ok, std::memory_order_relaxed);
}

void HihatProcessor::processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    const int tamerChannels = std::max (1, std::min (ch, 2));

    // The delays hear nothing the rest of the chain does, so they run over the chunk first.
    for (int c = 0; c < ch; ++c)
    {
        lookbackDelay[(size_t) c].processRun (x[c], x[c], n);
        sync.delays[c].processRun (x[c], x[c], n);
        dryDelay[(size_t) c].processRun (x[c], dryCopy.getWritePointer (c), n);
    }

    for (int i = 0; i < n; ++i)
    {
        // The envelopes follow the key whatever the switches, so switching on starts settled.
        const float duckGain = snareDuck.process (std::abs (snareStream[(size_t) i]));

        if (s.eqOn)
        {
            for (int c = 0; c < ch; ++c)
            {
                // The Cut's filters keep running while out of the path, so turning it up again
                // does not click.
                const float hp = eq[cutB].processSample (c, eq[cutA].processSample (c, x[c][i]));
                float y = s.cutOff ? x[c][i] : hp;
                y = eq[arizonaB].processSample (c, eq[arizonaA].processSample (c, y));
                if (s.shineOn)
                    y = eq[airShelf].processSample (c, eq[risePeak].processSample (c, y));
                x[c][i] = y;
            }
            if (s.tameOn)
            {
                harsh.process (channels, ch, i);
                sizzle.process (channels, ch, i);
                wash.process (channels, ch, i);
            }
        }

        if (s.gritOn)
            grit.process (channels, ch, i);

        if (s.duckOn)
            for (int c = 0; c < ch; ++c)
                x[c][i] *= duckGain;

        glue.process (channels, ch, i); // at amount 0 it leaves the signal untouched
        if (s.transOn)
            transient.processSample (channels, ch, i);
        if (s.eqOn && s.ameOn)
            for (int c = 0; c < ch; ++c)
                x[c][i] = america.processSample (c, x[c][i]);

        nevada.processSample (x, tamerChannels, i);

        const float g = outputGain.getNextValue();
        for (int c = 0; c < ch; ++c)
            x[c][i] = (1.0f - s.wet) * dryCopy.getSample (c, i) + g * x[c][i] * s.wet;

        if (s.limOn)
            limiter.processSample (channels, ch, i);
        else
            limiter.passThroughSample (channels, ch, i);
    }
}

void HihatProcessor::flushDenormals() noexcept
{
    for (auto& p : eq)
        p.snapToZero();
    america.snapToZero();
    harsh.band.snapToZero();
    sizzle.band.snapToZero();
    wash.band.snapToZero();
    glue.weightA.snapToZero();
    glue.weightB.snapToZero();
    grit.snapToZero();
}
