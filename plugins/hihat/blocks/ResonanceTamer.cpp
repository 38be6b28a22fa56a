#include "ResonanceTamer.h"

#include <algorithm>
#include <numbers>

namespace ambrelo
{
namespace
{
float smoothstep (double x) noexcept
{
    return (float) (x * x * (3.0 - 2.0 * x));
}

/** v moves towards u by the share coef; a value that is no finite number restarts at 0. */
float approach (float v, float u, float coef) noexcept
{
    const float r = v + (u - v) * coef;
    return std::isfinite (r) ? r : 0.0f;
}
} // namespace

void ResonanceTamer::prepare (double sr)
{
    if (! (sr > 0.0))
        sr = 48000.0;
    sampleRate = sr;

    const int n = frameSizeFor (sr);
    const int order = n == 1024 ? 10 : (n == 2048 ? 11 : 12);
    fftSize = n;
    hop = n / 4;
    numBins = n / 2 + 1;
    mask = n - 1;

    fft = std::make_unique<juce::dsp::FFT> (order);

    window.assign ((size_t) n, 0.0f);
    for (int j = 0; j < n; ++j)
        window[(size_t) j] = (float) std::sqrt (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / n));

    for (int c = 0; c < 2; ++c)
    {
        inputRing[c].assign ((size_t) n, 0.0f);
        outputAccum[c].assign ((size_t) n, 0.0f);
    }
    frame.assign ((size_t) n, {});
    spectrum.assign ((size_t) n, {});

    const auto bins = (size_t) numBins;
    for (auto* v : { &power, &smoothedPower, &levelDb, &envelopeA, &envelopeB, &smoothedExcess, &rawReduction,
                     &clippedLevel, &spreadReduction, &smoothedReduction, &binGain, &weight })
        v->assign (bins, 0.0f);
    prefixSums.assign (bins + 1, 0.0);
    leftIndex.assign (bins, 0);
    rightIndex.assign (bins, 0);

    powerScale = (float) (std::numbers::pi * std::numbers::pi / ((double) n * n));

    // Cymbals ring between 800 Hz and 16 kHz: the weight fades in over 500 Hz above 800 Hz and
    // out again towards the top of the band.
    const double fHi = std::min (0.36 * sr, 16000.0);
    const double span = std::max (std::min (0.45 * sr, 19500.0) - fHi, 1.0);
    const double q = std::cbrt (2.0);
    for (int k = 0; k < numBins; ++k)
    {
        const double f = sr * k / n;
        const double t = std::clamp ((f - 800.0) / 500.0, 0.0, 1.0);
        const double o = std::clamp ((f - fHi) / span, 0.0, 1.0);
        weight[(size_t) k] = (1.0f - smoothstep (o)) * smoothstep (t);

        const int a = std::min ((int) std::floor (k / q), k - 2);
        leftIndex[(size_t) k] = a <= 0 ? 1 : std::min (numBins - 1, a);
        const int b = std::max ((int) std::ceil (k * q), k + 2);
        rightIndex[(size_t) k] = std::min (numBins - 1, b);
    }

    const auto coef = [&] (double seconds) { return (float) (1.0 - std::exp (-hop / (seconds * sr))); };
    levelAttack = coef (0.015);
    levelRelease = coef (0.06);
    excessCoef = coef (0.1);
    reductionAttack = coef (0.015);
    reductionRelease = coef (0.2);

    reset();
}

void ResonanceTamer::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (inputRing[c].begin(), inputRing[c].end(), 0.0f);
        std::fill (outputAccum[c].begin(), outputAccum[c].end(), 0.0f);
    }
    std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
    std::fill (smoothedExcess.begin(), smoothedExcess.end(), 0.0f);
    std::fill (smoothedReduction.begin(), smoothedReduction.end(), 0.0f);
    writeIndex = 0;
    hopCounter = 0;
}

