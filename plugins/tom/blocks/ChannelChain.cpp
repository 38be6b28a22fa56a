#include "blocks/ChannelChain.h"

#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
void ChannelChain::prepare (double fs, float splitHz, float compDb, float satHz, float satMixAtFull, float lowGainDb) noexcept
{
    lowSplit.setLowPass (fs, splitHz, 0.7071f);
    satBand.setBandPass (fs, satHz, 1.0f);
    satHighPass.setHighPass (fs, 1.6f * satHz, 0.7071f);
    satLowPass.setLowPass (fs, std::min ((float) (0.4 * fs), 6.0f * satHz), 0.7071f);

    lowComp.prepare (fs, 10.0f, 120.0f, 5.0f, 2000.0f);
    lowComp.ratio = 3.0f;
    lowComp.amountDb = compDb;

    compBase = compDb;
    satMixBase = satMixAtFull;
    satMix = satMixAtFull;
    amount = 1.0f;
    lowGain = juce::Decibels::decibelsToGain (lowGainDb, -100.0f);
    dcCoefficient = (float) (1.0 - juce::MathConstants<double>::twoPi * 10.0 / fs);
    reset();
}

void ChannelChain::reset() noexcept
{
    for (auto* p : { &lowSplit, &satBand, &satHighPass, &satLowPass })
        p->reset();
    lowComp.reset();
    dcIn = {};
    dcOut = {};
}

void ChannelChain::setAmount (float a) noexcept
{
    amount = a;
    lowComp.amountDb = compBase * a;
    satMix = satMixBase * a;
}

void ChannelChain::process (float* const* channels, int numChannels, int i) noexcept
{
    if (amount <= 0.0f)
        return;
    const int n = std::min (numChannels, 2);
    float low[2] {}, rest[2] {};
    for (int c = 0; c < n; ++c)
    {
        low[c] = lowSplit.processSample (c, channels[c][i]);
        rest[c] = channels[c][i] - low[c];
    }
    float* lowChannels[2] = { &low[0], &low[1] };
    lowComp.processSample (lowChannels, n, 0);

    const float k = (lowGain - 1.0f) * amount + 1.0f;
    for (int c = 0; c < n; ++c)
    {
        const float d = 4.0f * satBand.processSample (c, low[c]);
        float s = vmath::tanh (d) - d; // the saturation's products, without the linear part
        s = satLowPass.processSample (c, satHighPass.processSample (c, s));
        const float o = dcCoefficient * dcOut[(std::size_t) c] + (s - dcIn[(std::size_t) c]);
        dcIn[(std::size_t) c] = s;
        dcOut[(std::size_t) c] = sanitize (o);
        channels[c][i] = sanitize (k * low[c] + rest[c] + o * satMix);
    }
}

