#include "dsp/IirPair.h"
#include "dsp/IirSection.h"
#include "dsp/Oversampler2x.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace ambrelo
{
namespace
{
using Coefs = juce::dsp::IIR::Coefficients<float>;
using JuceFilter = juce::dsp::IIR::Filter<float>;

/** The transposed direct form II written out plainly on a coefficient object, in the sections'
    order, with the snap to zero of JUCE's filter: what every form of the sections must give. */
struct PlainFilter
{
    explicit PlainFilter (Coefs::Ptr c) : coefficients (std::move (c)) {}
    Coefs::Ptr coefficients;
    float s1 = 0.0f, s2 = 0.0f;

    float processSample (float x)
    {
        const float* c = coefficients->coefficients.begin();
        const float y = c[0] * x + s1;
        const float older = c[1] * x + s2;
        s1 = older - c[3] * y;
        s2 = c[2] * x - c[4] * y;
        return y;
    }
    void snapToZero()
    {
        juce::dsp::util::snapToZero (s1);
        juce::dsp::util::snapToZero (s2);
    }
};

/** A random biquad: a stable one from random poles and zeros, or any normalised set the designs
    could write (large gains, a pole pair close to the unit circle). */
std::array<float, 6> randomBiquad (std::mt19937& rng, float poleRadiusMax)
{
    std::uniform_real_distribution<float> uni (0.0f, 1.0f);
    const float r = poleRadiusMax * uni (rng), theta = 3.14159f * uni (rng);
    const float gain = std::pow (10.0f, 2.0f * uni (rng) - 1.0f);
    const float zr = 1.2f * uni (rng), zt = 3.14159f * uni (rng);
    return { gain, -2.0f * gain * zr * std::cos (zt), gain * zr * zr,
             1.0f, -2.0f * r * std::cos (theta), r * r };
}

struct SignalCase
{
    const char* name;
    std::function<std::vector<float> (std::uint32_t seed)> make;
};

const SignalCase signals[] = {
    { "noise", [] (std::uint32_t seed) { return test::whiteNoise (4096, 1.0f, seed); } },
    { "kick hits", [] (std::uint32_t seed) {
          test::HitTrainSettings s;
          s.seconds = 0.2;
          s.intervalMs = 60.0;
          s.seed = seed;
          return test::makeHitTrain (s).left;
      } },
    { "impulse then tail", [] (std::uint32_t) {
          std::vector<float> x (4096, 0.0f);
          x[3] = 1.0f;
          return x;
      } },
    { "tiny", [] (std::uint32_t seed) {
          auto x = test::whiteNoise (4096, 1.0e-30f, seed);
          x[100] = 1.0e-38f;
          return x;
      } },
};

/** Bit patterns equal (so a NaN or a signed zero counts too). */
void expectSameBits (float actual, float expected, int sample)
{
    ASSERT_EQ (std::bit_cast<std::uint32_t> (actual), std::bit_cast<std::uint32_t> (expected))
        << "sample " << sample << ": " << actual << " vs " << expected;
}
} // namespace

// The inlined sections against the plain formula on the same coefficient object: random stable
// and near-unstable biquads, noise, hits, an impulse and denormal-range input, with a redesign in
// place and a snap to zero part way through. Equal bit for bit. Against a double-precision run of
// the same coefficients, the sections are as accurate as JUCE's own filter, whose additions come
// in another order.
TEST (IirSection, MatchesThePlainFormulaBitForBit)
{
    for (float radiusMax : { 0.9f, 0.9999f })
        for (const auto& sig : signals)
            for (std::uint32_t seed = 1; seed <= 8; ++seed)
            {
                SCOPED_TRACE (testing::Message() << sig.name << " seed " << seed << " radius " << radiusMax);
                std::mt19937 rng (seed * 977u);
                Coefs::Ptr c = new Coefs (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
                *c = randomBiquad (rng, radiusMax);
                IirSection section;
                section.coefficients = c;
                PlainFilter reference (c);
                JuceFilter juceFilter (c);
                juceFilter.reset();
                double d1 = 0.0, d2 = 0.0, ourError = 0.0, juceError = 0.0;

                const auto x = sig.make (seed);
                for (int i = 0; i < (int) x.size(); ++i)
                {
                    if (i == (int) x.size() / 2)
                        *c = randomBiquad (rng, radiusMax); // seen by all at once
                    if (i % 512 == 511)
                    {
                        section.snapToZero();
                        reference.snapToZero();
                        juceFilter.snapToZero();
                        for (double* d : { &d1, &d2 })
                            if (std::abs (*d) <= 1.0e-8)
                                *d = 0.0;
                    }
                    const float y = section.processSample (x[(size_t) i]);
                    expectSameBits (y, reference.processSample (x[(size_t) i]), i);

                    const float* k = c->coefficients.begin();
                    const double v = x[(size_t) i];
                    const double exact = k[0] * v + d1;
                    d1 = k[1] * v - k[3] * exact + d2;
                    d2 = k[2] * v - k[4] * exact;
                    ourError += std::abs ((double) y - exact);
                    juceError += std::abs ((double) juceFilter.processSample (x[(size_t) i]) - exact);
                }
                EXPECT_LE (ourError, 1.5 * juceError + 1.0e-30);
            }
}

// The blocks built on the sections: IirPair's two channels on JUCE's designs, and the
// oversampler's four filters around a shaper, each against the same chain of plain filters.
TEST (IirSection, BlocksMatchTheirPlainFilterChains)
{
    const std::function<void (IirPair&, double, float)> designs[] = {
        [] (IirPair& p, double sr, float f) { p.setLowPass (sr, f, 0.7071f); },
        [] (IirPair& p, double sr, float f) { p.setPeak (sr, f, 1.3f, 3.0f); },
        [] (IirPair& p, double sr, float f) { p.setHighShelf (sr, f, 0.7f, 0.3f); },
        [] (IirPair& p, double sr, float f) { p.setFirstOrderHighPass (sr, f); },
    };
    for (double sr : { 44100.0, 96000.0, 192000.0 })
        for (const auto& design : designs)
            for (float f : { 30.0f, 900.0f, 15000.0f })
            {
                SCOPED_TRACE (testing::Message() << "sr " << sr << " f " << f);
                IirPair pair;
                design (pair, sr, f);
                std::array<PlainFilter, 2> reference { PlainFilter (pair.coefficients), PlainFilter (pair.coefficients) };
                const auto left = test::whiteNoise (2000, 0.8f, 3), right = test::whiteNoise (2000, 0.8f, 4);
                for (int i = 0; i < 2000; ++i)
                {
                    expectSameBits (pair.processSample (0, left[(size_t) i]), reference[0].processSample (left[(size_t) i]), i);
                    expectSameBits (pair.processSample (1, right[(size_t) i]), reference[1].processSample (right[(size_t) i]), i);
                }
            }

    for (double sr : { 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << "oversampler sr " << sr);
        Oversampler2x os;
        os.prepare (sr);
        PlainFilter up0 (os.coefficients[0]), up1 (os.coefficients[1]), down0 (os.coefficients[0]), down1 (os.coefficients[1]);
        const auto shaper = [] (float v) { return std::tanh (3.0f * v); };
        const auto x = test::whiteNoise (3000, 0.9f, 5);
        for (int i = 0; i < 3000; ++i)
        {
            const float u0 = up1.processSample (up0.processSample (2.0f * x[(size_t) i]));
            const float u1 = up1.processSample (up0.processSample (0.0f));
            down1.processSample (down0.processSample (shaper (u0)));
            const float expected = down1.processSample (down0.processSample (shaper (u1)));
            expectSameBits (os.process (x[(size_t) i], shaper), expected, i);
        }
    }
}

TEST (IirSection, PairRefusesCoefficientsOfAnotherOrder)
{
    IirPair p;
    const auto* object = p.coefficients.get();
    auto firstOrder = Coefs::makeFirstOrderLowPass (48000.0, 1000.0f);
    auto thirdOrder = new Coefs (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    Coefs::Ptr keep (thirdOrder);
   #if ! JUCE_DEBUG
    p.setCoefficients (firstOrder);
    p.setCoefficients (keep);
    EXPECT_EQ (p.coefficients.get(), object);
    EXPECT_EQ (p.filters[0].coefficients.get(), object);
    EXPECT_EQ (p.processSample (0, 0.5f), 0.5f);
   #endif
}
} // namespace ambrelo
