#include "TomProcessor.h"

#include "dsp/CpuFeatures.h"
#include "dsp/IirPairRun.h"
#include "frame/ChannelStrip.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h> // SSE2, part of every x86_64 target
#include <immintrin.h> // AVX, chosen at run time

namespace
{
using ambrelo::param::read;
using ambrelo::param::on;
using ambrelo::IirPair;

float peakOf (const float* v, int ch) noexcept
{
    return ch > 1 ? std::max (std::abs (v[0]), std::abs (v[1])) : std::abs (v[0]);
}

/** to[i] = peakOf ({ x[0][i], x[1][i] }, ch) on 0..n, four at a time: maxps (b, a) is
    b > a ? b : a, what std::max (a, b) picks, NaN included. */
void peakRun (const float* const* x, int ch, float* to, int n) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 p = _mm_and_ps (_mm_loadu_ps (x[0] + i), magnitude);
        if (ch > 1)
            p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x[1] + i), magnitude), p);
        _mm_storeu_ps (to + i, p);
    }
    for (; i < n; ++i)
    {
        const float v[2] = { x[0][i], x[ch > 1 ? 1 : 0][i] };
        to[i] = peakOf (v, ch);
    }
}

/** What the room's sum reads over a stereo piece. */
struct RoomSum
{
    float* x[2];
    const float* pan[2];
    const float* wet[2];
    const float* room[2];
    const float* gate;
    float wetShare, fdnShare, width, level;
};

/** The pan's scaling (left out where it is exactly 1: x * 1 is x) and the room's sum in one pass
    over x: each sample x * p + level * (mid +- side) * gate, the operations and their order as in
    a loop of each. The body of the forms below; V holds the lanes of one step (SSE2: four
    samples, AVX: eight). A macro rather than a template: GCC refuses to inline the AVX lanes'
    steps into a body compiled without the AVX target. */
#define AMBRELO_ADD_ROOM_STEREO(V) \
    float* const x0 = r.x[0]; \
    float* const x1 = r.x[1]; \
    const float *const p0 = r.pan[0], *const p1 = r.pan[1]; \
    const float *const w0 = r.wet[0], *const w1 = r.wet[1]; \
    const float *const f0 = r.room[0], *const f1 = r.room[1]; \
    const float* const g = r.gate; \
    int i = 0; \
    { \
        const auto wetShare = V::set (r.wetShare), fdnShare = V::set (r.fdnShare); \
        const auto width = V::set (r.width), level = V::set (r.level), half = V::set (0.5f); \
        for (; i + V::width <= n; i += V::width) \
        { \
            const auto r0 = V::add (V::mul (wetShare, V::load (w0 + i)), V::mul (fdnShare, V::load (f0 + i))); \
            const auto r1 = V::add (V::mul (wetShare, V::load (w1 + i)), V::mul (fdnShare, V::load (f1 + i))); \
            const auto side = V::mul (V::mul (V::sub (r0, r1), half), width); \
            const auto mid = V::mul (V::add (r0, r1), half); \
            const auto gain = V::load (g + i); \
            const auto a0 = panned ? V::mul (V::load (x0 + i), V::load (p0 + i)) : V::load (x0 + i); \
            const auto a1 = panned ? V::mul (V::load (x1 + i), V::load (p1 + i)) : V::load (x1 + i); \
            V::store (x0 + i, V::add (a0, V::mul (V::mul (level, V::add (mid, side)), gain))); \
            V::store (x1 + i, V::add (a1, V::mul (V::mul (level, V::sub (mid, side)), gain))); \
        } \
    } \
    for (; i < n; ++i) \
    { \
        const float r0 = r.wetShare * w0[i] + r.fdnShare * f0[i]; \
        const float r1 = r.wetShare * w1[i] + r.fdnShare * f1[i]; \
        const float side = (r0 - r1) * 0.5f * r.width; \
        const float mid = (r0 + r1) * 0.5f; \
        const float a0 = panned ? x0[i] * p0[i] : x0[i]; \
        const float a1 = panned ? x1[i] * p1[i] : x1[i]; \
        x0[i] = a0 + r.level * (mid + side) * g[i]; \
        x1[i] = a1 + r.level * (mid - side) * g[i]; \
    }

