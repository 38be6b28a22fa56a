#include "AmbreloSnareProcessor.h"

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

AmbreloSnareProcessor::ChunkSettings AmbreloSnareProcessor::readChunkSettings() const noexcept
{
    ChunkSettings s {};
    s.eqOn = on (params.eqOn);
    s.dynOn = on (params.dynOn);
    s.transOn = on (params.transOn);
    s.revOn = on (params.revOn);
    s.limOn = on (params.limOn);
    s.florOn = on (params.florOn);
    s.crackOn = on (params.crackOn);
    s.ameOn = on (params.ameOn);
    s.hiDynOn = on (params.hiDynOn);
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    const float room01 = juce::jlimit (0.0f, 1.0f, read (params.revVolume) / 100.0f);
    s.roomLevel = 1.6f * room01 * room01;
    s.roomWidth = read (params.nasa) / 100.0f;
    s.slam = read (params.slam) / 100.0f;
    return s;
}

void AmbreloSnareProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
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
    // The hub: while "Sync" is on this claims record 0 and publishes the family's reference.
    sync.processBlock (on (params.syncOn), pos, n, x, ch);
    const bool satOn = on (params.satOn);
    satellite.read (bus, satOn, read (params.satSlot), read (params.satAmount), pos, n, sampleRate);

    firstPass (x, ch, n, s);
    const bool roomRuns = s.revOn && s.roomLevel > 0.0f;
    if (roomRuns)
        convolutionRoom.feed (x, ch, n);
    secondPass (x, ch, n, roomRuns, s);

    satellite.monitor (chunk, satOn, (int) read (params.satListen), ch, n);
    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void AmbreloSnareProcessor::firstPass (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    float slamFrame[2] {};
    float* slamChannels[2] = { &slamFrame[0], &slamFrame[1] };
    using Eq = ambrelo::SnareEqCascade;

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < ch; ++c)
        {
            x[c][i] = sync.delays[c].process (satellite.process (c, i, x[c][i]));
            // The aligned, cleaned input before any tone: the mix's dry side and the key of the
            // room gate and the breath.
            dryCopy.setSample (c, i, dryDelay[(size_t) c].process (x[c][i]));
            // Two identical 60 Hz high-passes, whatever the switches say.
            x[c][i] = eq[Eq::highPassB].processSample (c, eq[Eq::highPassA].processSample (c, x[c][i]));
        }
        bleedReducer.processSample (channels, ch, i);

        if (s.eqOn)
        {
            float y[2] {};
            float g = 1.0f;
            if (s.florOn)
            {
                float b[2] {};
                for (int c = 0; c < ch; ++c)
                {
                    b[c] = eq[Eq::bodyPeak].processSample (c, x[c][i]);
                    float v = b[c];
                    for (int k = Eq::floridaCut1; k <= Eq::floridaShelf; ++k)
                        v = eq[(size_t) k].processSample (c, v);
                    y[c] = v;
                }
                // The box cut never makes the drum quieter on average.
                g = floridaMatch.update (peakOf (b, ch), peakOf (y, ch));
            }
            else
            {
                for (int c = 0; c < ch; ++c)
                    y[c] = eq[Eq::bodyPeak].processSample (c, x[c][i]);
            }

            for (int c = 0; c < ch; ++c)
                x[c][i] = g * y[c];
            if (s.crackOn)
            {
                for (int c = 0; c < ch; ++c)
                    x[c][i] = eq[Eq::airShelf].processSample (c, eq[Eq::crackPeak].processSample (c, x[c][i]));
                exciter.process (x, ch, i);
            }
        }

        if (s.dynOn)
        {
            bodyComp.process (channels, ch, i);
            if (s.hiDynOn)
                crackComp.process (channels, ch, i);
        }
        if (s.eqOn)
            bodyTone.process (channels, ch, i);
        if (s.transOn)
            transient.processSample (channels, ch, i);
        if (s.slam > 0.0f)
        {
            // Parallel compression, under its own control whatever the switches say.
            for (int c = 0; c < ch; ++c)
                slamFrame[c] = x[c][i];
            slamComp.processSample (slamChannels, ch, 0);
            for (int c = 0; c < ch; ++c)
                x[c][i] += 0.7f * s.slam * slamFrame[c];
        }
    }
}

void AmbreloSnareProcessor::secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept
{
    using Eq = ambrelo::SnareEqCascade;
    for (int i = 0; i < n; ++i)
    {
        // The breath: the processed drum's mid band, keyed by the dry signal.
        const float vb = sigh.gainForKey (dryCopy.getSample (0, i));
        float breath[2] {};
        for (int c = 0; c < ch; ++c)
            breath[c] = sigh.breath (c, x[c][i], vb);

        float key = 0.0f;
        for (int c = 0; c < ch; ++c)
            key = std::max (key, std::abs (dryCopy.getSample (c, i)));
        const float gateGain = roomGate.process (key); // the dry hit itself opens the room

        if (roomRuns)
        {
            float r[2] {};
            for (int c = 0; c < ch; ++c)
            {
                const float fdn = room.processSample (c, 0.8f * breath[c] + convolutionRoom.send.getSample (c, i));
                r[c] = chamberShare * convolutionRoom.wet.getSample (c, i) + (1.0f - chamberShare) * fdn;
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
        if (vb > 0.0f)
            for (int c = 0; c < ch; ++c)
                x[c][i] += breath[c];

        if (s.eqOn && s.ameOn)
            for (int c = 0; c < ch; ++c)
                x[c][i] = eq[Eq::americaPeak].processSample (c, x[c][i]);

        const float g = outputGain.getNextValue();
        for (int c = 0; c < ch; ++c)
            x[c][i] = g * x[c][i] * s.wet + (1.0f - s.wet) * dryCopy.getSample (c, i);

        if (s.limOn)
            limiter.processSample (const_cast<float**> (x), ch, i);
        else
            limiter.passThroughSample (const_cast<float**> (x), ch, i);
    }
}

void AmbreloSnareProcessor::flushDenormals() noexcept
{
    for (auto& p : eq)
        p.snapToZero();
    exciter.snapToZero();
    bodyComp.band.snapToZero();
    crackComp.band.snapToZero();
    room.snapToZero();
    sigh.snapToZero();
    convolutionRoom.snapToZero();
}
