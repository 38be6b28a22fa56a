#include "dsp/TransientStage.h"

#include "dsp/CpuFeatures.h"

#include <emmintrin.h> // SSE2, part of every x86_64 target
#include <immintrin.h> // the AVX form, chosen only where the processor runs it

#include <limits>

namespace ambrelo
{
void TransientStage::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        fastA[c] = slowA[c] = fastB[c] = slowB[c] = 0.0;
    useSetA = false;
}

namespace
{
/** sanitize on every lane: +0 for NaN, infinities, denormals and zeros. */
[[gnu::always_inline]] inline __m128 sanitizeLanes (__m128 x) noexcept
{
    const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 ok = _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                  _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max())));
    return _mm_and_ps (x, ok);
}

/** The stage's smooth() for both smoothers: x k + s m, below 1e-30 (or NaN) zero. The floor is a
    branch rather than a mask, so the recurrences do not wait on its comparison; it is taken
    only where a smoother falls silent. */
[[gnu::always_inline]] inline void smoothBoth (__m128d x, __m128d& f, __m128d& s, __m128d fastIn, __m128d fastKeep,
                                               __m128d slowIn, __m128d slowKeep) noexcept
{
    f = _mm_add_pd (_mm_mul_pd (x, fastIn), _mm_mul_pd (f, fastKeep));
    s = _mm_add_pd (_mm_mul_pd (x, slowIn), _mm_mul_pd (s, slowKeep));
    const __m128d floor = _mm_set1_pd (1.0e-30);
    const __m128d keepF = _mm_cmpgt_pd (f, floor), keepS = _mm_cmpgt_pd (s, floor);
    if (_mm_movemask_pd (_mm_and_pd (keepF, keepS)) != 3) [[unlikely]]
    {
        f = _mm_and_pd (f, keepF);
        s = _mm_and_pd (s, keepS);
    }
}

struct Lanes
{
    __m128d fastIn, fastKeep, slowIn, slowKeep;

    /** One sample of both lanes through the state set f, s: the stage's float results. */
    [[gnu::always_inline]] __m128 step (__m128 in, __m128d& f, __m128d& s) const noexcept
    {
        const __m128d x = _mm_cvtps_pd (sanitizeLanes (in));
        return _mm_cvtpd_ps (product (x, _mm_andnot_pd (_mm_set1_pd (-0.0), x), f, s));
    }

    /** x (sanitised) times the gain from its rectified value, through the state set f, s. */
    [[gnu::always_inline]] __m128d product (__m128d x, __m128d rect, __m128d& f, __m128d& s) const noexcept
    {
        smoothBoth (rect, f, s, fastIn, fastKeep, slowIn, slowKeep);
        const __m128d live = _mm_cmpgt_pd (s, _mm_setzero_pd());
        const __m128d g = _mm_or_pd (_mm_and_pd (live, _mm_div_pd (f, s)), _mm_andnot_pd (live, _mm_set1_pd (1.0)));
        return _mm_mul_pd (x, g);
    }
};

/** A stage's two state sets in one 256-bit register each (set [0] of both channels, then set
    [1]) and its weights, for the wide pair loop. Only used where cpu::hasAvx() holds. */
struct WidePair
{
    __m256d f, s;
    __m256d fastIn, fastKeep, slowIn, slowKeep;

    /** A pair of frames (left i, right i, left i + 1, right i + 1) through the stage: each lane
        the double arithmetic of the two-frame SSE2 loop below (no fused operations). */
    [[gnu::always_inline]] __attribute__ ((target ("avx"))) __m128 step (__m128 in) noexcept
    {
        const __m128 sign = _mm_set1_ps (-0.0f);
        const __m256d floor = _mm256_set1_pd (1.0e-30), one = _mm256_set1_pd (1.0), zero = _mm256_setzero_pd();
        // sanitizeLanes and the rectified value, as below.
        const __m128 a = _mm_andnot_ps (sign, in);
        const __m128 x = _mm_and_ps (in, _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (std::numeric_limits<float>::min())),
                                                     _mm_cmple_ps (a, _mm_set1_ps (std::numeric_limits<float>::max()))));
        const __m128 rect = _mm_andnot_ps (sign, x);
        const __m256d xd = _mm256_cvtps_pd (x), rd = _mm256_cvtps_pd (rect);
        // Lanes::product: both smoothers (the floor a branch, as there), then the gain.
        f = _mm256_add_pd (_mm256_mul_pd (rd, fastIn), _mm256_mul_pd (f, fastKeep));
        s = _mm256_add_pd (_mm256_mul_pd (rd, slowIn), _mm256_mul_pd (s, slowKeep));
        const __m256d keepF = _mm256_cmp_pd (f, floor, _CMP_GT_OQ), keepS = _mm256_cmp_pd (s, floor, _CMP_GT_OQ);
        if (_mm256_movemask_pd (_mm256_and_pd (keepF, keepS)) != 15) [[unlikely]]
        {
            f = _mm256_and_pd (f, keepF);
            s = _mm256_and_pd (s, keepS);
        }
        const __m256d live = _mm256_cmp_pd (s, zero, _CMP_GT_OQ);
        const __m256d g = _mm256_or_pd (_mm256_and_pd (live, _mm256_div_pd (f, s)), _mm256_andnot_pd (live, one));
        return _mm256_cvtpd_ps (_mm256_mul_pd (xd, g));
    }
};