void ChannelChain::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    if (amount <= 0.0f)
        return;
    const int ch = std::min (numChannels, 2);
    const float k = (lowGain - 1.0f) * amount + 1.0f;
    float lowData[2][piece], restData[2][piece], satData[2][piece];
    float* low[2] = { lowData[0], lowData[1] };
    float* sat[2] = { satData[0], satData[1] };
    IirPair* split[] = { &lowSplit };
    IirPair* band[] = { &satBand };
    IirPair* products[] = { &satHighPass, &satLowPass };
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        float* x[2] = { channels[0] + start, channels[ch - 1] + start };
        runPairs (split, x, low, ch, m);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < m; ++i)
                restData[c][i] = x[c][i] - low[c][i];
        lowComp.process (low, ch, 0, m);

        runPairs (band, low, sat, ch, m);
        // The saturation's products, without the linear part; the tanh four at a time.
        float drive[piece];
        for (int c = 0; c < ch; ++c)
        {
            for (int i = 0; i < m; ++i)
                drive[i] = 4.0f * sat[c][i];
            vmath::tanhRun (drive, sat[c], m);
            for (int i = 0; i < m; ++i)
                sat[c][i] -= drive[i];
        }
        runPairs (products, sat, ch, m);

        // Both channels' DC blockers in one loop, so their recursions overlap; each blocker's
        // output takes the place of its input.
        const auto blockDc = [&] (auto channelCount)
        {
            constexpr int count = decltype (channelCount)::value;
            float in[count], out[count];
            for (int c = 0; c < count; ++c)
            {
                in[c] = dcIn[(std::size_t) c];
                out[c] = dcOut[(std::size_t) c];
            }
            for (int i = 0; i < m; ++i)
                for (int c = 0; c < count; ++c)
                {
                    const float s = sat[c][i];
                    const float o = dcCoefficient * out[c] + (s - in[c]);
                    in[c] = s;
                    out[c] = sanitize (o);
                    sat[c][i] = o;
                }
            for (int c = 0; c < count; ++c)
            {
                dcIn[(std::size_t) c] = in[c];
                dcOut[(std::size_t) c] = out[c];
            }
        };
        if (ch == 2)
            blockDc (std::integral_constant<int, 2> {});
        else
            blockDc (std::integral_constant<int, 1> {});
        // The sum hands nothing on to the next sample: a loop of its own, in lanes.
        for (int c = 0; c < ch; ++c)
        {
            for (int i = 0; i < m; ++i)
                x[c][i] = k * low[c][i] + restData[c][i] + sat[c][i] * satMix;
            sanitizeRun (x[c], m);
        }
    }
}

void ChannelChain::sanitizeRun (float* x, int n) noexcept
{
    // |v| >= the smallest normal and |v| <= the largest finite: false for NaN, infinities,
    // denormals and zeros, which become +0 as in sanitize().
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        const __m128 a = _mm_and_ps (v, magnitude);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (a, smallest), _mm_cmple_ps (a, largest));
        _mm_storeu_ps (x + i, _mm_and_ps (v, keep));
    }
    for (; i < n; ++i)
        x[i] = sanitize (x[i]);
}

void ChannelChain::scaleSanitizedRun (float* x, const float* g, int n) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_mul_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (g + i));
        const __m128 a = _mm_and_ps (v, magnitude);
        const __m128 keep = _mm_and_ps (_mm_cmpge_ps (a, smallest), _mm_cmple_ps (a, largest));
        _mm_storeu_ps (x + i, _mm_and_ps (v, keep));
    }
    for (; i < n; ++i)
        x[i] = sanitize (x[i] * g[i]);
}

void ChannelChain::peakRun (const float* const* x, int ch, float* to, int n) noexcept
{
    // maxps (v, p) is v > p ? v : p, which is what std::max (p, v) picks, NaN included.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 zero = _mm_setzero_ps();
    const float* right = x[ch > 1 ? 1 : 0];
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x[0] + i), magnitude), zero);
        if (ch > 1)
            p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + i), magnitude), p);
        _mm_storeu_ps (to + i, p);
    }
    for (; i < n; ++i)
    {
        float p = std::max (0.0f, std::abs (x[0][i]));
        if (ch > 1)
            p = std::max (p, std::abs (right[i]));
        to[i] = p;
    }
}

void ChannelChain::setBand (IirPair& pair, const Band& row, float a, double fs, float nyq) noexcept
{
    const float gain = juce::Decibels::decibelsToGain (a * row.db, -100.0f);
    const float f = row.hz < 20.0f ? 20.0f : std::min (row.hz, nyq);
    switch (row.type)
    {
        case Band::lowShelf: pair.setLowShelf (fs, f, 0.7071f, gain); break;
        case Band::highShelf: pair.setHighShelf (fs, f, 0.7071f, gain); break;
        default: pair.setPeak (fs, f, row.q, gain); break;
    }
}

void ChannelChain::snapToZero() noexcept
{
    for (auto* p : { &lowSplit, &satBand, &satHighPass, &satLowPass })
        p->snapToZero();
}
} // namespace ambrelo
