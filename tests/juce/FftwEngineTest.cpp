// juce::dsp::FFT runs on the FFTW engine linked into every library of ours, without allocating
// while it transforms.
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ambrelo
{
namespace
{
std::vector<float> randomSignal (int size, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    std::vector<float> x ((size_t) (2 * size), 0.0f);
    for (int i = 0; i < size; ++i)
        x[(size_t) i] = uni (rng);
    return x;
}
} // namespace

// A different engine (JUCE's own fallback) rounds differently: only FFTW itself, planned as JUCE
// plans it, gives the same spectrum bit for bit.
TEST (FftwEngine, RealTransformIsFftwBitForBit)
{
    constexpr int size = 512;
    juce::dsp::FFT fft (9);
    auto viaJuce = randomSignal (size, 7);
    auto viaFftw = viaJuce;
    fft.performRealOnlyForwardTransform (viaJuce.data(), true);

    auto* spectrum = reinterpret_cast<fftwf_complex*> (viaFftw.data());
    auto* plan = fftwf_plan_dft_r2c_1d (size, viaFftw.data(), spectrum, FFTW_UNALIGNED | FFTW_ESTIMATE);
    ASSERT_NE (plan, nullptr);
    fftwf_execute_dft_r2c (plan, viaFftw.data(), spectrum);
    fftwf_destroy_plan (plan);

    for (int i = 0; i < size + 2; ++i)
        ASSERT_EQ (viaJuce[(size_t) i], viaFftw[(size_t) i]) << "value " << i;
}

TEST (FftwEngine, RoundTripOf512PointsIsExact)
{
    constexpr int size = 512;
    juce::dsp::FFT fft (9);
    for (unsigned seed : { 1u, 2u, 3u })
    {
        const auto original = randomSignal (size, seed);
        auto x = original;
        fft.performRealOnlyForwardTransform (x.data());
        fft.performRealOnlyInverseTransform (x.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (x[(size_t) i], original[(size_t) i], 1.0e-6f) << "seed " << seed << " sample " << i;

        std::vector<juce::dsp::Complex<float>> in (size), spectrum (size), back (size);
        for (int i = 0; i < size; ++i)
            in[(size_t) i] = { original[(size_t) i], original[(size_t) (size - 1 - i)] };
        fft.perform (in.data(), spectrum.data(), false);
        fft.perform (spectrum.data(), back.data(), true);
        for (int i = 0; i < size; ++i)
        {
            ASSERT_NEAR (back[(size_t) i].real(), in[(size_t) i].real(), 1.0e-6f) << "seed " << seed << " sample " << i;
            ASSERT_NEAR (back[(size_t) i].imag(), in[(size_t) i].imag(), 1.0e-6f) << "seed " << seed << " sample " << i;
        }
    }
}

// FFTW's plans for 256 points and more take a scratch buffer on every execution: every size the
// canceller, the analyser and the room convolution use (at any block size) transforms without a
// heap allocation, also with several transforms of one size at once.
TEST (FftwEngine, TransformsAllocateNothing)
{
    for (int order = 4; order <= 15; ++order)
    {
        SCOPED_TRACE (testing::Message() << "order " << order);
        const int size = 1 << order;
        juce::dsp::FFT fft (order), twin (order);
        auto x = randomSignal (size, (unsigned) order);
        std::vector<juce::dsp::Complex<float>> a ((size_t) size), b ((size_t) size);
        test::AllocationCounter counter;
        for (int k = 0; k < 3; ++k)
        {
            fft.performRealOnlyForwardTransform (x.data());
            twin.performRealOnlyInverseTransform (x.data());
            fft.performRealOnlyForwardTransform (x.data(), true);
            fft.performRealOnlyInverseTransform (x.data());
            fft.perform (a.data(), b.data(), false);
            twin.perform (b.data(), a.data(), true);
            fft.performFrequencyOnlyForwardTransform (x.data());
        }
        EXPECT_EQ (counter.total(), 0);
    }
}
} // namespace ambrelo
