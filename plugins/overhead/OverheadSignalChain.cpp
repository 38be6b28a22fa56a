#include "OverheadProcessor.h"

#include "frame/ChannelStrip.h"

#include <cmath>

using ambrelo::strip::offsetPosition;

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

float peakOf (const float* v, int ch) noexcept
{
    return ch > 1 ? std::max (std::abs (v[0]), std::abs (v[1])) : std::abs (v[0]);
}

constexpr int snareRecord = 0;
constexpr int kickRecord = 1;
} // namespace

OverheadProcessor::ChunkSettings OverheadProcessor::readChunkSettings (int channels) const noexcept
{
    ChunkSettings s {};
    s.eqOn = on (params.eqOn);
    s.dynOn = on (params.dynOn);
    s.misOn = on (params.misOn);
    s.ridgeOn = on (params.ridgeOn);
    s.ameOn = on (params.ameOn);
    s.gritOn = on (params.gritOn);
    s.duckOn = on (params.duckOn);
    s.transOn = on (params.transOn);
    s.satOn = on (params.satOn);
    s.limOn = on (params.limOn);
    s.centreOn = on (params.centerOn) && channels == 2;
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    s.dry = 1.0f - s.wet;
    s.slam = read (params.slam) / 100.0f;
    s.steep = juce::jlimit (0.0f, 1.0f, read (params.steep) / 100.0f);
    return s;
}

void OverheadProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
{
    const int n = chunk.getNumSamples();
    if (n <= 0 || chunk.getNumChannels() == 0)
        return;
    const bool wasClear = chunk.hasBeenCleared();
    const int ch = ambrelo::strip::prepareChannels (*this, chunk);

    updateParameters();
    const auto s = readChunkSettings (ch);
    float* x[2] = { chunk.getWritePointer (0), chunk.getWritePointer (std::min (1, ch - 1)) };

    ambrelo::strip::applyInputGain (*this, x, ch, n, inputGain, wasClear);
    const std::int64_t pos = ambrelo::strip::chunkPosition (*this, offset, n);
    syncLink.processBlock (on (params.syncOn), pos, n, x, ch);
    sender.processChunk (s.satOn, pos, chunk, ch);
    readDuckKeys (pos, n, s.duckOn);
    setCentreTargets (s.centreOn);

    processSamples (x, ch, n, s);

    flushDenormals();
    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void OverheadProcessor::readDuckKeys (std::int64_t pos, int n, bool duckOn) noexcept
{
    std::fill_n (snareKey.begin(), n, 0.0f);
    std::fill_n (kickKey.begin(), n, 0.0f);
    bool snareOk = false, kickOk = false;
    if (duckOn && bus != nullptr)
    {
        // The keys lead the audio they act on by duckLead: the audio waits the look-back and the
        // sync link's base delay.
        const std::int64_t keyPos = offsetPosition (pos, (std::int64_t) duckLead - syncLink.maxLag - lookback);
        snareOk = bus->streams[snareRecord].read (keyPos, snareKey.data(), n, snareCursor, sampleRate);
        kickOk = bus->streams[kickRecord].read (keyPos, kickKey.data(), n, kickCursor, sampleRate);
        if (! snareOk)
            std::fill_n (snareKey.begin(), n, 0.0f);
        if (! kickOk)
            std::fill_n (kickKey.begin(), n, 0.0f);
    }
    snareAlive.store (snareOk, std::memory_order_relaxed);
    kickAlive.store (kickOk, std::memory_order_relaxed);
}

void OverheadProcessor::setCentreTargets (bool active) noexcept
{
    const int r = centreMaxLag;
    int c = 0;
    if (active)
    {
        if (centreAnalyser.state.load (std::memory_order_relaxed) == virveli::SyncAnalyser::locked)
            c = std::clamp (centreAnalyser.lag.load (std::memory_order_relaxed), -2 * r, 2 * r);
    }
    else
    {
        // Dark lamp; a later activation must lock anew.
        centreAnalyser.state.store (virveli::SyncAnalyser::idle, std::memory_order_relaxed);
    }
    // A positive lag: the left arrives later, so the right waits c samples more.
    const int half = c / 2;
    const int targets[2] = { r - half, r + c - half };
    for (size_t k = 0; k < 2; ++k)
    {
        auto& d = centreDelay[k];
        const int limit = std::max (0, (int) d.buffer.size() - 1);
        d.setTarget (std::clamp (targets[k], 0, limit), 1.0f);
    }
}

void OverheadProcessor::processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    const bool kickFromBus = kickAlive.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        float v[2] {};
        float sum = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            const float d = inputDelay[(size_t) c].process (x[c][i]);
            sum += d;
            v[c] = syncLink.delays[c].process (d);
        }

        const float gS = snareDuck.process (std::abs (snareKey[(size_t) i]));
        float k = kickKeyOwn.processSample (0, sum / (float) ch);
        if (kickFromBus)
            k = kickKeyBus.processSample (0, kickKey[(size_t) i]);
        const float gK = kickDuck.process (std::abs (k));

        if (s.centreOn)
        {
            centreOwn[(size_t) i] = v[0];
            centreRef[(size_t) i] = v[1];
        }
        for (int c = 0; c < ch; ++c)
        {
            v[c] = centreDelay[(size_t) c].process (v[c]);
            dryBuffer.setSample (c, i, dryTap[(size_t) c].process (v[c]));
        }

        toneChain (v, ch, i, gS, gK, s);
        for (int c = 0; c < ch; ++c)
            x[c][i] = v[c];
    }
    // The pairs go to the analyser's FIFO in one piece; what does not fit is dropped.
    if (s.centreOn)
        centreAnalyser.push (centreOwn.data(), centreRef.data(), n);
}