struct Sse2Lanes
{
    static constexpr int width = 4;
    static __m128 set (float v) noexcept { return _mm_set1_ps (v); }
    static __m128 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, __m128 v) noexcept { _mm_storeu_ps (p, v); }
    static __m128 add (__m128 a, __m128 b) noexcept { return _mm_add_ps (a, b); }
    static __m128 sub (__m128 a, __m128 b) noexcept { return _mm_sub_ps (a, b); }
    static __m128 mul (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); }
};

#define AMBRELO_AVX __attribute__ ((target ("avx")))

struct AvxLanes
{
    static constexpr int width = 8;
    [[gnu::always_inline]] AMBRELO_AVX static __m256 set (float v) noexcept { return _mm256_set1_ps (v); }
    [[gnu::always_inline]] AMBRELO_AVX static __m256 load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    [[gnu::always_inline]] AMBRELO_AVX static void store (float* p, __m256 v) noexcept { _mm256_storeu_ps (p, v); }
    [[gnu::always_inline]] AMBRELO_AVX static __m256 add (__m256 a, __m256 b) noexcept { return _mm256_add_ps (a, b); }
    [[gnu::always_inline]] AMBRELO_AVX static __m256 sub (__m256 a, __m256 b) noexcept { return _mm256_sub_ps (a, b); }
    [[gnu::always_inline]] AMBRELO_AVX static __m256 mul (__m256 a, __m256 b) noexcept { return _mm256_mul_ps (a, b); }
};

/** The processor's widest form: the same operations lane by lane, no multiply-add formed, so
    the same bits either way. */
template <bool panned>
AMBRELO_AVX void addRoomStereoAvx (const RoomSum& r, int n) noexcept
{
    AMBRELO_ADD_ROOM_STEREO (AvxLanes)
}

template <bool panned>
void addRoomStereoSse2 (const RoomSum& r, int n) noexcept
{
    AMBRELO_ADD_ROOM_STEREO (Sse2Lanes)
}

/** The mix of one channel: v = d * p * wetDry + level * v * wet, the dry side unscaled (d * 1 is
    d) where the pan is exactly 1 or the piece is mono. */
#define AMBRELO_MIX(V) \
    int i = 0; \
    { \
        const auto dryShare = V::set (m.wetDry), wetShare = V::set (m.wet); \
        for (; i + V::width <= n; i += V::width) \
        { \
            const auto dry = panned ? V::mul (V::load (m.dry + i), V::load (m.pan + i)) : V::load (m.dry + i); \
            const auto wet = V::mul (V::mul (V::load (m.level + i), V::load (m.v + i)), wetShare); \
            V::store (m.v + i, V::add (V::mul (dry, dryShare), wet)); \
        } \
    } \
    for (; i < n; ++i) \
        m.v[i] = (panned ? m.dry[i] * m.pan[i] : m.dry[i]) * m.wetDry + m.level[i] * m.v[i] * m.wet;

/** What one channel's mix reads and writes. */
struct MixRun
{
    float* v;
    const float* dry;
    const float* pan;
    const float* level;
    float wetDry, wet;
};

template <bool panned>
AMBRELO_AVX void mixAvx (const MixRun& m, int n) noexcept
{
    AMBRELO_MIX (AvxLanes)
}

template <bool panned>
void mixSse2 (const MixRun& m, int n) noexcept
{
    AMBRELO_MIX (Sse2Lanes)
}
#undef AMBRELO_MIX
#undef AMBRELO_ADD_ROOM_STEREO
#undef AMBRELO_AVX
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
    for (int start = 0; start < n; start += passPiece)
    {
        float* piece[2] = { x[0] + start, x[1] + start };
        firstPassPiece (piece, ch, start, std::min (passPiece, n - start), s);
    }
}

