/*
 * Checks the equaliser's three bands per mode against a table of voicings and a second,
 * independent design of the same filters. A band's gain in dB is its share times the amount, so
 * one setAmount call after prepare shapes all three. Further tests cover the neutral setting,
 * redesign in place without allocation, and the level change on a drum signal.
 */
#include "dsp/AmericaEq.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
namespace
{
using Coefs = juce::dsp::IIR::Coefficients<float>;
enum class Shape { lowShelf, peak, highShelf };
// share is the band's gain in dB per dB of amount; a negative one cuts.
struct Band { Shape shape; float hz, q, share; };
struct Voicing { int mode; Band bands[3]; };

// With amount 12, mode 1 gives 0.6 * 12 = 7.2 dB at 80 Hz, -4.2 dB at 400 Hz and 8.4 dB at 4000
// Hz.
const Voicing voicings[] = {
    { 1, { { Shape::lowShelf, 80.0f, 0.7f, 0.6f }, { Shape::peak, 400.0f, 1.2f, -0.35f }, { Shape::peak, 4000.0f, 0.9f, 0.7f } } },
    { 2, { { Shape::peak, 120.0f, 1.0f, 0.6f }, { Shape::peak, 500.0f, 1.0f, -0.35f }, { Shape::peak, 3500.0f, 1.0f, 0.6f } } },
    { 3, { { Shape::peak, 450.0f, 1.0f, -0.4f }, { Shape::peak, 3000.0f, 1.2f, 0.25f }, { Shape::highShelf, 9000.0f, 0.7f, 0.7f } } },
    { 4, { { Shape::lowShelf, 90.0f, 0.7f, 0.5f }, { Shape::peak, 400.0f, 1.0f, -0.3f }, { Shape::highShelf, 9000.0f, 0.7f, 0.5f } } },
};

Coefs::Ptr expectedDesign (const Band& b, double sr, float amount)
{
    // The cap keeps the frequency below half the sample rate, where these designs stop being
    // valid. At 44.1 kHz it is 17640 Hz, so no band in the table moves.
    const float hz = std::min ((float) (0.4 * sr), b.hz);
    const float g = juce::Decibels::decibelsToGain (b.share * amount);
    switch (b.shape)
    {
        case Shape::lowShelf: return Coefs::makeLowShelf (sr, hz, b.q, g);
        case Shape::peak: return Coefs::makePeakFilter (sr, hz, b.q, g);
        case Shape::highShelf: return Coefs::makeHighShelf (sr, hz, b.q, g);
    }
    return {};
}
} // namespace

// Each voicing's three bands, at every rate (8 kHz caps the bands at 0.4 of the rate: mode 1's
// 4000 Hz band moves to 3200 Hz), for a few amounts.
TEST (AmericaEq, VoicingsDesignTheirThreeBands)
{
    for (const auto& v : voicings)
        for (double sr : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (float amount : { 3.28f, 12.0f })
            {
                AmericaEq eq;
                eq.prepare (sr, v.mode);
                eq.setAmount (amount);
                for (int k = 0; k < 3; ++k)
                {
                    SCOPED_TRACE (testing::Message() << "mode " << v.mode << " sr " << sr << " a " << amount << " band " << k);
                    const auto e = expectedDesign (v.bands[k], sr, amount);
                    const auto& got = eq.band[(size_t) k].coefficients->coefficients;
                    // The sizes must match before the loop indexes both arrays, hence ASSERT and
                    // not EXPECT.
                    ASSERT_EQ (got.size(), e->coefficients.size());
                    for (int j = 0; j < got.size(); ++j)
                        EXPECT_FLOAT_EQ (got[j], e->coefficients[j]);
                }
            }
}

TEST (AmericaEq, AmountZeroIsUnityInEveryMode)
{
    for (const auto& v : voicings)
    {
        AmericaEq eq;
        eq.prepare (48000.0, v.mode);
        eq.setAmount (0.0f);
        // Each band is measured alone, so a lift in one cannot hide a cut in another.
        for (double hz : { 20.0, 100.0, 1000.0, 5000.0, 15000.0 })
            for (const auto& b : eq.band)
                EXPECT_NEAR (b.getMagnitudeForFrequency (hz, 48000.0), 1.0, 1.0e-5) << v.mode << " " << hz;
    }
}

// An unchanged amount leaves the coefficients alone (no click, no work); a change redesigns in
// place without allocating.
TEST (AmericaEq, RedesignsOnlyOnChangeAndAllocatesNothing)
{
    AmericaEq eq;
    eq.prepare (48000.0, 1);
    eq.setAmount (6.0f);
    // Kept to show at the end that the redesign wrote into the same object instead of swapping in
    // a new one.
    const auto* object = eq.band[0].coefficients.get();
    eq.band[0].coefficients->coefficients.set (0, 123.0f); // a marker a redesign would overwrite
    // Counting starts here, after prepare and the first design, which are free to allocate.
    test::AllocationCounter counter;
    eq.setAmount (6.0f);
    EXPECT_EQ (eq.band[0].coefficients->coefficients[0], 123.0f);
    eq.setAmount (7.5f);
    EXPECT_NE (eq.band[0].coefficients->coefficients[0], 123.0f);
    for (int i = 0; i < 1024; ++i)
        eq.processSample (i & 1, 0.25f);
    eq.snapToZero();
    EXPECT_EQ (counter.total(), 0);
    EXPECT_EQ (eq.band[0].coefficients.get(), object);
}

TEST (AmericaEq, KickVoicingOnAHitTrainIsFiniteAndLiftsTheLowEnd)
{
    const auto h = test::makeHitTrain ({});
    AmericaEq eq;
    eq.prepare (48000.0, 1);
    eq.setAmount (12.0f);
    std::vector<float> y (h.left.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = eq.processSample (0, h.left[i]);
    ASSERT_TRUE (test::allFinite (y));
    // The low shelf lifts 80 Hz and below by 0.6 * 12 dB; the kick's 55 Hz tail shows most of it.
    const int o = h.onsets[1];
    EXPECT_NEAR (test::toDb (test::rms (y, o + 9600, o + 19200) / test::rms (h.left, o + 9600, o + 19200)), 7.2f, 1.5f);
}
} // namespace ambrelo
