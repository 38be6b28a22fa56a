#include "blocks/AttackTube.h"

#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/SkewedPairs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <xmmintrin.h> // SSE, part of every x86_64 target

namespace ambrelo
{
namespace
{
using Lanes = IirPairRun<1>::Lanes;
using Mask = std::int32_t __attribute__ ((vector_size (16)));

/** The key band-pass and the drum band's first section both hear the input: one register holds
    them for both channels (key left, key right, band left, band right) over samples 0..n. Each
    lane does IirPair::processSample's arithmetic (IirPairRun's biquad), a non-finite result
    clearing that filter's channel and giving 0; with one channel, channel 1 runs on zeros and is
    never written back. Each sample's outputs (key left, key right, band left, band right) go to
    then (i, y) as well; writeKeyAndBand false leaves key and band alone. */
template <bool two, bool writeKeyAndBand = true, typename Then>
void keyAndBandHead (IirPair& keyPair, IirPair& head, const float* const* x, int n, float* const* key,
                     float* const* band, Then&& then) noexcept
{
    const float* k = keyPair.filters[0].coefficients->coefficients.begin();
    const float* b = head.filters[0].coefficients->coefficients.begin();
    const auto pairOf = [] (float u, float v) { return Lanes { u, u, v, v }; };
    const Lanes c0 = pairOf (k[0], b[0]), c1 = pairOf (k[1], b[1]), c2 = pairOf (k[2], b[2]);
    const Lanes c3 = pairOf (k[3], b[3]), c4 = pairOf (k[4], b[4]);
    Lanes z1 { keyPair.filters[0].s1, keyPair.filters[1].s1, head.filters[0].s1, head.filters[1].s1 };
    Lanes z2 { keyPair.filters[0].s2, keyPair.filters[1].s2, head.filters[0].s2, head.filters[1].s2 };
    for (int i = 0; i < n; ++i)
    {
        const float l = x[0][i], r = two ? x[1][i] : 0.0f;
        const Lanes in { l, r, l, r };
        Lanes y = IirPairRun<1>::biquad (c0, c1, c2, c3, c4, z1, z2, in);
        // y - y is 0 in a finite lane and NaN otherwise; every bit set where finite.
        const Mask finite = (y - y) == Lanes {};
        if (_mm_movemask_ps ((__m128) finite) != 15) [[unlikely]]
        {
            y = (Lanes) ((Mask) y & finite);
            z1 = (Lanes) ((Mask) z1 & finite);
            z2 = (Lanes) ((Mask) z2 & finite);
        }
        if constexpr (writeKeyAndBand)
        {
            key[0][i] = y[0];
            band[0][i] = y[2];
            if constexpr (two)
            {
                key[1][i] = y[1];
                band[1][i] = y[3];
            }
        }
        then (i, y);
    }
    for (int c = 0; c < (two ? 2 : 1); ++c)
    {
        keyPair.filters[(size_t) c].s1 = z1[c];
        keyPair.filters[(size_t) c].s2 = z2[c];
        head.filters[(size_t) c].s1 = z1[c + 2];
        head.filters[(size_t) c].s2 = z2[c + 2];
    }
}
} // namespace

void AttackTube::prepare (double fs, double lowHz, double highHz, double keyHz, double outHighPassHz) noexcept
{
    sampleRate = fs;
    bandFilters[0].setHighPass (fs, (float) std::min (0.35 * fs, lowHz), 0.5412f);
    bandFilters[1].setHighPass (fs, (float) std::min (0.35 * fs, lowHz), 1.3066f);
    bandFilters[2].setLowPass (fs, (float) std::min (0.4 * fs, highHz), 0.5412f);
    bandFilters[3].setLowPass (fs, (float) std::min (0.4 * fs, highHz), 1.3066f);
    outputLowPass.setLowPass (fs, (float) std::min (0.45 * fs, 7000.0), 0.7071f);
    outputHighPass.setHighPass (fs, (float) std::clamp (outHighPassHz, 300.0, 0.4 * fs), 0.7071f);
    keyFilter.setBandPass (fs, (float) std::clamp (keyHz, 30.0, 0.4 * fs), 0.7f);
    for (auto& o : oversamplers)
        o.prepare (fs);

    detector.historyMode = false;
    detector.blastMode = false;
    detector.prepare (fs, 3.0f, 30.0f);

    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (0.0003 * fs)));
    setDecayMs (defaultDecayMs);
    dcCoefficient = (float) (1.0 - juce::MathConstants<double>::twoPi * 20.0 / fs);
    curveOrder = 4;
    curveScale = 4.0f;
    curveAmount = 0.2f;
    curveGain = 1.25f;
    curveOffset = shape (bias);
    reset();
}