// Stage by stage over a piece of the chunk: every block still sees its samples in order and its
// input as the per-sample chain gave it, while the filters run both channels in lockstep.
void TomProcessor::firstPassPiece (float* const* x, int ch, int start, int n, const ChunkSettings& s) noexcept
{
    auto** channels = const_cast<float**> (x);
    float scratch[2][passPiece];
    float* band[2] = { scratch[0], scratch[1] };

    for (int c = 0; c < ch; ++c)
    {
        float* dry = dryCopy.getWritePointer (c, start);
        auto& align = sync.delays[c];
        auto& dryLine = dryDelay[(size_t) c];
        float* v = x[c];
        satellite.processRun (c, start, v, n);
        align.processRun (v, v, n);
        // The aligned, cleaned input before any tone: the mix's dry side and the key of the
        // room gate and the breath, in time with the gated path.
        dryLine.processRun (v, dry, n);
    }
    // The low cut runs whatever the switches say. The gate hears the tuned band (the low cut's
    // output through the key's band-pass) 5 ms before the audio it acts on: one run, the low
    // cut's output tapped back into x.
    IirPair* lowCutAndKey[] = { &eq.lowCut[0], &eq.lowCut[1], &gateKeyFilter };
    ambrelo::runPairsTapped<1> (lowCutAndKey, x, band, ch, n, x);
    for (int c = 0; c < ch; ++c)
        gateDelay[(size_t) c].processRun (x[c], x[c], n);
    // The gate over the piece, then the bleed reducer's run (its filters in lanes): the reducer
    // reads each sample after the gate has written it, as before.
    // The key: the larger magnitude of the channels' bands, four at a time. maxps (b, a) is
    // b > a ? b : a, what std::max (a, b) picks, so a NaN band counts as 0 as in the plain loop.
    float keys[passPiece];
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m128 key = _mm_setzero_ps();
        for (int c = 0; c < ch; ++c)
            key = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (band[c] + k), magnitude), key);
        _mm_storeu_ps (keys + k, key);
    }
    for (; k < n; ++k)
    {
        float key = 0.0f;
        for (int c = 0; c < ch; ++c)
            key = std::max (key, std::abs (band[c][k]));
        keys[k] = key;
    }
    if (s.gateOn)
        gate.processKeyed (channels, ch, keys, n);
    else
        for (int i = 0; i < n; ++i)
            gate.followKey (keys[i]);
    bleedReducer.processRun (x, ch, n);

    if (s.eqOn)
    {
        if (s.nevadaOn)
        {
            // The body peak and the cut in one run: the body's output (the cut's input, which
            // the level match compares with) goes back into x as the run's tap.
            IirPair* nevada[] = { &eq.bodyPeak, &eq.nevadaCut[0], &eq.nevadaCut[1], &eq.nevadaShelf };
            ambrelo::runPairs (nevada, x, band, ch, n, x);
            // The cut shapes the tone, never the level: the match's gains first, then the
            // scaling in a loop of its own.
            float gain[passPiece], outPeak[passPiece];
            peakRun (x, ch, gain, n);
            peakRun (band, ch, outPeak, n);
            nevadaMatch.updateRun (gain, outPeak, gain, n);
            for (int c = 0; c < ch; ++c)
                for (int i = 0; i < n; ++i)
                    x[c][i] = gain[i] * band[c][i];
        }
        else
        {
            IirPair* body[] = { &eq.bodyPeak };
            ambrelo::runPairs (body, x, ch, n);
        }
        if (s.stickOn)
        {
            // The stick and air filters feed the exciter, which runs them with its band filters.
            IirPair* const stick[] = { &eq.stickPeak, &eq.airShelf };
            exciter.processRun (x, ch, n, stick);
            attackLayer.processBlock (x, ch, n);
        }
    }
    else if (s.stickOn)
    {
        attackLayer.processBlock (x, ch, n);
    }

    if (s.slam > 0.0f)
    {
        // Parallel compression, under its own control whatever the switches say: on a copy of
        // the piece (the compressor touches only the sample it is given), added back after it.
        // After the squeeze it runs in series with it, their envelopes side by side.
        float slamData[2][passPiece];
        float* slamChannels[2] = { slamData[0], slamData[1] };
        if (s.dynOn)
        {
            ambrelo::SqueezeComp::processInSeries (squeeze, slamComp, channels, slamChannels, ch, 0, n);
        }
        else
        {
            for (int c = 0; c < ch; ++c)
                std::copy (x[c], x[c] + n, slamChannels[c]);
            slamComp.process (slamChannels, ch, 0, n);
        }
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] += s.slam * 0.7f * slamChannels[c][i];
    }
    else if (s.dynOn)
    {
        squeeze.process (channels, ch, 0, n);
    }

    IirPair* split[] = { &eq.splitLowPass };
    if (s.transOn)
    {
        // The attack of the whole tom, the sustain of its low band only.
        float peak[passPiece];
        float high[2][passPiece];
        for (int i = 0; i < n; ++i)
            peak[i] = ambrelo::TransientShaper::peakOf (x, ch, i);
        transient.attack.processRun (x, ch, n);
        ambrelo::runPairs (split, x, band, ch, n);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                high[c][i] = x[c][i] - band[c][i];
        transient.sustain.processRun (band, ch, n);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = high[c][i] + band[c][i];
        transient.matchLevelRun (x, ch, peak, n);
    }
    else
    {
        // Kept current, so switching the shaper on starts from the present signal.
        ambrelo::runPairs (split, x, band, ch, n);
    }
}