[[gnu::always_inline]] __attribute__ ((target ("avx"))) inline __m128 loadPair (const float* left, const float* right, int i) noexcept
{
    return _mm_unpacklo_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (left + i)),
                            _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (right + i)));
}

[[gnu::always_inline]] __attribute__ ((target ("avx"))) inline void storePair (float* left, float* right, int i, __m128 y) noexcept
{
    const __m128 byChannel = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (left + i), byChannel);
    _mm_storeh_pi (reinterpret_cast<__m64*> (right + i), byChannel);
}

[[gnu::always_inline]] __attribute__ ((target ("avx"))) inline WidePair widePair (const __m128d (&fast)[2], const __m128d (&slow)[2],
                                                                                const TransientStage::Weights& w) noexcept
{
    return { _mm256_insertf128_pd (_mm256_castpd128_pd256 (fast[0]), fast[1], 1),
             _mm256_insertf128_pd (_mm256_castpd128_pd256 (slow[0]), slow[1], 1),
             _mm256_set1_pd (w.fastIn), _mm256_set1_pd (w.fastKeep), _mm256_set1_pd (w.slowIn), _mm256_set1_pd (w.slowKeep) };
}

[[gnu::always_inline]] __attribute__ ((target ("avx"))) inline void keepPair (const WidePair& p, __m128d (&fast)[2], __m128d (&slow)[2]) noexcept
{
    fast[0] = _mm256_castpd256_pd128 (p.f);
    fast[1] = _mm256_extractf128_pd (p.f, 1);
    slow[0] = _mm256_castpd256_pd128 (p.s);
    slow[1] = _mm256_extractf128_pd (p.s, 1);
}

/** Frames 0 .. 2 pairs - 1 of a stereo run with both state sets in one 256-bit register, a pair
    of frames a step: output and states the two-frame SSE2 loop's own bit for bit. Only called
    where cpu::hasAvx() holds. */
__attribute__ ((target ("avx"))) void runPairsWide (float* left, float* right, int pairs, __m128d (&fast)[2],
                                                   __m128d (&slow)[2], const TransientStage::Weights& w) noexcept
{
    WidePair stage = widePair (fast, slow, w);
    for (int p = 0; p < pairs; ++p)
        storePair (left, right, 2 * p, stage.step (loadPair (left, right, 2 * p)));
    keepPair (stage, fast, slow);
}

#define AMBRELO_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl")))

AMBRELO_AVX512 void runPairsWidestInSeries (float* left, float* right, int pairs, WidePair& first, WidePair& second) noexcept;

/** Two stages in series over the same pairs: the second takes the first's floats of a pair as
    the run of the first would have left them, so each stage's output and states are those of
    its own run bit for bit. With AVX-512 both run in one loop, so that their recursions overlap.
    Only called where cpu::hasAvx() holds. */
__attribute__ ((target ("avx"))) void runPairsWideInSeries (float* left, float* right, int pairs, __m128d (&fast1)[2],
                                                           __m128d (&slow1)[2], const TransientStage::Weights& w1,
                                                           __m128d (&fast2)[2], __m128d (&slow2)[2],
                                                           const TransientStage::Weights& w2) noexcept
{
    WidePair first = widePair (fast1, slow1, w1), second = widePair (fast2, slow2, w2);
    if (cpu::hasAvx512())
        runPairsWidestInSeries (left, right, pairs, first, second);
    else
    {
        // Here one loop of both steps timed no faster than a loop each: with 256-bit registers
        // the two steps' operations already fill the pipes.
        for (int p = 0; p < pairs; ++p)
            storePair (left, right, 2 * p, first.step (loadPair (left, right, 2 * p)));
        for (int p = 0; p < pairs; ++p)
            storePair (left, right, 2 * p, second.step (loadPair (left, right, 2 * p)));
    }
    keepPair (first, fast1, slow1);
    keepPair (second, fast2, slow2);
}

// GCC 12 takes its own AVX-512 headers' undefined vectors (a cast's upper half, an extract's
// pass-through) for uninitialised values; nothing here reads one.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
/** a in the low half, b in the high half. */
AMBRELO_AVX512 inline __m512d joinHalves (__m256d a, __m256d b) noexcept
{
    return _mm512_insertf64x4 (_mm512_castpd256_pd512 (a), b, 1);
}

