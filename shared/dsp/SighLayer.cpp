#include "dsp/SighLayer.h"

#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
constexpr float glideSeconds = 0.4f;
} // namespace

void SighLayer::prepare (double sr, double firstHz, double secondHz, const Voice& v) noexcept
{
    sampleRate = sr;
    voice = v;
    for (auto* p : { &keyFilter, &startBand, &endBand, &outputLowPass, &highPass, &lowPass })
        p->reset();

    keyFilter.setBandPass (sr, 160.0f, 0.6f);
    if (voice.source == Source::noise)
    {
        startBand.setBandPass (sr, (float) std::min (0.4 * sr, firstHz), 1.4f);
        endBand.setBandPass (sr, (float) std::min (0.4 * sr, secondHz), 1.4f);
        outputLowPass.setLowPass (sr, (float) std::min (0.45 * sr, 5500.0), 0.7071f);
    }
    else
    {
        highPass.setHighPass (sr, (float) std::min (0.35 * sr, firstHz), 0.7071f);
        lowPass.setLowPass (sr, (float) std::min (0.4 * sr, secondHz), 0.7071f);
    }

    detector.historyMode = false;
    detector.blastMode = false;
    detector.onsetRatio = 2.2f;
    detector.floor = 0.002f;
    detector.velocityOffset = 0.40f;
    detector.velocityScale = 0.38f;
    detector.prepare (sr, voice.captureMs, 60.0f);

    keyEnvelope.setTimes (1.0f, voice.keyReleaseMs, sr);
    inputEnvelope.setTimes (3.0f, 2500.0f, sr);
    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (voice.riseSeconds * sr)));
    decayFactor = (float) std::exp (-1.0 / (voice.decaySeconds * sr));
    sampleTime = (float) (1.0 / sr);
    holdSamples = juce::roundToInt (voice.holdSeconds * sr);
    // A placeholder until the owner's first parameter update tunes the sine.
    phaseStep = std::min (0.2 * sr, 500.0) * twoPi / sr;
    reset();
}

void SighLayer::reset() noexcept
{
    for (auto* p : { &keyFilter, &startBand, &endBand, &outputLowPass, &highPass, &lowPass })
        p->reset();
    detector.reset();
    keyEnvelope.value = 0.0f;
    inputEnvelope.value = 0.0f;
    swell = 0.0f;
    decay = 0.0f;
    velocity = 0.0f;
    sinceHit = 0.0f;
    phase = 0.0;
    holdCounter = 0;
}

float SighLayer::amountFor (float percent) const noexcept
{
    if (! (percent > 0.0f)) // NaN too
        return 0.0f;
    return voice.amountScale * std::pow (std::min (percent / 100.0f, 1.0f), voice.amountPower);
}

void SighLayer::setTune (double tuneHz) noexcept
{
    const double hz = std::isfinite (tuneHz) ? 2.5 * tuneHz : 100.0;
    phaseStep = std::clamp (hz, 100.0, 0.2 * sampleRate) * twoPi / sampleRate;
}

float SighLayer::duckFor (float ratio) const noexcept
{
    const float m = std::clamp ((ratio - voice.duckStart) / voice.duckWidth, 0.0f, 1.0f);
    return 1.0f - m * m * (3.0f - 2.0f * m);
}

[[gnu::always_inline]] inline float SighLayer::advanceOnBand (float key, float band) noexcept
{
    const float k = std::abs (band);
    keyEnvelope.process (k);
    if (voice.inputGain > 0.0f)
        inputEnvelope.process (std::abs (key));
    const float v = detector.process (k, -1.0f);
    return tailFor (*this, v, keyEnvelope.value, detector.level, inputEnvelope.value);
}

