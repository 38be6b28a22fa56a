#include "TomProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

float peakOf (const float* v, int ch) noexcept
{
    return ch > 1 ? std::max (std::abs (v[0]), std::abs (v[1])) : std::abs (v[0]);
}
} // namespace

TomProcessor::ChunkSettings TomProcessor::readChunkSettings() const noexcept
{
    ChunkSettings s {};
    s.eqOn = on (params.eqOn);
    s.nevadaOn = on (params.nevadaOn);
    s.stickOn = on (params.stickOn);
    s.ameOn = on (params.ameOn);
    s.gateOn = on (params.gateOn);
    s.dynOn = on (params.dynOn);
    s.transOn = on (params.transOn);
    s.revOn = on (params.revOn);
    s.limOn = on (params.limOn);
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    const float room01 = std::clamp (read (params.revVolume) / 100.0f, 0.0f, 1.0f);
    s.roomLevel = 1.6f * room01 * room01;
    s.roomWidth = read (params.nasa) / 100.0f;
    s.slam = read (params.slam) / 100.0f;
    return s;
}

void TomProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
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
    // Publishes record 3 and applies the lag measured against the Snare (never a polarity flip).
    sync.processBlock (on (params.syncOn), pos, n, x, ch);
    const bool satOn = on (params.satOn);
    satellite.read (bus, satOn, read (params.satSlot), read (params.satAmount), pos, n, sampleRate);

    firstPass (x, ch, n, s);
    const bool roomRuns = s.revOn && s.roomLevel > 0.0f;
    if (roomRuns)
        prepareRoomSend (x, ch, n);
    secondPass (x, ch, n, roomRuns, s);

    satellite.monitor (chunk, satOn, (int) read (params.satListen), ch, n);
    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void TomProcessor::firstPass (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    float frame[2] {};
    float* frameChannels[2] = { &frame[0], &frame[1] };

    for (int i = 0; i < n; ++i)
    {
        float key = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            float v = sync.delays[c].process (satellite.process (c, i, x[c][i]));
            // The aligned, cleaned input before any tone: the mix's dry side and the key of the
            // room gate and the breath, in time with the gated path.
            dryCopy.setSample (c, i, dryDelay[(size_t) c].process (v));
            // The low cut runs whatever the switches say.
            v = eq.lowCut[1].processSample (c, eq.lowCut[0].processSample (c, v));
            // The gate hears the tuned band 5 ms before the audio it acts on.
            key = std::max (key, std::abs (gateKeyFilter.processSample (c, v)));
            x[c][i] = gateDelay[(size_t) c].process (v);
        }
        if (s.gateOn)
            gate.processSample (channels, ch, i, key);
        else
            gate.followKey (key);
        bleedReducer.processSample (channels, ch, i);

        if (s.eqOn)
        {
            float b[2] {}, y[2] {};
            float g = 1.0f;
            for (int c = 0; c < ch; ++c)
                b[c] = y[c] = eq.bodyPeak.processSample (c, x[c][i]);
            if (s.nevadaOn)
            {
                for (int c = 0; c < ch; ++c)
                    y[c] = eq.nevadaShelf.processSample (
                        c, eq.nevadaCut[1].processSample (c, eq.nevadaCut[0].processSample (c, b[c])));
                // The cut shapes the tone, never the level.
                g = nevadaMatch.update (peakOf (b, ch), peakOf (y, ch));
            }
            for (int c = 0; c < ch; ++c)
                x[c][i] = g * y[c];
            if (s.stickOn)
            {
                for (int c = 0; c < ch; ++c)
                    x[c][i] = eq.airShelf.processSample (c, eq.stickPeak.processSample (c, x[c][i]));
                exciter.process (x, ch, i);
                attackLayer.process (x, ch, i);
            }
        }
        else if (s.stickOn)
        {
            attackLayer.process (x, ch, i);
        }

        if (s.dynOn)
            squeeze.processSample (channels, ch, i);
        if (s.slam > 0.0f)
        {
            // Parallel compression, under its own control whatever the switches say.
            for (int c = 0; c < ch; ++c)
                frame[c] = x[c][i];
            slamComp.processSample (frameChannels, ch, 0);
            for (int c = 0; c < ch; ++c)
                x[c][i] += s.slam * 0.7f * frame[c];
        }

        if (s.transOn)
        {
            // The attack of the whole tom, the sustain of its low band only.
            const float p = ambrelo::TransientShaper::peakOf (x, ch, i);
            transient.attack.processSample (channels, ch, i);
            float high[2] {};
            for (int c = 0; c < ch; ++c)
            {
                frame[c] = eq.splitLowPass.processSample (c, x[c][i]);
                high[c] = x[c][i] - frame[c];
            }
            transient.sustain.processSample (frameChannels, ch, 0);
            for (int c = 0; c < ch; ++c)
                x[c][i] = high[c] + frame[c];
            transient.matchLevel (channels, ch, i, p);
        }
        else
        {
            // Kept current, so switching the shaper on starts from the present signal.
            for (int c = 0; c < ch; ++c)
                eq.splitLowPass.processSample (c, x[c][i]);
        }
    }
}

void TomProcessor::prepareRoomSend (float* const* x, int ch, int n) noexcept
{
    chamber.feed (x, ch, n);
}

void TomProcessor::secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float q = breath.process (dryCopy.getSample (0, i));

        float key = 0.0f;
        for (int c = 0; c < ch; ++c)
            key = std::max (key, std::abs (dryCopy.getSample (c, i)));
        const float gateGain = roomGate.process (key); // the dry hit itself opens the room

        const float pan[2] = { panLeft.getNextValue(), panRight.getNextValue() };
        if (ch == 2)
            for (int c = 0; c < 2; ++c)
                x[c][i] *= pan[c];

        if (roomRuns)
        {
            float r[2] {};
            for (int c = 0; c < ch; ++c)
            {
                const float fdn = room.processSample (c, chamber.send.getSample (c, i) + 0.8f * q);
                r[c] = chamberShare * 1.6f * chamber.wet.getSample (c, i) + (1.0f - chamberShare) * fdn;
            }
            if (ch == 2)
            {
                const float side = (r[0] - r[1]) * 0.5f * s.roomWidth;
                const float mid = (r[0] + r[1]) * 0.5f;
                r[0] = mid + side;
                r[1] = mid - side;
            }
            for (int c = 0; c < ch; ++c)
                x[c][i] += s.roomLevel * r[c] * gateGain;
        }
        if (q != 0.0f)
            for (int c = 0; c < ch; ++c)
                x[c][i] += 0.6f * q * (ch == 2 ? pan[c] : 1.0f);

        if (s.eqOn)
        {
            if (s.ameOn)
                for (int c = 0; c < ch; ++c)
                    x[c][i] = america.processSample (c, x[c][i]);
            if (channel.active())
                channel.process (x, ch, i);
        }

        const float g = outputGain.getNextValue();
        const float dry = 1.0f - s.wet;
        for (int c = 0; c < ch; ++c)
            x[c][i] = dryCopy.getSample (c, i) * (ch == 2 ? pan[c] : 1.0f) * dry + g * x[c][i] * s.wet;

        if (s.limOn)
            limiter.processSample (const_cast<float**> (x), ch, i);
        else
            limiter.passThroughSample (const_cast<float**> (x), ch, i);
    }
}

void TomProcessor::flushDenormals() noexcept
{
    eq.snapToZero();
    gateKeyFilter.snapToZero();
    channel.snapToZero();
    america.snapToZero();
    exciter.snapToZero();
    attackLayer.snapToZero();
    breath.snapToZero();
    room.snapToZero();
    chamber.snapToZero();
}
