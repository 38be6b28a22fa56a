#include "dsp/RoomFdn.h"

#include "dsp/CpuFeatures.h"
#include "dsp/IirPairRun.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include <xmmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace ambrelo
{
namespace
{
// Line lengths in samples at 44.1 kHz before the 0.38 scale, group by group (mutually prime, so
// the echoes of the lines never pile up on one another).
constexpr int baseLengths[RoomFdn::numLines] = { 3407, 1823, 859, 331, 4801, 2909, 1153, 461, 7607, 4217, 2269, 1597 };
} // namespace

void RoomFdn::prepare (double sr)
{
    sampleRate = sr;
    const float t = (float) (sr / 44100.0);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numLines; ++k)
        {
            const float stretch = c == 1 ? 1.037f : 1.0f;
            const int size = std::max (1, juce::roundToInt ((float) baseLengths[k] * 0.38f * t * stretch));
            // A line of n samples returns its input of n - 1 steps earlier.
            auto& line = lines[c][k];
            line.buffer.assign ((size_t) size, 0.0f);
            line.writePos = 0;
            line.delay = size - 1;
        }
    for (int c = 0; c < 2; ++c)
    {
        shortestDelay[c] = maxAhead;
        for (const auto& line : lines[c])
            shortestDelay[c] = std::min (shortestDelay[c], line.delay);
    }

    for (auto& line : preDelay)
    {
        const int keep = line.delay;
        line.buffer.assign ((size_t) std::max (2, juce::roundToInt (0.15 * sr) + 2), 0.0f);
        line.writePos = 0;
        line.delay = std::clamp (keep, 0, (int) line.buffer.size() - 1);
    }

    inputHighPass.setHighPass (sr, std::min (0.45f * (float) sr, highPassHz), 0.7071f);
    setTunePeak (200.0f);
    // 0.9375 at 44.1 kHz, less at higher rates. Below about 38.8 kHz the value would pass 1 and
    // turn the smoother into a Nyquist boost; it stops at a plain pass instead.
    inputCoef = std::min (1.0f, 0.9375f / std::sqrt (t));
    dampingCoef = 0.038627125f;
    reset();
}

void RoomFdn::reset() noexcept
{
    for (auto& channel : lines)
        for (auto& line : channel)
            line.clear();
    for (auto& line : preDelay)
        line.clear();
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < linesPerGroup; ++k)
        {
            loopOut[c][k] = 0.0f;
            damped[c][k] = 0.0f;
            saturator[c][k].reset();
        }
        lowLeak[c] = 0.0f;
        inputSmooth[c] = 0.0f;
    }
    inputHighPass.reset();
    tunePeak.reset();
    for (auto& a : ahead)
    {
        a.pos = a.size = 0;
        a.resetDue = false;
    }
}

namespace
{
/** Writes the next n inputs (n <= its size). */
void writeAhead (DelayLine& line, const float* in, int n) noexcept
{
    const int size = (int) line.buffer.size();
    const int first = std::min (n, size - line.writePos);
    std::copy_n (in, first, line.buffer.data() + line.writePos);
    std::copy_n (in + first, n - first, line.buffer.data());
    line.writePos += n;
    if (line.writePos >= size)
        line.writePos -= size;
}
} // namespace

void RoomFdn::flushFirstGroup (int c) noexcept
{
    auto& a = ahead[c];
    for (int k = 0; k < linesPerGroup; ++k)
        writeAhead (lines[c][k], a.firstIn[k], a.pos);
    a.pos = a.size = 0;
}

void RoomFdn::workAhead (int c) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpu::hasAvx())
    {
        workAheadWide (c);
        return;
    }
#endif
    workAheadIn (c);
}

#if defined(__x86_64__) && defined(__GNUC__)
void RoomFdn::workAheadWide (int c) noexcept
{
    workAheadIn (c);
}
#endif