template <typename State>
[[gnu::always_inline]] inline void SighLayer::tailStep (State& t, float v) const noexcept
{
    // A new tail replaces the old one, at once or once the hold has run out; the velocity is
    // the new hit's from the moment it is reported.
    bool start = false;
    if (v > 0.0f)
    {
        t.velocity = v;
        if (holdSamples > 0)
            t.holdCounter = holdSamples;
        else
            start = true;
    }
    if (t.holdCounter > 0 && --t.holdCounter == 0)
        start = true;
    if (start)
    {
        t.decay = 1.0f;
        t.swell = 0.0f;
        t.sinceHit = 0.0f;
        t.phase = 0.0;
    }

    const float d = t.decay;
    t.decay *= decayFactor;
    t.sinceHit += sampleTime;
    t.swell += (d - t.swell) * riseCoefficient;
    // Long after a hit both would only crawl through the denormal range.
    if (t.decay < 1.0e-30f)
        t.decay = 0.0f;
    if (t.swell < 1.0e-30f)
        t.swell = 0.0f;
}

template <typename State>
[[gnu::always_inline]] inline float SighLayer::tailFor (State& t, float v, float keyLevel, float slowLevel, float inputLevel) const noexcept
{
    tailStep (t, v);
    if (! (amount > 0.0f) || t.swell < silentSwell)
        return -1.0f;

    // While the drum's own low band still rings near its slow level the breath waits; it comes
    // in as the ring dies.
    const float s = slowLevel;
    const float r = s > 1.0e-6f ? std::clamp (keyLevel / s, 0.0f, 1.0f) : 0.0f;
    float g = t.swell * t.velocity * duckFor (r) * amount;
    if (voice.inputGain > 0.0f)
        g *= inputLevel * voice.inputGain; // an absurd input level could overflow it
    return sanitize (g);
}

namespace
{
// std::max (a, b) and std::min (a, b) on four lanes: MAXPS and MINPS give their second operand
// where the comparison fails, as the standard forms give their first (NaN and signed zeros too).
[[gnu::always_inline]] inline __m128 maxOf (__m128 a, __m128 b) noexcept { return _mm_max_ps (b, a); }
[[gnu::always_inline]] inline __m128 minOf (__m128 a, __m128 b) noexcept { return _mm_min_ps (b, a); }
[[gnu::always_inline]] inline __m128 clampOf (__m128 v, __m128 lo, __m128 hi) noexcept { return minOf (maxOf (v, lo), hi); }
} // namespace

void SighLayer::tailGains (const float* swellAt, const float* velocityAt, const float* keyLevel, const float* slowLevel,
                           const float* inputLevel, float* gains, int m) const noexcept
{
    // The breath gain of tailFor and gainForKey's max with 0, four samples at a time, each lane
    // the scalar arithmetic in its order; a swell below 0 marks a silent sample (gain +0).
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const __m128 start = _mm_set1_ps (voice.duckStart), width = _mm_set1_ps (voice.duckWidth);
    const __m128 amountLanes = _mm_set1_ps (amount), inputGainLanes = _mm_set1_ps (voice.inputGain);
    const __m128 quiet = _mm_set1_ps (1.0e-6f), two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const bool followInput = voice.inputGain > 0.0f;
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        const __m128 s = _mm_loadu_ps (slowLevel + i);
        const __m128 r = _mm_and_ps (_mm_cmpgt_ps (s, quiet), clampOf (_mm_div_ps (_mm_loadu_ps (keyLevel + i), s), zero, one));
        const __m128 d = clampOf (_mm_div_ps (_mm_sub_ps (r, start), width), zero, one);
        const __m128 duck = _mm_sub_ps (one, _mm_mul_ps (_mm_mul_ps (d, d), _mm_sub_ps (three, _mm_mul_ps (two, d))));
        const __m128 sw = _mm_loadu_ps (swellAt + i);
        __m128 g = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (sw, _mm_loadu_ps (velocityAt + i)), duck), amountLanes);
        if (followInput)
            g = _mm_mul_ps (g, _mm_mul_ps (_mm_loadu_ps (inputLevel + i), inputGainLanes));
        const __m128 a = _mm_and_ps (g, magnitude);
        g = _mm_and_ps (g, _mm_and_ps (_mm_cmpge_ps (a, smallest), _mm_cmple_ps (a, largest)));
        _mm_storeu_ps (gains + i, _mm_and_ps (_mm_cmpge_ps (sw, zero), maxOf (g, zero)));
    }
    for (; i < m; ++i)
    {
        if (! (swellAt[i] >= 0.0f))
        {
            gains[i] = 0.0f;
            continue;
        }
        const float s = slowLevel[i];
        const float r = s > 1.0e-6f ? std::clamp (keyLevel[i] / s, 0.0f, 1.0f) : 0.0f;
        float g = swellAt[i] * velocityAt[i] * duckFor (r) * amount;
        if (followInput)
            g *= inputLevel[i] * voice.inputGain;
        gains[i] = std::max (sanitize (g), 0.0f);
    }
}

