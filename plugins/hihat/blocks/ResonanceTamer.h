#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace ambrelo
{
/** "Nevada": a dynamic resonance tamer on short-time spectra. Every hop it measures the smoothed
    level of each bin, compares it with a spectral envelope of the levels a third of an octave
    below and above (the bin and its two neighbours left out), and turns down, with a soft knee,
    the narrow peaks that stand clearly above that envelope where cymbals ring (about 800 Hz to
    16 kHz), and only while they ring. One gain per bin for both channels.

    Overlap-add with a root-Hann window at a hop of a quarter frame: the latency is exactly one
    frame (fftSize) whatever the amount, and at amount 0 the output is the input, delayed. */
struct ResonanceTamer
{
    double sampleRate = 48000.0;
    /** Frame length N, also the latency: 1024 up to 50 kHz, 2048 up to 100 kHz, else 4096. */
    std::int32_t fftSize = 1024;
    std::int32_t hop = 256;
    std::int32_t numBins = 513;
    std::int32_t mask = 1023;
    std::int32_t writeIndex = 0;
    std::int32_t hopCounter = 0;
    /** Strength 0..1, written by the owner before each chunk. */
    float amount = 0.0f;
    float powerScale = 1.0f;
    float levelAttack = 0.0f, levelRelease = 0.0f;
    float excessCoef = 0.0f;
    float reductionAttack = 0.0f, reductionRelease = 0.0f;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> inputRing[2];
    std::vector<float> outputAccum[2];
    /** Both channels' frames at once, as the real and imaginary parts of one complex frame: the
        spectra of two real signals come apart by symmetry, and a gain that is the same for a bin
        and its mirror keeps them apart on the way back. One transform each way per hop. */
    std::vector<std::complex<float>> frame, spectrum;

    std::vector<float> power, smoothedPower, levelDb, envelopeA, envelopeB, smoothedExcess, rawReduction,
        clippedLevel, spreadReduction, smoothedReduction, binGain, weight;
    std::vector<double> prefixSums;
    std::vector<std::int32_t> leftIndex, rightIndex;

    ResonanceTamer() = default;
    ResonanceTamer (const ResonanceTamer&) = delete;
    ResonanceTamer& operator= (const ResonanceTamer&) = delete;

    /** The frame length at a rate: 1024 up to 50 kHz, 2048 up to 100 kHz, else 4096 (0 or less
        counts as 48 kHz). */
    static int frameSizeFor (double sampleRate) noexcept
    {
        const double sr = sampleRate > 0.0 ? sampleRate : 48000.0;
        return sr <= 50000.0 ? 1024 : (sr <= 100000.0 ? 2048 : 4096);
    }

    /** Message thread: sizes and designs everything for the rate (0 or less counts as 48 kHz),
        then resets. The only call that allocates. */
    void prepare (double sr);
    /** Silence in the rings and the smoothed spectra. */
    void reset() noexcept;

    /** Replaces sample i of the first m (1 or 2) channels with the output one frame late and,
        every hop, analyses a frame. A sample that is no finite number enters the analysis as 0. */
    void processSample (float* const* channels, int m, int i) noexcept
    {
        const auto w = (std::size_t) writeIndex;
        for (int c = 0; c < m; ++c)
        {
            const float v = channels[c][i];
            inputRing[c][w] = std::isfinite (v) ? v : 0.0f;
            channels[c][i] = outputAccum[c][w];
            outputAccum[c][w] = 0.0f;
        }
        writeIndex = (writeIndex + 1) & mask;
        if (++hopCounter == hop)
        {
            hopCounter = 0;
            analyseFrame (m);
        }
    }

    /** One hop of analysis and resynthesis over the last fftSize input samples. */
    void analyseFrame (int m) noexcept;
    /** The spectral envelope of a vector of bin levels. */
    void smoothEnvelope (const std::vector<float>& levels, std::vector<float>& envelope) noexcept;
};
} // namespace ambrelo