namespace
{
/** Eight floats: plain vector arithmetic, which each form compiles into its own registers (two
    SSE2 registers, one AVX register); every lane the scalar operations. */
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = std::int32_t __attribute__ ((vector_size (32)));

template <typename V>
[[gnu::always_inline]] inline void loadAs (V& v, const float* p) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline void storeAs (float* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

/** Where the cascade past the first group reads and writes over a stretch: the twelve lines'
    outputs (read), the eight later lines' inputs (written), the sums and the saturators' drives. */
struct Cascade
{
    const float* read[RoomFdn::numLines];
    float* write[2 * RoomFdn::linesPerGroup];
    float* sum;
    float* drive[RoomFdn::linesPerGroup];
};

/** The cascade at sample t (V = float) or at t..t + 7 (V = Floats8), its sum into s: every
    line's output is read before any input is written, as the lines' writes trail their reads
    within a stretch (a position is read before it is written, and written values are read only
    after it). */
template <typename V>
[[gnu::always_inline]] inline void cascadeAt (const Cascade& k, int t, V& s) noexcept
{
    constexpr int four = RoomFdn::linesPerGroup;
    V o[3][four];
#pragma GCC unroll 12
    for (int l = 0; l < RoomFdn::numLines; ++l)
        loadAs<V> (o[l / four][l % four], k.read[l] + t);
#pragma GCC unroll 2
    for (int group = 0; group < 2; ++group)
    {
        const V sum = o[group][0] + o[group][1] + o[group][2] + o[group][3];
#pragma GCC unroll 4
        for (int j = 0; j < four; ++j)
            storeAs<V> (k.write[group * four + j] + t, 2.0f * o[group][j] - sum);
    }
    s = o[2][0] + o[2][1] + o[2][2] + o[2][3];
    // The room's output, scaled as it goes out (the scale keeps a sum finite or not).
    storeAs<V> (k.sum + t, s * 0.125f);
#pragma GCC unroll 4
    for (int j = 0; j < four; ++j)
        storeAs<V> (k.drive[j] + t, 2.2f * (2.0f * o[2][j] - s));
}
} // namespace

[[gnu::always_inline]] inline void RoomFdn::workAheadIn (int c) noexcept
{
    // No line's output over the stretch depends on an input within it (the stretch is no longer
    // than the shortest delay): each group's outputs and the next group's inputs go sample by
    // sample straight from and into the lines, the first group's inputs follow sample by sample
    // in processSample. A line whose stretch to read or to write runs past the end of its buffer
    // is read from or written into a copy instead (a few of the twenty in a stretch), so the
    // loop runs on plain pointers.
    flushFirstGroup (c);
    int n = std::min ({ aheadLimit, shortestDelay[c], maxAhead });
    // The saturators run a stretch fastest in whole multiples of 32 (their widest forms take
    // 64 or 32 values at once, a rest of 8 goes as one chain of dependent steps): a few samples
    // less per stretch cost less than that rest.
    if (n > 64)
        n -= n % 32;
    DelayLine* line = lines[c];
    auto& a = ahead[c];
    float drive[linesPerGroup][maxAhead];
    float copies[numLines + 2 * linesPerGroup][maxAhead];
    int copiesUsed = 0;
    float* writeCopy[numLines] {};
    Cascade k;
    for (int l = 0; l < numLines; ++l)
    {
        const int size = (int) line[l].buffer.size();
        float* data = line[l].buffer.data();
        int readPos = line[l].writePos - line[l].delay;
        if (readPos < 0)
            readPos += size;
        if (size - readPos >= n)
            k.read[l] = data + readPos;
        else
        {
            float* copy = copies[copiesUsed++];
            const int first = size - readPos;
            std::copy_n (data + readPos, first, copy);
            std::copy_n (data, n - first, copy + first);
            k.read[l] = copy;
        }
        if (l >= linesPerGroup)
        {
            if (size - line[l].writePos >= n)
                k.write[l - linesPerGroup] = data + line[l].writePos;
            else
                k.write[l - linesPerGroup] = writeCopy[l] = copies[copiesUsed++];
        }
    }
    k.sum = a.out;
    for (int j = 0; j < linesPerGroup; ++j)
        k.drive[j] = drive[j];

    // A sum is non-finite where its exponent bits are all set: those bits alone are then the
    // pattern of +infinity, which the test compares as floats, so that it stays in vectors
    // where the processor has no wide integer comparison.
    const Floats8 exponent = (Floats8) (Ints8 {} + 0x7f800000);
    Ints8 badLanes {};
    std::uint32_t bad = 0;
    int at = 0;
    for (; at + 8 <= n; at += 8)
    {
        Floats8 sum;
        cascadeAt (k, at, sum);
        badLanes |= (Floats8) ((Ints8) sum & (Ints8) exponent) == exponent;
    }
    for (; at < n; ++at)
    {
        float sum;
        cascadeAt (k, at, sum);
        bad |= (std::bit_cast<std::uint32_t> (sum) & 0x7f800000u) == 0x7f800000u;
    }
    for (int j = 0; j < 8; ++j)
        bad |= badLanes[j] != 0 ? 1u : 0u;
    for (int l = linesPerGroup; l < numLines; ++l)
    {
        if (writeCopy[l] != nullptr)
            writeAhead (line[l], writeCopy[l], n);
        else
        {
            line[l].writePos += n;
            if (line[l].writePos >= (int) line[l].buffer.size())
                line[l].writePos -= (int) line[l].buffer.size();
        }
    }

    // Where the sum turns non-finite the room starts over from silence: the stretch ends there.
    // The sums were tested as they were made; the first bad one is looked for only when there
    // is one.
    int size = n;
    if (bad != 0) [[unlikely]]
        for (int t = 0; t < n; ++t)
            if (! std::isfinite (a.out[t]))
            {
                size = t;
                break;
            }
    // Each line's saturator over the stretch, its outputs scaled back by sample: four at a
    // time turned from line order into sample order in SSE registers.
    float (*shaped)[maxAhead] = drive;
    for (int k = 0; k < linesPerGroup; ++k)
        saturator[c][k].processRun (shaped[k], shaped[k], size);
    const __m128 scale = _mm_set1_ps (2.2f);
    int t = 0;
    for (; t + 4 <= size; t += 4)
    {
        __m128 r0 = _mm_div_ps (_mm_loadu_ps (shaped[0] + t), scale);
        __m128 r1 = _mm_div_ps (_mm_loadu_ps (shaped[1] + t), scale);
        __m128 r2 = _mm_div_ps (_mm_loadu_ps (shaped[2] + t), scale);
        __m128 r3 = _mm_div_ps (_mm_loadu_ps (shaped[3] + t), scale);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (a.loop[t], r0);
        _mm_storeu_ps (a.loop[t + 1], r1);
        _mm_storeu_ps (a.loop[t + 2], r2);
        _mm_storeu_ps (a.loop[t + 3], r3);
    }
    for (; t < size; ++t)
        for (int k = 0; k < linesPerGroup; ++k)
            a.loop[t][k] = shaped[k][t] / 2.2f;
    a.pos = 0;
    a.size = size;
    a.resetDue = size < n;
}

void RoomFdn::processRun (const float* const* in, float* const* out, int ch, int n) noexcept
{
    ch = ch > 1 ? 2 : 1;
    bool worksAhead = true;
    for (int c = 0; c < ch; ++c)
        worksAhead = worksAhead && std::min (aheadLimit, shortestDelay[c]) > 0;
    const auto inTurn = [&] (int from, int firstChannel)
    {
        for (int i = from; i < n; ++i)
            for (int c = i == from ? firstChannel : 0; c < ch; ++c)
                out[c][i] = processSample (c, in[c][i]);
    };
    if (! worksAhead)
    {
        inTurn (0, 0);
        return;
    }

    // The input side hands nothing to the loop's state, so it runs ahead over a piece. Where the
    // loop starts over (a reset, which clears the input side too), the rest goes in turn.
    constexpr int piece = 128;
    float smoothData[2][piece];
    float* smoothed[2] = { smoothData[0], smoothData[1] };
    IirPair* inputFilters[] = { &inputHighPass, &tunePeak };
    [[maybe_unused]] const bool wide = cpu::hasAvx();
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        for (int c = 0; c < ch; ++c)
        {
            for (int i = 0; i < m; ++i)
                smoothed[c][i] = sanitize (in[c][start + i]);
            preDelay[c].processRun (smoothed[c], smoothed[c], m);
        }
        runPairs (inputFilters, smoothed, ch, m);
#if defined(__x86_64__) && defined(__GNUC__)
        // The wide loop of both channels runs the smoothers itself, their chain of dependent
        // steps beside the damping's instead of a pass of its own: the piece stays filtered but
        // not smoothed, and a step taken alone smooths its own sample.
        const bool smoothInLoop = ch == 2 && wide;
#else
        const bool smoothInLoop = false;
#endif
        if (ch == 2 && ! smoothInLoop)
        {
            // The two channels' smoothers in two lanes: one chain of dependent steps, not two
            // after each other.
            const __m128 keep = _mm_set1_ps (1.0f - inputCoef), take = _mm_set1_ps (inputCoef);
            __m128 s = _mm_setr_ps (inputSmooth[0], inputSmooth[1], 0.0f, 0.0f);
            for (int i = 0; i < m; ++i)
            {
                const __m128 x = _mm_unpacklo_ps (_mm_load_ss (smoothed[0] + i), _mm_load_ss (smoothed[1] + i));
                s = _mm_add_ps (_mm_mul_ps (keep, s), _mm_mul_ps (take, x));
                _mm_store_ss (smoothed[0] + i, s);
                _mm_store_ss (smoothed[1] + i, _mm_shuffle_ps (s, s, 1));
            }
            _mm_store_ss (inputSmooth, s);
            _mm_store_ss (inputSmooth + 1, _mm_shuffle_ps (s, s, 1));
        }
        else if (ch == 1)
        {
            float s = inputSmooth[0];
            for (int i = 0; i < m; ++i)
                smoothed[0][i] = s = (1.0f - inputCoef) * s + inputCoef * smoothed[0][i];
            inputSmooth[0] = s;
        }

        for (int i = 0; i < m;)
        {
            // Until a channel's stretch ends the two channels' loops share nothing (a restart,
            // the one step that touches both, comes only there): each runs on its own.
            int together = m - i;
            for (int c = 0; c < ch; ++c)
                together = std::min (together, ahead[c].size - ahead[c].pos);
            if (together > 0)
            {
#if defined(__x86_64__) && defined(__GNUC__)
                if (smoothInLoop)
                {
                    const float* from[2] = { smoothed[0] + i, smoothed[1] + i };
                    float* to[2] = { out[0] + start + i, out[1] + start + i };
                    loopRunBoth (from, to, together);
                }
                else
#endif
                    for (int c = 0; c < ch; ++c)
                        loopRun (c, smoothed[c] + i, out[c] + start + i, together);
                i += together;
                continue;
            }
            for (int c = 0; c < ch; ++c)
            {
                auto& a = ahead[c];
                if (a.pos == a.size) [[unlikely]]
                {
                    // What processSample does at the end of a stretch.
                    bool restart = a.resetDue;
                    if (! restart)
                    {
                        workAhead (c);
                        restart = a.resetDue && a.size == 0;
                    }
                    if (restart)
                    {
                        reset();
                        out[c][start + i] = 0.0f;
                        inTurn (start + i, c + 1);
                        return;
                    }
                }
                if (smoothInLoop)
                {
                    inputSmooth[c] = (1.0f - inputCoef) * inputSmooth[c] + inputCoef * smoothed[c][i];
                    out[c][start + i] = loopStep (c, inputSmooth[c]);
                }
                else
                    out[c][start + i] = loopStep (c, smoothed[c][i]);
            }
            ++i;
        }
    }
}