float SighLayer::advance (float key) noexcept
{
    return advanceOnBand (key, keyFilter.processSample (0, key));
}

void SighLayer::gainsForKeys (const float* key, float* gains, int n) noexcept
{
    // The key band over the whole run first (the filter's states in registers, what its
    // per-sample calls give), held in gains; then piece by piece the detector's run with the
    // key envelope beside its own, the input envelope, and the rest of advance() sample by
    // sample on what they left. None of them reads another's output of the same sample, so
    // the order of the loops changes nothing.
    const float* in[1] = { key };
    float* band[1] = { gains };
    runPairs ({ &keyFilter }, in, band, 1, n);
    constexpr int piece = 128;
    float k[piece], v[piece], slowLevel[piece], keyLevel[piece], inputLevel[piece];
    const bool followInput = voice.inputGain > 0.0f;
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        float* const g = gains + start;
        for (int i = 0; i < m; ++i)
            k[i] = std::abs (g[i]);
        detector.processRun (k, m, { .velocity = v, .level = slowLevel, .companion = &keyEnvelope, .companionValue = keyLevel });
        // The tail's state and the input envelope in locals while they run, so that they stay
        // in registers, both in one loop: neither waits on the other, so their recurrences
        // overlap. Each sample's swell (below 0 where the tail is silent) and velocity, then the
        // gains from them four at a time; a silent layer needs neither.
        Tail t { swell, decay, sinceHit, velocity, phase, holdCounter };
        EnvFollower input = inputEnvelope;
        const bool on = amount > 0.0f;
        const auto run = [&] (auto follow, auto audible)
        {
            for (int i = 0; i < m; ++i)
            {
                if constexpr (decltype (follow)::value)
                    inputLevel[i] = input.process (std::abs (key[start + i]));
                tailStep (t, v[i]);
                if constexpr (decltype (audible)::value)
                {
                    k[i] = t.swell < silentSwell ? -1.0f : t.swell;
                    v[i] = t.velocity;
                }
            }
        };
        if (followInput)
            on ? run (std::true_type {}, std::true_type {}) : run (std::true_type {}, std::false_type {});
        else
            on ? run (std::false_type {}, std::true_type {}) : run (std::false_type {}, std::false_type {});
        inputEnvelope = input;
        if (on)
            tailGains (k, v, keyLevel, slowLevel, inputLevel, g, m);
        else
            std::fill (g, g + m, 0.0f); // every sample silent
        swell = t.swell;
        decay = t.decay;
        sinceHit = t.sinceHit;
        velocity = t.velocity;
        phase = t.phase;
        holdCounter = t.holdCounter;
    }
}

float SighLayer::process (float x) noexcept
{
    const float g = advance (x);
    if (g < 0.0f)
        return 0.0f;

    const float n = 2.0f * noise.nextFloat() - 1.0f;
    const float t = std::clamp (sinceHit / glideSeconds, 0.0f, 1.0f);
    const float b = startBand.processSample (0, n) * (1.0f - t) + endBand.processSample (0, n) * t;

    const auto w = (float) std::sin (phase);
    phase += phaseStep;
    if (phase > twoPi)
        phase -= twoPi;

    const float y = outputLowPass.processSample (0, 0.9f * b + 0.08f * w);
    return sanitize (y * g);
}

void SighLayer::breathBlock (const float* const* x, int numChannels, const float* gain, float* const* out, int n) noexcept
{
    const int channels = numChannels < 2 ? 1 : 2;
    runPairs ({ &highPass, &lowPass }, x, out, channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            out[c][i] = sanitize (out[c][i] * gain[i]);
}

void SighLayer::snapToZero() noexcept
{
    for (auto* p : { &keyFilter, &startBand, &endBand, &outputLowPass, &highPass, &lowPass })
        p->snapToZero();
}
} // namespace ambrelo
