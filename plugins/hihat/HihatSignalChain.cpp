#include "HihatProcessor.h"

#include "bus/Vayla.h"
#include "dsp/IirPairRun.h"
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

    // Every stage hears only the one before it at the same sample, so each runs over the whole
    // chunk in turn through its run form: the same arithmetic per sample as one sample through
    // all of them.
    // The envelopes follow the key whatever the switches, so switching on starts settled.
    float* duckGain = snareStream.data();
    snareDuck.processRun (duckGain, n);

    if (s.eqOn)
    {
        // The Cut's filters keep running while out of the path, so turning it up again does not
        // click.
        float* cutOut[2] = { cutScratch.getWritePointer (0), cutScratch.getWritePointer (1) };
        if (s.cutOff)
            ambrelo::runPairs ({ &eq[cutA], &eq[cutB] }, x, cutOut, ch, n);
        else
            ambrelo::runPairs ({ &eq[cutA], &eq[cutB] }, x, ch, n);
        ambrelo::runPairs ({ &eq[arizonaA], &eq[arizonaB] }, x, ch, n);
        if (s.shineOn)
            ambrelo::runPairs ({ &eq[risePeak], &eq[airShelf] }, x, ch, n);
        if (s.tameOn)
        {
            harsh.processRun (channels, ch, n);
            sizzle.processRun (channels, ch, n);
            wash.processRun (channels, ch, n);
        }
    }

    if (s.gritOn)
        grit.processRun (channels, ch, n);

    if (s.duckOn)
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] *= duckGain[i];

    glue.processRun (channels, ch, n); // at amount 0 it leaves the signal untouched
    if (s.transOn)
        transient.process (channels, ch, 0, n);
    if (s.eqOn && s.ameOn)
        ambrelo::runPairs ({ &america.band[0], &america.band[1], &america.band[2] }, x, ch, n);

    for (int i = 0; i < n; ++i)
        nevada.processSample (x, tamerChannels, i);

    for (int i = 0; i < n; ++i)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < ch; ++c)
            x[c][i] = (1.0f - s.wet) * dryCopy.getSample (c, i) + g * x[c][i] * s.wet;
    }

    if (s.limOn)
        limiter.processRun (channels, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (channels, ch, i);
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