void RoomFdn::loopRun (int c, const float* in, float* out, int n) noexcept
{
    // The four lines' damping in the lanes of one SSE register, each lane the scalar
    // arithmetic of its line.
    auto& a = ahead[c];
    const __m128 keep = _mm_set1_ps (1.0f - dampingCoef), damping = _mm_set1_ps (dampingCoef), fb = _mm_set1_ps (feedback);
    __m128 d = _mm_loadu_ps (damped[c]);
    __m128 looped = _mm_loadu_ps (loopOut[c]);
    float leak = lowLeak[c];
    const float feedbackNow = feedback, leakCoef = lowLeakCoef;
    const int first = a.pos;
    for (int t = 0; t < n; ++t)
    {
        const int i = first + t;
        d = _mm_add_ps (_mm_mul_ps (keep, looped), _mm_mul_ps (damping, d));
        const float d0 = _mm_cvtss_f32 (d);
        leak = 0.99f * leak - d0 * leakCoef;
        alignas (16) float w[linesPerGroup];
        _mm_store_ps (w, _mm_add_ps (_mm_mul_ps (d, fb), _mm_set1_ps (in[t])));
        a.firstIn[0][i] = (leak + d0) * feedbackNow + in[t];
        for (int k = 1; k < linesPerGroup; ++k)
            a.firstIn[k][i] = w[k];
        looped = _mm_loadu_ps (a.loop[i]);
        out[t] = a.out[i];
    }
    a.pos = first + n;
    _mm_storeu_ps (damped[c], d);
    _mm_storeu_ps (loopOut[c], looped);
    lowLeak[c] = leak;
}