void ResonanceTamer::analyseFrame (int m) noexcept
{
    if (fft == nullptr || m < 1)
        return;
    m = std::min (m, 2);
    const int n = fftSize;
    const int bins = numBins;
    const auto at = [&] (int j) { return (size_t) ((j + writeIndex) & mask); };

    // The last N input samples, oldest first, windowed: channel 0 real, channel 1 imaginary.
    if (m == 2)
        for (int j = 0; j < n; ++j)
            frame[(size_t) j] = { inputRing[0][at (j)] * window[(size_t) j], inputRing[1][at (j)] * window[(size_t) j] };
    else
        for (int j = 0; j < n; ++j)
            frame[(size_t) j] = { inputRing[0][at (j)] * window[(size_t) j], 0.0f };
    fft->perform (frame.data(), spectrum.data(), false);

    // Bin power, the mean over channels: |X|^2 + |Y|^2 = (|Z[k]|^2 + |Z[N-k]|^2) / 2.
    const float scale = powerScale * 0.5f / (float) m;
    for (int k = 0; k < bins; ++k)
        power[(size_t) k] = (std::norm (spectrum[(size_t) k]) + std::norm (spectrum[(size_t) ((n - k) & mask)])) * scale;

    const auto clampBin = [bins] (int k) { return (size_t) std::clamp (k, 0, bins - 1); };
    for (int k = 0; k < bins; ++k)
    {
        const float u = 0.25f * power[clampBin (k - 1)] + 0.5f * power[(size_t) k] + 0.25f * power[clampBin (k + 1)];
        auto& s = smoothedPower[(size_t) k];
        s = approach (s, u, u > s ? levelAttack : levelRelease);
        levelDb[(size_t) k] = 10.0f * std::log10 (s + 1.0e-14f);
    }

    smoothEnvelope (levelDb, envelopeA);
    for (int k = 0; k < bins; ++k)
        clippedLevel[(size_t) k] = std::min (levelDb[(size_t) k], envelopeA[(size_t) k] + 3.0f);
    // Measured against a spectrum whose peaks are cut down, a resonance cannot lift its own reference.
    smoothEnvelope (clippedLevel, envelopeB);

    const float a = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    const float fade = std::clamp (5.0f * a, 0.0f, 1.0f);
    const float threshold = 4.5f - 2.5f * a;
    const float slope = 1.0f + 1.25f * a;
    const float ceilingDb = 4.0f + 14.0f * a;
    for (int k = 0; k < bins; ++k)
    {
        const auto kk = (size_t) k;
        const float gate = std::clamp ((levelDb[kk] + 100.0f) / 12.0f, 0.0f, 1.0f);
        smoothedExcess[kk] = approach (smoothedExcess[kk], (levelDb[kk] - envelopeB[kk]) * gate, excessCoef);
        float r = 0.0f;
        if (weight[kk] > 0.0f && fade > 0.0f)
        {
            // A quadratic knee 4 dB wide, continuous in value and slope.
            const float e = smoothedExcess[kk] - threshold;
            const float g = e >= 2.0f ? e * slope : (e > -2.0f ? (e + 2.0f) * (e + 2.0f) * slope / 8.0f : 0.0f);
            r = std::min (ceilingDb, g) * weight[kk] * gate * fade;
        }
        rawReduction[kk] = r;
    }

    // A peak's reduction covers its neighbours too, then is smoothed over frequency and time.
    for (int k = 0; k < bins; ++k)
        spreadReduction[(size_t) k] = std::max ({ rawReduction[clampBin (k - 1)], rawReduction[(size_t) k],
                                                  rawReduction[clampBin (k + 1)] });
    bool reduces = false;
    for (int k = 0; k < bins; ++k)
    {
        const float u = 0.25f * spreadReduction[clampBin (k - 1)] + 0.5f * spreadReduction[(size_t) k]
                        + 0.25f * spreadReduction[clampBin (k + 1)];
        auto& s = smoothedReduction[(size_t) k];
        s = approach (s, u, u > s ? reductionAttack : reductionRelease);
        reduces |= s > 1.0e-4f;
        binGain[(size_t) k] = s > 1.0e-4f ? std::exp (s * -0.115129255f) : 1.0f; // 10^(-s / 20)
    }

    // With every gain at 1 the inverse transform would give back the windowed frame, which the
    // forward transform left in place: skipping it saves its cost and its rounding, so silence
    // stays exact silence and nothing comes out before one frame of latency.
    if (reduces)
    {
        // The same gain for a bin and its mirror keeps the two channels apart.
        for (int k = 0; k < n; ++k)
            spectrum[(size_t) k] *= binGain[(size_t) std::min (k, n - k)];
        fft->perform (spectrum.data(), frame.data(), true);
    }

    // Hann windows (root-Hann twice) at a quarter-frame hop sum to 2, which the 0.5 takes back.
    for (int j = 0; j < n; ++j)
    {
        const float g = 0.5f * window[(size_t) j];
        outputAccum[0][at (j)] += g * frame[(size_t) j].real();
        if (m == 2)
            outputAccum[1][at (j)] += g * frame[(size_t) j].imag();
    }
}

void ResonanceTamer::smoothEnvelope (const std::vector<float>& levels, std::vector<float>& envelope) noexcept
{
    prefixSums[0] = 0.0;
    for (int k = 0; k < numBins; ++k)
        prefixSums[(size_t) k + 1] = prefixSums[(size_t) k] + levels[(size_t) k];

    // The higher of the mean level from a third of an octave below up to k - 2 and from k + 2 up
    // to a third of an octave above: bins k - 1 to k + 1 never count towards their own envelope.
    for (int k = 0; k < numBins; ++k)
    {
        const int L = leftIndex[(size_t) k];
        const int R = rightIndex[(size_t) k];
        const int lo = std::max (L, k - 2);
        const int hi = std::min (k + 2, R);
        const double below = (prefixSums[(size_t) lo + 1] - prefixSums[(size_t) L]) / (lo - L + 1);
        const double above = (prefixSums[(size_t) R + 1] - prefixSums[(size_t) hi]) / (R - hi + 1);
        envelope[(size_t) k] = (float) std::max (below, above);
    }
}
} // namespace ambrelo