void OverheadProcessor::toneChain (float* v, int ch, int i, float gS, float gK, const ChunkSettings& s) noexcept
{
    float* frame[2] = { &v[0], &v[1] };
    const float f = roleRamp.getNextValue();

    if (f > 0.0f)
    {
        float t[2] {};
        roomTail.process (v, t, ch);
        for (int c = 0; c < ch; ++c)
            v[c] += f * t[c];
    }

    if (s.eqOn)
        for (int c = 0; c < ch; ++c)
        {
            const float y1 = eqFilters[west1].processSample (c, v[c]);
            const float y2 = eqFilters[west2].processSample (c, y1);
            v[c] = y1 + (y2 - y1) * s.steep;
        }

    rockies.process (frame, ch, 0);
    kansas.process (frame, ch, 0);

    if (s.eqOn && s.misOn)
    {
        float cut[2] {};
        for (int c = 0; c < ch; ++c)
            cut[c] = eqFilters[mississippiPeak].processSample (c, eqFilters[valleyPeak].processSample (c, v[c]));
        // Gives back the loudness the cuts took, never more than four times.
        const float g = mississippiMatch.update (peakOf (v, ch), peakOf (cut, ch));
        for (int c = 0; c < ch; ++c)
            v[c] = g * cut[c];
    }

    if (s.dynOn)
    {
        harsh.process (frame, ch, 0);
        wash.process (frame, ch, 0);
    }

    if (s.eqOn)
        for (int c = 0; c < ch; ++c)
        {
            float y = v[c];
            if (s.ridgeOn)
                y = eqFilters[airShelf].processSample (c, eqFilters[blueRidgePeak].processSample (c, y));
            v[c] = eqFilters[east2].processSample (c, eqFilters[east1].processSample (c, y));
        }

    if (s.gritOn)
    {
        if (f <= 0.0f)
        {
            grit.process (frame, ch, 0);
        }
        else if (f < 1.0f)
        {
            // The Room role has its grit after the smash: this one fades out with the ramp.
            float t[2] = { v[0], v[1] };
            float* tf[2] = { &t[0], &t[1] };
            grit.process (tf, ch, 0);
            for (int c = 0; c < ch; ++c)
                v[c] += (t[c] - v[c]) * (1.0f - f);
        }
    }

    if (s.duckOn)
        for (int c = 0; c < ch; ++c)
        {
            // The snare ducks the whole signal, the kick only its part below 200 Hz.
            const float ducked = gS * v[c];
            const float low = duckLowPass.processSample (c, ducked);
            v[c] = ducked - low * (1.0f - gK);
        }

    glue.process (frame, ch, 0);

    const auto addSlam = [&] (float* out)
    {
        float t[2] = { v[0], v[1] };
        float* tf[2] = { &t[0], &t[1] };
        slamComp.processSample (tf, ch, 0);
        for (int c = 0; c < ch; ++c)
            out[c] += s.slam * 0.7f * t[c];
    };
    if (f <= 0.0f)
    {
        if (s.slam > 0.0f)
            addSlam (v);
    }
    else
    {
        float p[2] = { v[0], v[1] };
        if (f < 1.0f && s.slam > 0.0f)
            addSlam (p);
        const float g = smash.gain (v, ch);
        const float z = (g - 1.0f) * juce::jlimit (0.0f, 1.0f, 4.0f * s.slam) + 1.0f;
        float r[2] = { z * v[0], z * v[1] };
        if (s.gritOn)
        {
            float* rf[2] = { &r[0], &r[1] };
            roomGrit.process (rf, ch, 0);
        }
        for (int c = 0; c < ch; ++c)
            v[c] = f >= 1.0f ? r[c] : p[c] + (r[c] - p[c]) * f;
    }

    if (s.transOn)
        transient.processSample (frame, ch, 0);

    if (s.eqOn && s.ameOn)
        for (int c = 0; c < ch; ++c)
        {
            if (f <= 0.0f)
            {
                v[c] = america.processSample (c, v[c]);
            }
            else if (f >= 1.0f)
            {
                // All Room: the Overhead voicing would be mixed in at 0, so it rests (as the Room
                // stages rest in the Overhead role).
                v[c] = smashEq.process (c, v[c]);
            }
            else
            {
                const float a = america.processSample (c, v[c]);
                const float r = smashEq.process (c, v[c]);
                v[c] = a + (r - a) * f;
            }
        }

    monoLow = (monoLow - monoLowTarget) * monoLowCoef + monoLowTarget;
    if (ch == 2)
    {
        const float side = (v[0] - v[1]) * 0.5f;
        const float low = monoLowFilter.processSample (0, side); // always run, so it never starts cold
        if (monoLow >= 1.0e-4f || width != 1.0f)
        {
            const float sideOut = (side - low * monoLow) * width;
            const float mid = (v[0] + v[1]) * 0.5f;
            v[0] = mid + sideOut;
            v[1] = mid - sideOut;
        }
    }

    const float og = outputGain.getNextValue();
    const bool matchDry = f > 0.0f && s.gritOn && roomGrit.amount > 0.0f;
    for (int c = 0; c < ch; ++c)
    {
        float d = dryBuffer.getSample (c, i);
        if (matchDry)
        {
            // The dry side takes the phase of the oversampled grit path, so the mix does not comb.
            const float t = dryMatch.processSample (c, d);
            d = f >= 1.0f ? t : d + (t - d) * f;
        }
        v[c] = og * v[c] * s.wet + d * s.dry;
    }

    if (s.limOn)
        limiter.processSample (frame, ch, 0);
    else
        limiter.passThroughSample (frame, ch, 0);
}

void OverheadProcessor::flushDenormals() noexcept
{
    for (auto& f : eqFilters)
        f.snapToZero();
    kickKeyOwn.snapToZero();
    kickKeyBus.snapToZero();
    duckLowPass.snapToZero();
    rockies.snapToZero();
    kansas.snapToZero();
    harsh.band.snapToZero();
    wash.band.snapToZero();
    glue.weightA.snapToZero();
    glue.weightB.snapToZero();
    america.snapToZero();
    monoLowFilter.snapToZero();
    roomTail.snapToZero();
    smash.snapToZero();
    roomGrit.snapToZero();
    grit.snapToZero();
    dryMatch.snapToZero();
    smashEq.snapToZero();
}