void AttackTube::reset() noexcept
{
    for (auto& p : bandFilters)
        p.reset();
    outputHighPass.reset();
    outputLowPass.reset();
    keyFilter.reset();
    for (auto& o : oversamplers)
        o.reset();
    detector.reset();
    dcIn = {};
    dcOut = {};
    hitGain = 0.0f;
    swell = 0.0f;
    decay = 0.0f;
}

void AttackTube::setKey (float tuneHz) noexcept
{
    keyFilter.setBandPass (sampleRate, std::clamp (tuneHz, 30.0f, (float) (0.4 * sampleRate)), 0.7f);
}

void AttackTube::setAmounts (float attackPercent, float driveDb) noexcept
{
    level = std::clamp (attackPercent / 100.0f, 0.0f, 1.0f) * 1.4f;
    drive = driveDb < 0.0f ? 1.0f : juce::Decibels::decibelsToGain (std::min (driveDb, 60.0f), -100.0f);
}

void AttackTube::setDecayMs (float ms) noexcept
{
    decayFactor = (float) std::exp (-1.0 / (std::max (ms, 0.01f) * 0.001 * sampleRate));
}

float AttackTube::shape (float x) const noexcept
{
    float u = std::clamp (x, -1.0f, 1.0f) / curveScale;
    const float s = u >= 0.0f ? 1.0f - std::sqrt (u) : 1.0f + std::sqrt (-u);
    u = u - std::abs (u) * u * s * 0.25f; // negative values are pulled in more than positive ones
    u = u * curveScale;
    float p = 1.0f;
    for (int k = 0; k < curveOrder; ++k)
        p *= u;
    p = (curveOrder % 2 == 0) ? p * u : std::abs (u) * p; // an odd function of u either way
    return (u - curveAmount * p) * curveGain;
}

[[gnu::always_inline]] inline float AttackTube::advanceEnvelope (float k) noexcept
{
    const float v = detector.process (k, -1.0f);
    return envelopeAfter (v, detector.capturePeak);
}

[[gnu::always_inline]] inline float AttackTube::envelopeAfter (float v, float capturePeak) noexcept
{
    if (v > 0.0f)
    {
        hitGain = v * std::clamp (capturePeak, 0.0f, 1.5f);
        decay = 1.0f;
        swell = 0.0f;
    }
    const float d = decay;
    decay *= decayFactor;
    swell += (d - swell) * riseCoefficient;
    if (decay < 1.0e-30f)
        decay = 0.0f;
    if (swell < 1.0e-30f)
        swell = 0.0f;
    return swell * hitGain * level;
}

float AttackTube::shapeBand (int c, float b) noexcept
{
    const auto curve = [this] (float u) { return shape (u + bias) - curveOffset; };
    const float y = oversamplers[(std::size_t) c].process (drive * b, curve);
    const float o = dcCoefficient * dcOut[(std::size_t) c] + (y - dcIn[(std::size_t) c]);
    dcIn[(std::size_t) c] = y;
    dcOut[(std::size_t) c] = sanitize (o);
    return outputLowPass.processSample (c, outputHighPass.processSample (c, o));
}

