#include "BusProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

/** a where share >= 1, b where share <= 0, a straight cross-fade between. */
float blend (float b, float a, float share) noexcept
{
    if (share >= 1.0f)
        return a;
    if (share <= 0.0f)
        return b;
    return b + (a - b) * share;
}
} // namespace

BusProcessor::ChunkSettings BusProcessor::readChunkSettings() const noexcept
{
    ChunkSettings s {};
    s.floorOn = on (params.floorOn);
    s.distActive = on (params.distOn) && dist.amount > 0.0f;
    s.limOn = on (params.limOn);
    s.ameOn = on (params.ameOn);
    s.tameActive = lastTame > 0.0f;
    // Level and Mix belong to the Out stage: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) * 0.01f : 1.0f;
    const int b = (int) read (params.bdThru);
    s.share = b >= 2 ? 1.0f : (b == 1 ? 0.5f : 0.0f);
    return s;
}

void BusProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
{
    const int n = chunk.getNumSamples();
    if (n <= 0 || chunk.getNumChannels() == 0)
        return;
    const bool wasClear = chunk.hasBeenCleared();
    // Input and output layouts are alike: nothing is widened, channels past the second are cleared.
    const int ch = ambrelo::strip::prepareChannels (*this, chunk);

    updateParameters();
    const auto s = readChunkSettings();
    float* x[2] = { chunk.getWritePointer (0), chunk.getWritePointer (std::min (1, ch - 1)) };

    ambrelo::strip::applyInputGain (*this, x, ch, n, inputGain, wasClear);
    const std::int64_t pos = ambrelo::strip::chunkPosition (*this, offset, n);

    if (s.share > 0.0f)
        latchBdThru();
    if (bdThruLatched)
        bdThru.readKickStream (s.share, pos, n);

    processSamples (x, ch, n, s);

    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

float BusProcessor::dryPath (int c, float x, float squashShare, float loudShare, bool distActive) noexcept
{
    // The phase of every engaged stage that does not shape the tone: the Squash crossover, the
    // Loud crossovers and DC blocker, the Dist filters; the Loud look-ahead last.
    float low = 0.0f, high = 0.0f;
    drySplit[0].processSample (c, x, low, high);
    const float s1 = blend (x, low + high, squashShare);

    float low1 = 0.0f, high1 = 0.0f, low2 = 0.0f, high2 = 0.0f;
    drySplit[1].processSample (c, s1, low1, high1);
    drySplit[2].processSample (c, high1, low2, high2);
    const float b = low1 + low2 + high2;
    const int k = std::min (c, 1);
    const float y = b - dryDcIn[k] + dryDcOut[k] * dryDcCoef;
    dryDcIn[k] = b;
    dryDcOut[k] = y;

    float s2 = blend (s1, y, loudShare);
    if (distActive)
        s2 = distDryMatch.processSample (c, s2);
    return dryDelay[(size_t) c].process (s2);
}

void BusProcessor::processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    const bool latched = bdThruLatched;
    const float wet = s.wet;
    float* dry[2] = { dryCopy.getWritePointer (0), dryCopy.getWritePointer (1) };

    for (int i = 0; i < n; ++i)
    {
        const float e = squashEngage.getNextValue();
        const float f = loudEngage.getNextValue();

        // The kick out (or, before BD Thru is first used, the tracker's delay kept filled).
        for (int c = 0; c < ch; ++c)
        {
            if (latched)
                x[c][i] = bdThru.process (c, x[c][i], i);
            else
                bdThru.feedDelay (c, x[c][i]);
        }

        float pre[2] {};
        float before = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            dry[c][i] = dryPath (c, x[c][i], e, f, s.distActive);
            before = std::max (before, std::abs (levelFilterPre.processSample (c, x[c][i])));
            pre[c] = x[c][i];
        }

        squash.process (channels, ch, i);
        if (e < 1.0f)
            for (int c = 0; c < ch; ++c)
                x[c][i] = blend (pre[c], x[c][i], e);

        if (s.distActive)
            dist.process (channels, ch, i);
        tame.process (channels, ch, i);

        float after = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            // The bell runs either way, so its state is current when Tame comes in.
            const float belled = tameBell.processSample (c, x[c][i]);
            if (s.tameActive)
                x[c][i] = belled;
            if (s.ameOn)
                x[c][i] = america.processSample (c, x[c][i]);
            after = std::max (after, std::abs (levelFilterPost.processSample (c, x[c][i])));
        }

        // Back to the level before Squash, whatever ran in between; the Level then drives Loud.
        const float g = outputGain.getNextValue() * levelMatch.update (before, after);
        for (int c = 0; c < ch; ++c)
            x[c][i] *= g;

        loud.process (channels, ch, i, f);

        for (int c = 0; c < ch; ++c)
        {
            // The kick returns after the blend: its level never depends on the Mix.
            const float kick = latched ? bdThru.reinsert (c) : 0.0f;
            x[c][i] = x[c][i] * wet + (1.0f - wet) * dry[c][i] + kick;
            if (s.floorOn)
                x[c][i] = floorFilter.processSample (c, x[c][i]);
        }

        monoLow (x, ch, i);

        if (s.limOn)
            limiter.processSample (channels, ch, i);
        else
            limiter.passThroughSample (channels, ch, i);
    }
}

void BusProcessor::monoLow (float* const* x, int ch, int i) noexcept
{
    monoLowCurrent = monoLowTarget + (monoLowCurrent - monoLowTarget) * monoLowCoef;
    const float r = monoLowRamp.getNextValue();
    if (ch < 2)
        return;
    float low[2] {}, high[2] {};
    for (int c = 0; c < 2; ++c)
        monoLowSplit.processSample (c, x[c][i], low[c], high[c]);
    const float mono = (low[0] + low[1]) * 0.5f;
    for (int c = 0; c < 2; ++c)
    {
        const float primed = high[c] + low[c] + (mono - low[c]) * monoLowCurrent;
        x[c][i] = blend (x[c][i], primed, r);
    }
}

void BusProcessor::flushDenormals() noexcept
{
    floorFilter.snapToZero();
    tameBell.snapToZero();
    america.snapToZero();
    tame.band.snapToZero();
    levelFilterPre.snapToZero();
    levelFilterPost.snapToZero();
    dist.snapToZero();
    distDryMatch.snapToZero();
    bdThru.busBand.snapToZero();
    bdThru.kickBand.snapToZero();
    squash.split.snapToZero();
    loud.lowSplit.snapToZero();
    loud.highSplit.snapToZero();
    monoLowSplit.snapToZero();
    for (auto& split : drySplit)
        split.snapToZero();
}
