#include "OverheadProcessor.h"

#include "dsp/IirPairRun.h"
#include "frame/ChannelStrip.h"

#include <algorithm>
#include <cmath>

using ambrelo::strip::offsetPosition;

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

constexpr int snareRecord = 0;
constexpr int kickRecord = 1;

/** Lanes 0 and 1 of v to sample i of channels 0 .. ch - 1. */
inline void storeLanes (float* const* x, int ch, int i, __m128 v) noexcept
{
    x[0][i] = ambrelo::lane0 (v);
    if (ch > 1)
        x[1][i] = ambrelo::lane1 (v);
}

/** One IirPair held in locals for a run of samples that does other work between the filters. */
using Section = ambrelo::IirPairRun<1>;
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

// The chain runs stage by stage over the whole chunk, both channels side by side, rather than
// sample by sample through every stage: each stage's recursion then overlaps from sample to
// sample instead of waiting for the whole chain. Every stage still sees exactly the samples it
// saw before, in the same order, so the arithmetic and the result are the same.
void OverheadProcessor::processSamples (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    const bool kickFromBus = kickAlive.load (std::memory_order_relaxed);
    for (int c = 0; c < ch; ++c)
        inputDelay[(size_t) c].processRun (x[c], x[c], n);

    // The keys are turned into their gains in place: snareKey holds the snare's, kickKey the kick's.
    duckGains (snareDuck, snareKey.data(), n);
    Section ownKey ({ &kickKeyOwn }), busKey ({ &kickKeyBus });
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < ch; ++c)
            sum += x[c][i];
        float k = ownKey.processSample (0, sum / (float) ch);
        if (kickFromBus)
            k = busKey.processSample (0, kickKey[(size_t) i]);
        kickKey[(size_t) i] = std::abs (k);
    }
    ownKey.store();
    busKey.store();
    kickDuck.processRun (kickKey.data(), n);

    for (int c = 0; c < ch; ++c)
    {
        syncLink.delays[c].processRun (x[c], x[c], n);
    }
    if (s.centreOn)
    {
        std::copy_n (x[0], n, centreOwn.begin());
        std::copy_n (x[1], n, centreRef.begin());
    }
    for (int c = 0; c < ch; ++c)
    {
        centreDelay[(size_t) c].processRun (x[c], x[c], n);
        dryTap[(size_t) c].processRun (x[c], dryBuffer.getWritePointer (c), n);
    }

    toneChain (x, ch, n, s);
    // The pairs go to the analyser's FIFO in one piece; what does not fit is dropped.
    if (s.centreOn)
        centreAnalyser.push (centreOwn.data(), centreRef.data(), n);
}

void OverheadProcessor::duckGains (ambrelo::DuckDetector& duck, float* key, int n) noexcept
{
    const bool resting = duck.fast.value == 0.0f && duck.slow.value == 0.0f && duck.gain.value == 0.0f;
    if (resting && std::all_of (key, key + n, [] (float k) { return k == 0.0f; }))
    {
        if (n > 0)
        {
            duck.reductionDb = 0.0f;
            duck.grMeterDb.store (0.0f, std::memory_order_relaxed);
        }
        std::fill_n (key, n, 1.0f);
        return;
    }
    duck.processRun (key, n);
}