void AttackTube::oversample (const float* const* band, const int* at, int count, int ch, float* const* out, bool finish) noexcept
{
    using Lanes = IirPairRun<1>::Lanes;
    const auto curve = [this] (float u) { return shape (u + bias) - curveOffset; };
    const auto sectionOf = [this] (int c, int k) -> IirSection&
    {
        auto& o = oversamplers[(std::size_t) c];
        return k < 2 ? o.up[(std::size_t) k] : o.down[(std::size_t) k - 2];
    };
    // Oversampler2x::process on each sample of each channel in turn, its sections in lanes
    // (channel c in lane c): the up-sampling over the run, the curve, then the down-sampling.
    // Only a non-finite result couples a sample to the ones before it (that oversampler starts
    // clean); if one shows, the run is done again sample by sample from the states at its start,
    // which the lanes leave in place until they are stored.
    SectionLanes<4> lanes (sectionOf, ch > 1);
    float up[2][2][piece]; // [sub-sample][channel]
    for (int j = 0; j < count; ++j)
    {
        const int i = at[j];
        const float x0 = drive * band[0][i];
        const float x1 = ch > 1 ? drive * band[1][i] : 0.0f;
        const Lanes u0 = lanes.run (1, lanes.run (0, Lanes { 2.0f * x0, 2.0f * x1, 0.0f, 0.0f }));
        const Lanes u1 = lanes.run (1, lanes.run (0, Lanes {}));
        up[0][0][j] = u0[0];
        up[0][1][j] = u0[1];
        up[1][0][j] = u1[0];
        up[1][1][j] = u1[1];
    }
    for (int c = 0; c < ch; ++c)
    {
        curveRun (up[0][c], count);
        curveRun (up[1][c], count);
    }
    Lanes finite {};
    if (finish)
    {
        // The down-sampling, the DC blocker (both channels in lanes, each lane the scalar
        // arithmetic) and the output filters (a skewed pipe a sample behind) in one loop: their
        // recursions overlap. Their states go back only at the end, so the fallback below
        // starts from where they were.
        using Output = SkewedPairs<2>;
        IirPair* const outputPairs[] = { &outputHighPass, &outputLowPass };
        Output pipe (outputPairs);
        const __m128 coefficient = _mm_set1_ps (dcCoefficient), sign = _mm_set1_ps (-0.0f);
        const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        __m128 in = _mm_setr_ps (dcIn[0], dcIn[1], 0.0f, 0.0f), last = _mm_setr_ps (dcOut[0], dcOut[1], 0.0f, 0.0f);
        for (int j = 0; j < count; ++j)
        {
            lanes.run (3, lanes.run (2, Lanes { up[0][0][j], up[0][1][j], 0.0f, 0.0f }));
            const Lanes y = lanes.run (3, lanes.run (2, Lanes { up[1][0][j], up[1][1][j], 0.0f, 0.0f }));
            finite += y - y; // 0 in a finite lane, NaN otherwise, and a NaN stays in the sum
            const __m128 o = _mm_add_ps (_mm_mul_ps (coefficient, last), _mm_sub_ps ((__m128) y, in));
            in = (__m128) y;
            // sanitize: a magnitude under the smallest normal, over the largest float or NaN
            // fails one of the comparisons and becomes +0.
            const __m128 a = _mm_andnot_ps (sign, o);
            last = _mm_and_ps (o, _mm_and_ps (_mm_cmpge_ps (a, smallest), _mm_cmple_ps (a, largest)));
            pipe.step (j, count, o);
            if (j >= Output::lag)
                Output::write (pipe.output(), out[0], out[1], j - Output::lag);
        }
        for (int t = count; t < count + Output::lag; ++t)
        {
            pipe.step (t, count, _mm_setzero_ps());
            Output::write (pipe.output(), out[0], out[1], t - Output::lag);
        }
        if (finite[0] + finite[1] == 0.0f) [[likely]]
        {
            lanes.store (sectionOf);
            pipe.store();
            alignas (16) float v[2][4];
            _mm_store_ps (v[0], in);
            _mm_store_ps (v[1], last);
            for (std::size_t c = 0; c < 2; ++c)
            {
                dcIn[c] = v[0][c];
                dcOut[c] = v[1][c];
            }
            return;
        }
    }
    else
    {
        for (int j = 0; j < count; ++j)
        {
            lanes.run (3, lanes.run (2, Lanes { up[0][0][j], up[0][1][j], 0.0f, 0.0f }));
            const Lanes y = lanes.run (3, lanes.run (2, Lanes { up[1][0][j], up[1][1][j], 0.0f, 0.0f }));
            finite += y - y; // 0 in a finite lane, NaN otherwise, and a NaN stays in the sum
            out[0][j] = y[0];
            out[1][j] = y[1];
        }
        if (finite[0] + finite[1] == 0.0f) [[likely]]
        {
            lanes.store (sectionOf);
            return;
        }
    }
    for (int c = 0; c < ch; ++c)
        for (int j = 0; j < count; ++j)
            out[c][j] = oversamplers[(std::size_t) c].process (drive * band[c][at[j]], curve);
    if (finish)
        finishShaped (out, ch, count);
}