#if defined(__x86_64__) && defined(__GNUC__)
void RoomFdn::loopRunBoth (const float* const* in, float* const* out, int n) noexcept
{
    auto& a0 = ahead[0];
    auto& a1 = ahead[1];
    const __m256 keep = _mm256_set1_ps (1.0f - dampingCoef), damping = _mm256_set1_ps (dampingCoef), fb = _mm256_set1_ps (feedback);
    __m256 d = _mm256_loadu2_m128 (damped[1], damped[0]);
    __m256 looped = _mm256_loadu2_m128 (loopOut[1], loopOut[0]);
    // The two low leaks in the low lanes of one register.
    __m128 leak = _mm_setr_ps (lowLeak[0], lowLeak[1], 0.0f, 0.0f);
    const __m128 leakKeep = _mm_set1_ps (0.99f), leakCoef = _mm_set1_ps (lowLeakCoef), feedbackNow = _mm_set1_ps (feedback);
    // The two channels' input smoothers in the low lanes of one register, as processRun runs them.
    const __m128 smoothKeep = _mm_set1_ps (1.0f - inputCoef), smoothTake = _mm_set1_ps (inputCoef);
    __m128 smooth = _mm_setr_ps (inputSmooth[0], inputSmooth[1], 0.0f, 0.0f);
    const int first0 = a0.pos, first1 = a1.pos;
    for (int t = 0; t < n; ++t)
    {
        const int i0 = first0 + t, i1 = first1 + t;
        d = _mm256_add_ps (_mm256_mul_ps (keep, looped), _mm256_mul_ps (damping, d));
        const __m128 d0 = _mm_unpacklo_ps (_mm256_castps256_ps128 (d), _mm256_extractf128_ps (d, 1));
        leak = _mm_sub_ps (_mm_mul_ps (leakKeep, leak), _mm_mul_ps (d0, leakCoef));
        smooth = _mm_add_ps (_mm_mul_ps (smoothKeep, smooth), _mm_mul_ps (smoothTake, _mm_unpacklo_ps (_mm_set_ss (in[0][t]), _mm_set_ss (in[1][t]))));
        const __m128 x = smooth;
        alignas (16) float lead[4];
        _mm_store_ps (lead, _mm_add_ps (_mm_mul_ps (_mm_add_ps (leak, d0), feedbackNow), x));
        alignas (32) float w[2 * linesPerGroup];
        _mm256_store_ps (w, _mm256_add_ps (_mm256_mul_ps (d, fb), _mm256_set_m128 (_mm_shuffle_ps (x, x, 0x55), _mm_shuffle_ps (x, x, 0))));
        a0.firstIn[0][i0] = lead[0];
        a1.firstIn[0][i1] = lead[1];
        for (int k = 1; k < linesPerGroup; ++k)
        {
            a0.firstIn[k][i0] = w[k];
            a1.firstIn[k][i1] = w[linesPerGroup + k];
        }
        looped = _mm256_loadu2_m128 (a1.loop[i1], a0.loop[i0]);
        out[0][t] = a0.out[i0];
        out[1][t] = a1.out[i1];
    }
    a0.pos = first0 + n;
    a1.pos = first1 + n;
    _mm256_storeu2_m128 (damped[1], damped[0], d);
    _mm256_storeu2_m128 (loopOut[1], loopOut[0], looped);
    alignas (16) float leaks[4];
    _mm_store_ps (leaks, leak);
    lowLeak[0] = leaks[0];
    lowLeak[1] = leaks[1];
    _mm_store_ss (inputSmooth, smooth);
    _mm_store_ss (inputSmooth + 1, _mm_shuffle_ps (smooth, smooth, 1));
}
#endif

void RoomFdn::setTunePeak (float hz) noexcept
{
    const float f = hz < 40.0f ? 40.0f : std::min (0.4f * (float) sampleRate, hz);
    tunePeak.setPeak (sampleRate, f, 3.0f, std::pow (10.0f, -0.3f));
}

void RoomFdn::setSustain (float s) noexcept
{
    feedback = 0.0625f + 0.03125f * s;
    lowLeakCoef = (0.3f - 0.22f * s) * 0.25f * 0.1f;
}

void RoomFdn::setPreDelay (int samples) noexcept
{
    for (auto& line : preDelay)
        line.delay = std::clamp (samples, 0, std::max (0, (int) line.buffer.size() - 1));
}

void RoomFdn::snapToZero() noexcept
{
    inputHighPass.snapToZero();
    tunePeak.snapToZero();
    auto snap = [] (float& v) { if (std::abs (v) <= 1.0e-8f) v = 0.0f; };
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < linesPerGroup; ++k)
        {
            snap (loopOut[c][k]);
            snap (damped[c][k]);
        }
        snap (lowLeak[c]);
        snap (inputSmooth[c]);
    }
}
} // namespace ambrelo