void TomProcessor::prepareRoomSend (float* const* x, int ch, int n) noexcept
{
    chamber.feed (x, ch, n);
}

void TomProcessor::secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept
{
    for (int start = 0; start < n; start += passPiece)
    {
        float* piece[2] = { x[0] + start, x[1] + start };
        secondPassPiece (piece, ch, start, std::min (passPiece, n - start), roomRuns, s);
    }
}

void TomProcessor::secondPassPiece (float* const* x, int ch, int start, int n, bool roomRuns,
                                    const ChunkSettings& s) noexcept
{
    const float* dry[2] = { dryCopy.getReadPointer (0, start), dryCopy.getReadPointer (ch - 1, start) };
    float panned[2][passPiece];
    float breathData[passPiece], gateGainData[passPiece];
    float roomData[2][passPiece];
    float* roomIo[2] = { roomData[0], roomData[1] };
    // The breath, the room gate and the pan hand nothing to one another or to the room: each
    // goes over the piece on its own, then the room over the whole piece, then the sum.
    if (breath.amount > 0.0f)
    {
        for (int i = 0; i < n; ++i)
            breathData[i] = breath.process (dry[0][i]);
    }
    else
    {
        // Silent: process would return 0 on every sample, and its detector and envelopes move
        // on exactly as the gains' run moves them.
        breath.gainsForKeys (dry[0], breathData, n);
        std::fill (breathData, breathData + n, 0.0f);
    }
    if (roomGate.enabled)
        for (int i = 0; i < n; ++i)
        {
            float key = 0.0f;
            for (int c = 0; c < ch; ++c)
                key = std::max (key, std::abs (dry[c][i]));
            gateGainData[i] = roomGate.process (key); // the dry hit itself opens the room
        }
    else
        std::fill (gateGainData, gateGainData + n, 1.0f); // what an off gate gives, its state untouched
    const bool panMoving = panLeft.isSmoothing() || panRight.isSmoothing();
    if (panMoving)
    {
        for (int i = 0; i < n; ++i)
        {
            panned[0][i] = panLeft.getNextValue();
            panned[1][i] = panRight.getNextValue();
        }
    }
    else
    {
        // What getNextValue gives once a smoother has arrived.
        std::fill (panned[0], panned[0] + n, panLeft.getTargetValue());
        std::fill (panned[1], panned[1] + n, panRight.getTargetValue());
    }
    const bool avx = ambrelo::cpu::hasAvx();
    // A centred pan that has arrived scales by exactly 1.
    const bool panUnity = ! panMoving && panLeft.getTargetValue() == 1.0f && panRight.getTargetValue() == 1.0f;
    if (roomRuns)
    {
        for (int c = 0; c < ch; ++c)
        {
            const float* send = chamber.send.getReadPointer (c, start);
            for (int i = 0; i < n; ++i)
                roomData[c][i] = send[i] + 0.8f * breathData[i];
        }
        room.processRun (roomIo, roomIo, ch, n);
    }

    // The sum: the room (the chamber's share and the feedback room's, widened) over the panned
    // piece, then the breath. The room reads nothing of x, so the pan's scaling waits for it.
    const float wetShare = chamberShare * 1.6f;
    const float fdnShare = 1.0f - chamberShare;
    if (ch == 2 && roomRuns)
    {
        const RoomSum sum { { x[0], x[1] }, { panned[0], panned[1] },
                            { chamber.wet.getReadPointer (0, start), chamber.wet.getReadPointer (1, start) },
                            { roomData[0], roomData[1] }, gateGainData, wetShare, fdnShare, s.roomWidth, s.roomLevel };
        if (panUnity)
            (avx ? addRoomStereoAvx<false> : addRoomStereoSse2<false>) (sum, n);
        else
            (avx ? addRoomStereoAvx<true> : addRoomStereoSse2<true>) (sum, n);
    }
    else if (ch == 2 && ! panUnity)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] *= panned[c][i];
    }
    else if (roomRuns)
    {
        const float* wet = chamber.wet.getReadPointer (0, start);
        for (int i = 0; i < n; ++i)
            x[0][i] += s.roomLevel * (wetShare * wet[i] + fdnShare * roomData[0][i]) * gateGainData[i];
    }
    if (breath.amount > 0.0f)
        for (int i = 0; i < n; ++i)
        {
            const float q = breathData[i];
            if (q != 0.0f)
                for (int c = 0; c < ch; ++c)
                    x[c][i] += 0.6f * q * (ch == 2 ? panned[c][i] : 1.0f);
        }

    if (s.eqOn)
    {
        if (s.ameOn)
        {
            IirPair* voicing[] = { &america.band[0], &america.band[1], &america.band[2] };
            ambrelo::runPairs (voicing, x, ch, n);
        }
        if (channel.active())
            channel.processBlock (x, ch, n);
    }

    // The mix, then the limiter in a loop of its own: it reads only the mixed sample it acts on.
    // The output gain's steps first, so that each channel's mix is a plain loop.
    const float wetDry = 1.0f - s.wet;
    float levelData[passPiece];
    if (outputGain.isSmoothing())
        for (int i = 0; i < n; ++i)
            levelData[i] = outputGain.getNextValue();
    else
        std::fill (levelData, levelData + n, outputGain.getTargetValue());
    // A mono piece, or a pan at exactly 1, leaves the dry side unscaled.
    const bool scaledDry = ch == 2 && ! panUnity;
    for (int c = 0; c < ch; ++c)
    {
        const MixRun m { x[c], dry[c], panned[c], levelData, wetDry, s.wet };
        if (scaledDry)
            (avx ? mixAvx<true> : mixSse2<true>) (m, n);
        else
            (avx ? mixAvx<false> : mixSse2<false>) (m, n);
    }

    auto** channels = const_cast<float**> (x);
    if (s.limOn)
        limiter.processRun (channels, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (channels, ch, i);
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