void AttackTube::finishShaped (float* const* shaped, int ch, int count) noexcept
{
    for (int c = 0; c < ch; ++c)
    {
        float in = dcIn[(std::size_t) c], out = dcOut[(std::size_t) c];
        for (int j = 0; j < count; ++j)
        {
            const float y = shaped[c][j];
            const float o = dcCoefficient * out + (y - in);
            in = y;
            out = sanitize (o);
            shaped[c][j] = o;
        }
        dcIn[(std::size_t) c] = in;
        dcOut[(std::size_t) c] = out;
    }
    IirPair* output[] = { &outputHighPass, &outputLowPass };
    runPairs (output, shaped, ch, count);
}

void AttackTube::curveRun (float* v, int count) const noexcept
{
    // shape (u + bias) - curveOffset four at a time: each lane the scalar operations in their
    // order (the clamp keeps a NaN as std::clamp does), so the same bits.
    const __m128 sign = _mm_set1_ps (-0.0f), one = _mm_set1_ps (1.0f), quarter = _mm_set1_ps (0.25f);
    const __m128 biasLanes = _mm_set1_ps (bias), scale = _mm_set1_ps (curveScale);
    const __m128 amount = _mm_set1_ps (curveAmount), gain = _mm_set1_ps (curveGain), offset = _mm_set1_ps (curveOffset);
    const bool even = curveOrder % 2 == 0;
    const auto lanes = [&] (__m128 x)
    {
        x = _mm_add_ps (x, biasLanes);
        __m128 u = _mm_div_ps (_mm_min_ps (one, _mm_max_ps (_mm_set1_ps (-1.0f), x)), scale);
        const __m128 a = _mm_andnot_ps (sign, u);
        const __m128 r = _mm_sqrt_ps (a); // sqrt (u) or sqrt (-u); a zero gives 1 either way
        const __m128 s = _mm_or_ps (_mm_and_ps (_mm_cmpge_ps (u, _mm_setzero_ps()), _mm_sub_ps (one, r)),
                                    _mm_andnot_ps (_mm_cmpge_ps (u, _mm_setzero_ps()), _mm_add_ps (one, r)));
        u = _mm_sub_ps (u, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (a, u), s), quarter));
        u = _mm_mul_ps (u, scale);
        __m128 p = one;
        for (int k = 0; k < curveOrder; ++k)
            p = _mm_mul_ps (p, u);
        p = even ? _mm_mul_ps (p, u) : _mm_mul_ps (_mm_andnot_ps (sign, u), p);
        return _mm_sub_ps (_mm_mul_ps (_mm_sub_ps (u, _mm_mul_ps (amount, p)), gain), offset);
    };
    int j = 0;
    for (; j + 4 <= count; j += 4)
        _mm_storeu_ps (v + j, lanes (_mm_loadu_ps (v + j)));
    if (j < count)
    {
        alignas (16) float tail[4] {};
        for (int k = 0; j + k < count; ++k)
            tail[k] = v[j + k];
        _mm_store_ps (tail, lanes (_mm_load_ps (tail)));
        for (int k = 0; j + k < count; ++k)
            v[j + k] = tail[k];
    }
}

void AttackTube::process (float* const* channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    float k = 0.0f;
    for (int c = 0; c < n; ++c)
        k = std::max (k, std::abs (keyFilter.processSample (c, channels[c][i])));

    float b[2] {};
    for (int c = 0; c < n; ++c)
    {
        float x = channels[c][i];
        for (std::size_t f = 0; f < bandFilters.size(); ++f)
            x = bandFilters[f].processSample (c, x);
        b[c] = x;
    }
    const float e = advanceEnvelope (k);
    if (! (e >= silentEnvelope))
        return;
    for (int c = 0; c < n; ++c)
        channels[c][i] = sanitize (channels[c][i] + shapeBand (c, b[c]) * e);
}