/** runPairsWideInSeries with both stages in one 512-bit register (the first's states in the
    lower half, the second's in the upper), the second `lag` pairs behind the first, in place: it
    reads what the first stored `lag` steps before, so neither waits on the other's division and
    each step is one set of operations for both. Each lane does the double arithmetic of the
    wide step (the select a blend of the same two values), so output and states are bit for bit
    the same. The first's first lag pairs and the second's last ones run in the wide step. */
AMBRELO_AVX512 void runPairsWidestInSeries (float* left, float* right, int pairs, WidePair& first, WidePair& second) noexcept
{
    constexpr int lag = 8;
    if (pairs <= lag)
    {
        for (int p = 0; p < pairs; ++p)
            storePair (left, right, 2 * p, first.step (loadPair (left, right, 2 * p)));
        for (int p = 0; p < pairs; ++p)
            storePair (left, right, 2 * p, second.step (loadPair (left, right, 2 * p)));
        return;
    }
    for (int p = 0; p < lag; ++p)
        storePair (left, right, 2 * p, first.step (loadPair (left, right, 2 * p)));
    __m512d f = joinHalves (first.f, second.f), s = joinHalves (first.s, second.s);
    const __m512d fastIn = joinHalves (first.fastIn, second.fastIn), fastKeep = joinHalves (first.fastKeep, second.fastKeep);
    const __m512d slowIn = joinHalves (first.slowIn, second.slowIn), slowKeep = joinHalves (first.slowKeep, second.slowKeep);
    const __m512d floor = _mm512_set1_pd (1.0e-30), one = _mm512_set1_pd (1.0), zero = _mm512_setzero_pd();
    const __m256 sign = _mm256_set1_ps (-0.0f);
    const __m256 smallest = _mm256_set1_ps (std::numeric_limits<float>::min()), largest = _mm256_set1_ps (std::numeric_limits<float>::max());
    for (int p = lag; p < pairs; ++p)
    {
        const int i = 2 * p, j = 2 * (p - lag);
        const __m256 in = _mm256_insertf128_ps (_mm256_castps128_ps256 (loadPair (left, right, i)), loadPair (left, right, j), 1);
        const __m256 a = _mm256_andnot_ps (sign, in);
        const __m256 x = _mm256_and_ps (in, _mm256_and_ps (_mm256_cmp_ps (a, smallest, _CMP_GE_OS), _mm256_cmp_ps (a, largest, _CMP_LE_OS)));
        const __m256 rect = _mm256_andnot_ps (sign, x);
        const __m512d xd = _mm512_cvtps_pd (x), rd = _mm512_cvtps_pd (rect);
        f = _mm512_add_pd (_mm512_mul_pd (rd, fastIn), _mm512_mul_pd (f, fastKeep));
        s = _mm512_add_pd (_mm512_mul_pd (rd, slowIn), _mm512_mul_pd (s, slowKeep));
        const __mmask8 keepF = _mm512_cmp_pd_mask (f, floor, _CMP_GT_OQ), keepS = _mm512_cmp_pd_mask (s, floor, _CMP_GT_OQ);
        if ((keepF & keepS) != 0xff) [[unlikely]]
        {
            f = _mm512_maskz_mov_pd (keepF, f);
            s = _mm512_maskz_mov_pd (keepS, s);
        }
        const __mmask8 live = _mm512_cmp_pd_mask (s, zero, _CMP_GT_OQ);
        const __m512d g = _mm512_mask_blend_pd (live, one, _mm512_div_pd (f, s));
        const __m256 y = _mm512_cvtpd_ps (_mm512_mul_pd (xd, g));
        storePair (left, right, i, _mm256_castps256_ps128 (y));
        storePair (left, right, j, _mm256_extractf128_ps (y, 1));
    }
    first.f = _mm512_castpd512_pd256 (f);
    second.f = _mm512_extractf64x4_pd (f, 1);
    first.s = _mm512_castpd512_pd256 (s);
    second.s = _mm512_extractf64x4_pd (s, 1);
    for (int p = pairs - lag; p < pairs; ++p)
        storePair (left, right, 2 * p, second.step (loadPair (left, right, 2 * p)));
}
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic pop
#endif

/** A stage's state sets in lanes: [0] the set the next sample uses, [1] the other. */
struct SetLanes
{
    double *f0, *s0, *f1, *s1;
    __m128d fast[2], slow[2];