void OverheadProcessor::toneChain (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    float* frame[2] = { x[0], x[1] };
    const float* gS = snareKey.data();
    const float* gK = kickKey.data();
    // The role ramp and the output level, one value per sample as the stages below take them.
    float* ramp = rampValues.data();
    float* og = outputGains.data();
    bool anyRoom = false, allRoom = true, roomEverywhere = true;
    for (int i = 0; i < n; ++i)
    {
        ramp[i] = roleRamp.getNextValue();
        og[i] = outputGain.getNextValue();
        anyRoom = anyRoom || ramp[i] > 0.0f;
        allRoom = allRoom && ramp[i] >= 1.0f;
        roomEverywhere = roomEverywhere && ramp[i] > 0.0f;
    }
    const auto frameAt = [&] (float* v, int i)
    {
        for (int c = 0; c < ch; ++c)
            v[c] = x[c][i];
    };

    if (roomEverywhere)
    {
        // Every frame reaches the room tail: it runs over the chunk, then is mixed in.
        float* t[2] = { chunkCopy[0].data(), chunkCopy[1].data() };
        roomTail.processRun (x, t, ch, n);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = x[c][i] + ramp[i] * t[c][i];
    }
    else if (anyRoom)
        for (int i = 0; i < n; ++i)
        {
            const float f = ramp[i];
            if (! (f > 0.0f))
                continue;
            float v[2] {}, t[2] {};
            frameAt (v, i);
            roomTail.process (v, t, ch);
            for (int c = 0; c < ch; ++c)
                x[c][i] = v[c] + f * t[c];
        }

    if (s.eqOn)
    {
        // Both west filters in one run over the chunk, the first one's output as its tap, then
        // the steepness blend between the two.
        ambrelo::IirPair* west[] = { &eqFilters[west1], &eqFilters[west2] };
        float* second[2] = { chunkCopy[0].data(), chunkCopy[1].data() };
        ambrelo::runPairs (west, x, second, ch, n, x);
        const float steep = s.steep;
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = x[c][i] + (second[c][i] - x[c][i]) * steep;
    }

    rockies.processRun (frame, ch, n);
    kansas.processRun (frame, ch, n);

    if (s.eqOn && s.misOn)
    {
        // Both cuts in one run over the chunk, then the level match of each frame.
        ambrelo::IirPair* cuts[] = { &eqFilters[valleyPeak], &eqFilters[mississippiPeak] };
        float* cut[2] = { chunkCopy[0].data(), chunkCopy[1].data() };
        ambrelo::runPairs (cuts, x, cut, ch, n);
        for (int i = 0; i < n; ++i)
        {
            // Gives back the loudness the cuts took, never more than four times.
            const float g = mississippiMatch.update (ambrelo::peakOfLanes (ambrelo::stereoLoad (x, ch, i)),
                                                     ambrelo::peakOfLanes (ambrelo::stereoLoad (cut, ch, i)));
            for (int c = 0; c < ch; ++c)
                x[c][i] = g * cut[c][i];
        }
    }

    if (s.dynOn)
    {
        harsh.processRun (frame, ch, n);
        wash.processRun (frame, ch, n);
    }

    if (s.eqOn)
    {
        if (s.ridgeOn)
            ambrelo::runPairs ({ &eqFilters[blueRidgePeak], &eqFilters[airShelf], &eqFilters[east1], &eqFilters[east2] }, x, ch, n);
        else
            ambrelo::runPairs ({ &eqFilters[east1], &eqFilters[east2] }, x, ch, n);
    }

    if (s.gritOn && ! anyRoom)
        grit.processRun (frame, ch, n);
    else if (s.gritOn)
        for (int i = 0; i < n; ++i)
        {
            const float f = ramp[i];
            if (f <= 0.0f)
            {
                grit.process (frame, ch, i);
            }
            else if (f < 1.0f)
            {
                // The Room role has its grit after the smash: this one fades out with the ramp.
                float v[2] {};
                frameAt (v, i);
                float t[2] = { v[0], v[1] };
                float* tf[2] = { &t[0], &t[1] };
                grit.process (tf, ch, 0);
                for (int c = 0; c < ch; ++c)
                    x[c][i] = v[c] + (t[c] - v[c]) * (1.0f - f);
            }
        }

    if (s.duckOn)
    {
        ambrelo::IirPairLanes lowPass;
        lowPass.load (duckLowPass, ch);
        for (int i = 0; i < n; ++i)
        {
            // The snare ducks the whole signal, the kick only its part below 200 Hz.
            const __m128 ducked = _mm_mul_ps (_mm_set1_ps (gS[i]), ambrelo::stereoLoad (x, ch, i));
            const __m128 low = lowPass.process (ducked);
            storeLanes (x, ch, i, _mm_sub_ps (ducked, _mm_mul_ps (low, _mm_set1_ps (1.0f - gK[i]))));
        }
        lowPass.store (duckLowPass);
    }

    glue.processRun (frame, ch, n);

    const auto addSlam = [&] (const float* v, float* out)
    {
        float t[2] = { v[0], v[1] };
        float* tf[2] = { &t[0], &t[1] };
        slamComp.processSample (tf, ch, 0);
        for (int c = 0; c < ch; ++c)
            out[c] += s.slam * 0.7f * t[c];
    };
    if (! anyRoom)
    {
        if (s.slam > 0.0f)
        {
            // The parallel slam over the chunk: the compressor takes each frame of a copy in turn,
            // then the copy is mixed in.
            float* t[2] = { chunkCopy[0].data(), chunkCopy[1].data() };
            for (int c = 0; c < ch; ++c)
                std::copy_n (x[c], n, t[c]);
            slamComp.process (t, ch, 0, n);
            const float k = s.slam * 0.7f;
            for (int c = 0; c < ch; ++c)
                for (int i = 0; i < n; ++i)
                    x[c][i] += k * t[c][i];
        }
    }
    else if (allRoom)
    {
        // All Room: the smash hears every frame and the slam rests, so the smash gains, their
        // scaling and the room grit each run over the chunk.
        float* smashGain = smashGains.data();
        smash.gainRun (x, ch, n, smashGain);
        const float depth = juce::jlimit (0.0f, 1.0f, 4.0f * s.slam);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = ((smashGain[i] - 1.0f) * depth + 1.0f) * x[c][i];
        if (s.gritOn)
            roomGrit.processRun (frame, ch, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float f = ramp[i];
            float v[2] {};
            frameAt (v, i);
            if (f <= 0.0f)
            {
                if (s.slam > 0.0f)
                    addSlam (v, v);
            }
            else
            {
                float p[2] = { v[0], v[1] };
                if (f < 1.0f && s.slam > 0.0f)
                    addSlam (v, p);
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
            for (int c = 0; c < ch; ++c)
                x[c][i] = v[c];
        }
    }

    if (s.transOn)
        transient.process (frame, ch, 0, n);

    if (s.eqOn && s.ameOn)
    {
        if (! anyRoom)
        {
            // The voicing's three bands in series, as america.processSample runs them.
            ambrelo::runPairs ({ &america.band[0], &america.band[1], &america.band[2] }, x, ch, n);
        }
        else if (allRoom)
        {
            // All Room: the Overhead voicing would be mixed in at 0, so it rests (as the Room
            // stages rest in the Overhead role).
            ambrelo::runPairs ({ &smashEq.low, &smashEq.high }, x, ch, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float f = ramp[i];
                for (int c = 0; c < ch; ++c)
                {
                    const float v = x[c][i];
                    if (f <= 0.0f)
                    {
                        x[c][i] = america.processSample (c, v);
                    }
                    else if (f >= 1.0f)
                    {
                        x[c][i] = smashEq.process (c, v);
                    }
                    else
                    {
                        const float a = america.processSample (c, v);
                        const float r = smashEq.process (c, v);
                        x[c][i] = a + (r - a) * f;
                    }
                }
            }
        }
    }

    {
        // The smoothing and the settings in locals for the chunk: the stores to the channels
        // would otherwise reload them on every sample.
        float mono = monoLow;
        const float target = monoLowTarget, coef = monoLowCoef, w = width;
        if (ch == 2)
        {
            Section lowPass ({ &monoLowFilter });
            for (int i = 0; i < n; ++i)
            {
                mono = (mono - target) * coef + target;
                const float side = (x[0][i] - x[1][i]) * 0.5f;
                const float low = lowPass.processSample (0, side); // always run, so it never starts cold
                if (mono >= 1.0e-4f || w != 1.0f)
                {
                    const float sideOut = (side - low * mono) * w;
                    const float mid = (x[0][i] + x[1][i]) * 0.5f;
                    x[0][i] = mid + sideOut;
                    x[1][i] = mid - sideOut;
                }
            }
            lowPass.store();
        }
        else
        {
            for (int i = 0; i < n; ++i)
                mono = (mono - target) * coef + target;
        }
        monoLow = mono;
    }

    const bool gritDry = s.gritOn && roomGrit.amount > 0.0f;
    if (gritDry && allRoom)
    {
        // All Room: the whole dry chunk takes the grit's phase, both channels side by side.
        float* matched[2] = { chunkCopy[0].data(), chunkCopy[1].data() };
        for (int c = 0; c < ch; ++c)
            std::copy_n (dryBuffer.getReadPointer (c), n, matched[c]);
        dryMatch.processRun (matched, ch, n);
        for (int c = 0; c < ch; ++c)
        {
            float* v = x[c];
            for (int i = 0; i < n; ++i)
                v[i] = og[i] * v[i] * s.wet + matched[c][i] * s.dry;
        }
    }
    else
    {
        for (int c = 0; c < ch; ++c)
        {
            const float* dry = dryBuffer.getReadPointer (c);
            float* v = x[c];
            for (int i = 0; i < n; ++i)
            {
                float d = dry[i];
                const float f = ramp[i];
                if (gritDry && f > 0.0f)
                {
                    // The dry side takes the phase of the oversampled grit path, so the mix does not comb.
                    const float t = dryMatch.processSample (c, d);
                    d = f >= 1.0f ? t : d + (t - d) * f;
                }
                v[i] = og[i] * v[i] * s.wet + d * s.dry;
            }
        }
    }

    if (s.limOn)
        limiter.processRun (frame, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (frame, ch, i);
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