void AttackTube::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    const int ch = std::min (numChannels, 2);
    float keyData[2][piece], bandData[2][piece];
    float* key[2] = { keyData[0], keyData[1] };
    float* band[2] = { bandData[0], bandData[1] };
    IirPair* drumBandRest[] = { &bandFilters[1], &bandFilters[2], &bandFilters[3] };
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        float* x[2] = { channels[0] + start, channels[ch - 1] + start };
        // The detector and the envelope hear only the key: first over the piece, noting the
        // samples that get an attack. The shaper's states move on those samples alone, in order,
        // so it runs over them packed together, its output filters in lockstep.
        float gain[piece], velocity[piece], peak[piece];
        int at[piece];
        int count = 0;
        // Both filters hear the input before anything is added to it. With two channels the
        // band's other sections run as a skewed pipe in the same loop, two samples behind the
        // first, and so do the detector's envelopes (on each key as the head gives it) and the
        // attack's envelope as it falls where no hit opens it: the recursions overlap instead of
        // one loop waiting for the other.
        if (ch > 1)
        {
            SkewedPairs<3> rest (drumBandRest);
            HitDetector::EnvelopeLanes levels (detector);
            alignas (16) float levelData[piece][4];
            const float decayAtStart = decay, swellAtStart = swell;
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const auto restItem = [&] (int t, __m128 head)
            {
                rest.step (t, m, head);
                if (t >= SkewedPairs<3>::lag)
                    rest.write (rest.output(), band[0], band[1], t - SkewedPairs<3>::lag);
            };
            keyAndBandHead<true, false> (keyFilter, bandFilters[0], x, m, key, band,
                                         [&] (int i, Lanes y)
                                         {
                                             restItem (i, _mm_movehl_ps ((__m128) y, (__m128) y));
                                             // max (max (0, |left|), |right|): both finite, so the
                                             // larger magnitude, as the scalar form takes it.
                                             const __m128 a = _mm_and_ps ((__m128) y, magnitude);
                                             const __m128 k = _mm_max_ss (_mm_max_ss (_mm_setzero_ps(), a),
                                                                          _mm_shuffle_ps (a, a, _MM_SHUFFLE (1, 1, 1, 1)));
                                             _mm_store_ps (levelData[i], levels.step (_mm_cvtss_f32 (k)));
                                             gain[i] = envelopeAfter (-1.0f, 0.0f);
                                         });
            for (int t = m; t < m + SkewedPairs<3>::lag; ++t)
                restItem (t, _mm_setzero_ps());
            rest.store();
            levels.store (detector);
            float fastLevel[piece], mediumLevel[piece], slowLevel[piece];
            for (int i = 0; i < m; ++i)
            {
                fastLevel[i] = levelData[i][0];
                mediumLevel[i] = levelData[i][1];
                slowLevel[i] = levelData[i][2];
            }
            detector.runAfterEnvelopes (fastLevel, mediumLevel, slowLevel, m, velocity, peak);
            // The envelope above took no hit; where the detector reported one it is done again
            // from the piece's start with what the detector reported.
            bool hit = false;
            for (int i = 0; i < m; ++i)
                hit = hit || velocity[i] > 0.0f;
            if (hit) [[unlikely]]
            {
                decay = decayAtStart;
                swell = swellAtStart;
                for (int i = 0; i < m; ++i)
                    gain[i] = envelopeAfter (velocity[i], peak[i]);
            }
            for (int i = 0; i < m; ++i)
            {
                const float e = gain[i];
                if (e >= silentEnvelope)
                {
                    gain[count] = e;
                    at[count++] = i;
                }
            }
        }
        else
        {
            keyAndBandHead<false> (keyFilter, bandFilters[0], x, m, key, band, [] (int, Lanes) {});
            runPairs (drumBandRest, band, ch, m);

            // The detector over the whole piece in its run form, then the envelope from what it
            // reported after each key: what advanceEnvelope gives sample by sample.
            for (int i = 0; i < m; ++i)
                gain[i] = std::abs (key[0][i]);
            detector.processRun (gain, m, { .velocity = velocity, .peak = peak });
            for (int i = 0; i < m; ++i)
            {
                const float e = envelopeAfter (velocity[i], peak[i]);
                if (e >= silentEnvelope)
                {
                    gain[count] = e;
                    at[count++] = i;
                }
            }
        }
        if (count == 0)
            continue;
        float shapedData[2][piece];
        float* shaped[2] = { shapedData[0], shapedData[1] };
        // With two channels the oversampler's down-sampling runs the DC blocker and the output
        // filters in its loop.
        oversample (band, at, count, ch, shaped, ch > 1);
        if (ch < 2)
            finishShaped (shaped, ch, count);
        for (int c = 0; c < ch; ++c)
            for (int j = 0; j < count; ++j)
            {
                float& v = x[c][at[j]];
                v = sanitize (v + shaped[c][j] * gain[j]);
            }
    }
}

void AttackTube::snapToZero() noexcept
{
    for (auto& p : bandFilters)
        p.snapToZero();
    outputHighPass.snapToZero();
    outputLowPass.snapToZero();
    keyFilter.snapToZero();
    for (auto& o : oversamplers)
        o.snapToZero();
}
} // namespace ambrelo