    explicit SetLanes (TransientStage& stage) noexcept
    {
        const bool firstIsA = stage.useSetA;
        f0 = firstIsA ? stage.fastA : stage.fastB;
        s0 = firstIsA ? stage.slowA : stage.slowB;
        f1 = firstIsA ? stage.fastB : stage.fastA;
        s1 = firstIsA ? stage.slowB : stage.slowA;
        fast[0] = _mm_loadu_pd (f0);
        fast[1] = _mm_loadu_pd (f1);
        slow[0] = _mm_loadu_pd (s0);
        slow[1] = _mm_loadu_pd (s1);
    }

    /** Writes the states back (channel 1 only for a stereo run). */
    void store (bool stereo) const noexcept
    {
        const auto put = [stereo] (double* to, __m128d v)
        {
            alignas (16) double values[2];
            _mm_store_pd (values, v);
            to[0] = values[0];
            if (stereo)
                to[1] = values[1];
        };
        put (f0, fast[0]);
        put (s0, slow[0]);
        put (f1, fast[1]);
        put (s1, slow[1]);
    }
};

template <bool stereo>
void runLanes (TransientStage& stage, float* const* channels, int n) noexcept
{
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;
    SetLanes sets (stage);
    auto& fast = sets.fast;
    auto& slow = sets.slow;
    // The weights processSample computes on every call, the same values each time.
    const TransientStage::Weights w = stage.weights();
    const Lanes lanes { _mm_set1_pd (w.fastIn), _mm_set1_pd (w.fastKeep), _mm_set1_pd (w.slowIn), _mm_set1_pd (w.slowKeep) };

    const auto one = [&] (int i, __m128d& f, __m128d& s)
    {
        const __m128 y = lanes.step (_mm_setr_ps (left[i], stereo ? right[i] : 0.0f, 0.0f, 0.0f), f, s);
        left[i] = _mm_cvtss_f32 (y);
        if constexpr (stereo)
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
    };
    int i = 0;
    if constexpr (stereo)
        if (cpu::hasAvx())
        {
            runPairsWide (left, right, n / 2, fast, slow, w);
            i = n / 2 * 2;
        }
    for (; i + 1 < n; i += 2)
    {
        if constexpr (stereo)
        {
            // Two frames in one register (left i, right i, left i + 1, right i + 1): one load,
            // one sanitising and one store a channel for both.
            const __m128 in = _mm_unpacklo_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (left + i)),
                                               _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (right + i)));
            const __m128 x = sanitizeLanes (in);
            const __m128 rect = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
            const __m128d y0 = lanes.product (_mm_cvtps_pd (x), _mm_cvtps_pd (rect), fast[0], slow[0]);
            const __m128d y1 = lanes.product (_mm_cvtps_pd (_mm_movehl_ps (x, x)), _mm_cvtps_pd (_mm_movehl_ps (rect, rect)),
                                              fast[1], slow[1]);
            const __m128 y = _mm_movelh_ps (_mm_cvtpd_ps (y0), _mm_cvtpd_ps (y1));
            const __m128 byChannel = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0));
            _mm_storel_pi (reinterpret_cast<__m64*> (left + i), byChannel);
            _mm_storeh_pi (reinterpret_cast<__m64*> (right + i), byChannel);
        }
        else
        {
            one (i, fast[0], slow[0]);
            one (i + 1, fast[1], slow[1]);
        }
    }
    if (i < n)
        one (i, fast[0], slow[0]);

    sets.store (stereo);
    if (n & 1)
        stage.useSetA = ! stage.useSetA;
}
} // namespace

void TransientStage::processRunInSeries (TransientStage& first, TransientStage& second, float* const* channels,
                                         int numChannels, int n) noexcept
{
    if (first.linked || second.linked || numChannels < 2 || n < 2 || ! cpu::hasAvx())
    {
        first.processRun (channels, numChannels, n);
        second.processRun (channels, numChannels, n);
        return;
    }
    const int pairs = n / 2;
    SetLanes one (first), two (second);
    runPairsWideInSeries (channels[0], channels[1], pairs, one.fast, one.slow, first.weights(), two.fast, two.slow,
                          second.weights());
    one.store (true);
    two.store (true);
    // An even count leaves each stage on the set it started with; an odd last frame goes
    // through both in turn.
    if (n & 1)
    {
        float* last[2] = { channels[0] + 2 * pairs, channels[1] + 2 * pairs };
        first.processRun (last, 2, 1);
        second.processRun (last, 2, 1);
    }
}

void TransientStage::processRun (float* const* channels, int numChannels, int n) noexcept
{
    if (n <= 0 || numChannels < 1)
        return;
    if (linked)
    {
        auto** x = const_cast<float**> (channels);
        for (int i = 0; i < n; ++i)
            processSample (x, numChannels, i);
        return;
    }
    if (numChannels >= 2)
        runLanes<true> (*this, channels, n);
    else
        runLanes<false> (*this, channels, n);
}
} // namespace ambrelo
