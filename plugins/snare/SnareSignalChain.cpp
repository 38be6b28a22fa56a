#include "AmbreloSnareProcessor.h"

#include "dsp/IirPairRun.h"
#include "frame/ChannelStrip.h"

#include <algorithm>

#include <cmath>

#include <xmmintrin.h> // SSE, part of every x86_64 target

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;

/** peak[i]: the larger magnitude of the channels' samples i (peak may be channel 0 itself). */
void peaksOf (const float* const* v, int ch, int n, float* peak) noexcept
{
    if (ch > 1)
        for (int i = 0; i < n; ++i)
            peak[i] = std::max (std::abs (v[0][i]), std::abs (v[1][i]));
    else
        for (int i = 0; i < n; ++i)
            peak[i] = std::abs (v[0][i]);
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

// Both passes run stage by stage over the whole chunk rather than sample by sample: every stage
// keeps its own state and reads only what the stages before it wrote at the same sample, so the
// order of the loops changes nothing in the result, and each loop keeps its block's state in
// registers.
void AmbreloSnareProcessor::firstPass (float* const* x, int ch, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    using Eq = ambrelo::SnareEqCascade;
    using ambrelo::runPairs;

    for (int c = 0; c < ch; ++c)
    {
        auto& syncDelay = sync.delays[c];
        auto& dryLine = dryDelay[(size_t) c];
        float* v = x[c];
        // The aligned, cleaned input before any tone: the mix's dry side and the key of the room
        // gate and the breath.
        float* dry = dryCopy.getWritePointer (c);
        // One stage at a time over the chunk, each through its run form.
        satellite.processRun (c, 0, v, n);
        syncDelay.processRun (v, v, n);
        dryLine.processRun (v, dry, n);
    }
    // Two identical 60 Hz high-passes, whatever the switches say, both channels in lockstep.
    ambrelo::IirPair* const hpPairs[] = { &eq[Eq::highPassA], &eq[Eq::highPassB] };
    runPairs (hpPairs, x, ch, n);
    // Both channels in the lanes of SSE registers; the meter once, as the last sample leaves it.
    bleedReducer.processRun (x, ch, n);

    if (s.eqOn)
    {
        if (s.florOn)
        {
            // The box cut never makes the drum quieter on average: the body peak's output is
            // kept to compare with.
            float* bodyOut[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
            ambrelo::IirPair* const cut[] = { &eq[Eq::bodyPeak], &eq[Eq::floridaCut1], &eq[Eq::floridaCut2],
                                              &eq[Eq::floridaCut3], &eq[Eq::floridaCut4], &eq[Eq::floridaShelf] };
            runPairs (cut, x, x, ch, n, bodyOut);
            // The match's gains first (each reads the unscaled sample), in place of the body
            // band they were taken from, then the scaling in a loop of its own.
            // The match in a local while it runs: the stores of the gains then cannot alias its
            // state, which stays in registers.
            // The two peaks over the channels first, in loops of their own that run in vectors.
            float* gain = bodyOut[0];
            float* outPeak = scratch.getWritePointer (2);
            peaksOf (bodyOut, ch, n, gain);
            peaksOf (x, ch, n, outPeak);
            ambrelo::LoudnessMatch match = floridaMatch;
            for (int i = 0; i < n; ++i)
                gain[i] = match.update (gain[i], outPeak[i]);
            floridaMatch = match;
            for (int c = 0; c < ch; ++c)
                for (int i = 0; i < n; ++i)
                    x[c][i] = gain[i] * x[c][i];
        }
        else
        {
            ambrelo::IirPair* const body[] = { &eq[Eq::bodyPeak] };
            runPairs (body, x, ch, n);
        }
        if (s.crackOn)
        {
            ambrelo::IirPair* const crack[] = { &eq[Eq::crackPeak], &eq[Eq::airShelf] };
            runPairs (crack, x, ch, n);
            // Switched off and cleared, the exciter passes finite samples bit for bit, and the
            // filters give nothing else.
            if (exciter.amount > 0.0f || exciter.active)
                exciter.processRun (x, ch, n);
        }
    }

    if (s.dynOn)
    {
        bodyComp.processBlock (channels, ch, n);
        if (s.hiDynOn)
            crackComp.processBlock (channels, ch, n);
    }
    if (s.eqOn)
        bodyTone.processRun (channels, ch, n);
    if (s.transOn)
        transient.process (channels, ch, 0, n);
    if (s.slam > 0.0f)
    {
        // Parallel compression, under its own control whatever the switches say: on a copy of
        // the chunk (the compressor touches only the sample it is given), added back after it.
        float* slamChannels[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        for (int c = 0; c < ch; ++c)
            std::copy (x[c], x[c] + n, slamChannels[c]);
        slamComp.process (slamChannels, ch, 0, n);
        const float slamGain = 0.7f * s.slam;
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] += slamGain * slamChannels[c][i];
    }
}

void AmbreloSnareProcessor::secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept
{
    using Eq = ambrelo::SnareEqCascade;
    const float* dry[2] = { dryCopy.getReadPointer (0), dryCopy.getReadPointer (ch > 1 ? 1 : 0) };
    float* breath[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    float* breathGain = scratch.getWritePointer (2);
    float* gateGain = scratch.getWritePointer (3);

    // The breath: the processed drum's mid band, keyed by the dry signal.
    sigh.gainsForKeys (dry[0], breathGain, n);
    // Whether any gain is above 0: the comparisons four at a time, gathered with an OR.
    __m128 above = _mm_setzero_ps();
    int i0 = 0;
    for (; i0 + 4 <= n; i0 += 4)
        above = _mm_or_ps (above, _mm_cmpgt_ps (_mm_loadu_ps (breathGain + i0), _mm_setzero_ps()));
    bool breathHeard = _mm_movemask_ps (above) != 0;
    for (; i0 < n; ++i0)
        breathHeard = breathHeard || breathGain[i0] > 0.0f;
    sigh.breathBlock (x, ch, breathGain, breath, n);

    // The gate's keys first, a channel at a time (the same maxima in the same order), in place
    // of the gains they become.
    for (int i = 0; i < n; ++i)
        gateGain[i] = std::max (0.0f, std::abs (dry[0][i]));
    if (ch > 1)
        for (int i = 0; i < n; ++i)
            gateGain[i] = std::max (gateGain[i], std::abs (dry[1][i]));
    // The gate in a local while it runs: the stores of the gains then cannot alias its state.
    ambrelo::RoomGate gate = roomGate;
    for (int i = 0; i < n; ++i)
        gateGain[i] = gate.process (gateGain[i]); // the dry hit itself opens the room
    roomGate = gate;

    if (roomRuns)
    {
        const float* send[2] = { convolutionRoom.send.getReadPointer (0), convolutionRoom.send.getReadPointer (ch > 1 ? 1 : 0) };
        const float* wet[2] = { convolutionRoom.wet.getReadPointer (0), convolutionRoom.wet.getReadPointer (ch > 1 ? 1 : 0) };
        // The mix constants and the channels in locals: the stores into the chunk would
        // otherwise make every sample load them again.
        const float share = chamberShare, roomWidth = s.roomWidth, roomLevel = s.roomLevel;
        float* const out[2] = { x[0], x[ch > 1 ? 1 : 0] };
        // The algorithmic room over the chunk first, both channels in lockstep.
        float* const fdn[2] = { scratch.getWritePointer (4), scratch.getWritePointer (5) };
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                fdn[c][i] = 0.8f * breath[c][i] + send[c][i];
        room.processRun (fdn, fdn, ch, n);
        const float fdnShare = 1.0f - share;
        if (ch == 2)
        {
            // Straight-line stereo, four samples at a time in SSE registers (the compiler
            // cannot prove the buffers apart), each lane the scalar tail's arithmetic in its
            // order.
            const __m128 vShare = _mm_set1_ps (share), vFdnShare = _mm_set1_ps (fdnShare);
            const __m128 half = _mm_set1_ps (0.5f), vWidth = _mm_set1_ps (roomWidth), vLevel = _mm_set1_ps (roomLevel);
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                const __m128 r0 = _mm_add_ps (_mm_mul_ps (vShare, _mm_loadu_ps (wet[0] + i)), _mm_mul_ps (vFdnShare, _mm_loadu_ps (fdn[0] + i)));
                const __m128 r1 = _mm_add_ps (_mm_mul_ps (vShare, _mm_loadu_ps (wet[1] + i)), _mm_mul_ps (vFdnShare, _mm_loadu_ps (fdn[1] + i)));
                const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (r0, r1), half), vWidth);
                const __m128 mid = _mm_mul_ps (_mm_add_ps (r0, r1), half);
                const __m128 gate = _mm_loadu_ps (gateGain + i);
                _mm_storeu_ps (out[0] + i, _mm_add_ps (_mm_loadu_ps (out[0] + i), _mm_mul_ps (_mm_mul_ps (vLevel, _mm_add_ps (mid, side)), gate)));
                _mm_storeu_ps (out[1] + i, _mm_add_ps (_mm_loadu_ps (out[1] + i), _mm_mul_ps (_mm_mul_ps (vLevel, _mm_sub_ps (mid, side)), gate)));
            }
            for (; i < n; ++i)
            {
                const float r0 = share * wet[0][i] + fdnShare * fdn[0][i];
                const float r1 = share * wet[1][i] + fdnShare * fdn[1][i];
                const float side = (r0 - r1) * 0.5f * roomWidth;
                const float mid = (r0 + r1) * 0.5f;
                out[0][i] += roomLevel * (mid + side) * gateGain[i];
                out[1][i] += roomLevel * (mid - side) * gateGain[i];
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out[0][i] += roomLevel * (share * wet[0][i] + fdnShare * fdn[0][i]) * gateGain[i];
        }
    }
    if (breathHeard)
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                if (breathGain[i] > 0.0f)
                    x[c][i] += breath[c][i];

    // The America peak over the chunk with both channels in lockstep, then the output level and
    // the mix.
    if (s.eqOn && s.ameOn)
    {
        ambrelo::IirPair* const americaPair[] = { &eq[Eq::americaPeak] };
        ambrelo::runPairs (americaPair, x, ch, n);
    }
    const float wet = s.wet, dryShare = 1.0f - s.wet;
    if (! outputGain.isSmoothing())
    {
        const float g = outputGain.getTargetValue();
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = g * x[c][i] * wet + dryShare * dry[c][i];
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGain.getNextValue();
            for (int c = 0; c < ch; ++c)
                x[c][i] = g * x[c][i] * wet + dryShare * dry[c][i];
        }
    }

    auto** channels = const_cast<float**> (x);
    if (s.limOn)
        limiter.processRun (channels, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (channels, ch, i);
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
