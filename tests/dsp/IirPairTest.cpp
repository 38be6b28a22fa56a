/*
 * Checks the stereo biquad pair and the four-pole Butterworth cascade against references: JUCE's
 * coefficient makers, a second pair fed the same samples, single sections and known decibel
 * values. One table of designs and one list of sample rates drive the checks on coefficients and
 * stability. The other pair tests follow the filter state through redesign, bad input and snapping
 * to zero. In those, channels 0 and 1 share their coefficients but must keep separate state, so
 * several tests feed one channel and watch the other.
 */
#include "dsp/IirCascade2.h"
#include "dsp/IirPair.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

namespace ambrelo
{
namespace
{
using Coefs = juce::dsp::IIR::Coefficients<float>;
const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

bool stableBiquad (const Coefs& c)
{
    if (c.coefficients.size() != 5)
        return false;
    const float a1 = c.coefficients[3], a2 = c.coefficients[4];
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}

// One filter type built in two ways at the same rate and frequency: written into an existing pair,
// and made by JUCE as a new object.
struct Design
{
    const char* name;
    std::function<void (IirPair&, double, float)> inPlace;
    std::function<Coefs::Ptr (double, float)> juceMake;
};

// Q and gain are fixed within a row and must be the same in both lambdas, or the comparison fails
// for reasons unrelated to the design code. Gains are linear factors, so 2.0 is about +6 dB. A row
// added here is picked up by both design tests.
const Design designs[] = {
    { "lowpass", [] (IirPair& p, double sr, float f) { p.setLowPass (sr, f, 0.7071f); }, [] (double sr, float f) { return Coefs::makeLowPass (sr, f, 0.7071f); } },
    { "highpass", [] (IirPair& p, double sr, float f) { p.setHighPass (sr, f, 0.5412f); }, [] (double sr, float f) { return Coefs::makeHighPass (sr, f, 0.5412f); } },
    { "bandpass", [] (IirPair& p, double sr, float f) { p.setBandPass (sr, f, 0.6f); }, [] (double sr, float f) { return Coefs::makeBandPass (sr, f, 0.6f); } },
    { "peak", [] (IirPair& p, double sr, float f) { p.setPeak (sr, f, 1.2f, 2.0f); }, [] (double sr, float f) { return Coefs::makePeakFilter (sr, f, 1.2f, 2.0f); } },
    { "lowshelf", [] (IirPair& p, double sr, float f) { p.setLowShelf (sr, f, 0.7f, 0.5f); }, [] (double sr, float f) { return Coefs::makeLowShelf (sr, f, 0.7f, 0.5f); } },
    { "highshelf", [] (IirPair& p, double sr, float f) { p.setHighShelf (sr, f, 0.7f, 3.0f); }, [] (double sr, float f) { return Coefs::makeHighShelf (sr, f, 0.7f, 3.0f); } },
};
} // namespace

// The in-place designs are JUCE's own formulas, and stable from 20 Hz to 0.45 of every rate.
TEST (IirPair, InPlaceDesignsMatchJuceAndAreStableAtEveryRate)
{
    for (const auto& d : designs)
        for (double sr : rates)
            for (float f : { 20.0f, 1000.0f, (float) (0.45 * sr) })
            {
                SCOPED_TRACE (testing::Message() << d.name << " sr " << sr << " f " << f);
                IirPair p;
                d.inPlace (p, sr, f);
                const auto expected = d.juceMake (sr, f);
                // An assert, not an expect: with differing sizes the loop below could index past
                // the end of the pair's array.
                ASSERT_EQ (p.coefficients->coefficients.size(), expected->coefficients.size());
                for (int k = 0; k < expected->coefficients.size(); ++k)
                    EXPECT_FLOAT_EQ (p.coefficients->coefficients[k], expected->coefficients[k]);
                EXPECT_TRUE (stableBiquad (*p.coefficients));
            }
}

// A frequency at or past Nyquist, or a Q of 0, would give an unstable or non-finite design.
TEST (IirPair, DesignsOutsideTheValidRangeStayStable)
{
    // Only stability is checked here, not equality with JUCE, whose makers require a frequency
    // above zero and no higher than Nyquist.
    for (const auto& d : designs)
        for (double sr : rates)
            for (float f : { (float) (0.5 * sr), (float) sr, 1.0e9f, 0.0f, -5.0f })
            {
                SCOPED_TRACE (testing::Message() << d.name << " sr " << sr << " f " << f);
                IirPair p;
                d.inPlace (p, sr, f);
                EXPECT_TRUE (stableBiquad (*p.coefficients));
            }
    IirPair p;
    p.setLowPass (48000.0, 1000.0f, 0.7f);
    const float b0 = p.coefficients->coefficients[0];
    // A Q of 0 has to leave b0 exactly as the preceding design with Q 0.7 gave it, hence the
    // comparison without tolerance.
    p.setLowPass (48000.0, 1000.0f, 0.0f);
    EXPECT_EQ (p.coefficients->coefficients[0], b0);
}

TEST (IirPair, RedesignAllocatesNothingKeepsItsObjectAndItsState)
{
    IirPair p, twin;
    p.setLowPass (48000.0, 500.0f, 0.7f);
    twin.setLowPass (48000.0, 500.0f, 0.7f);
    const auto* object = p.coefficients.get();
    const auto x = test::sine (256, 48000.0, 100.0, 0.5f);
    for (float v : x)
    {
        p.processSample (0, v);
        twin.processSample (0, v);
    }

    {
        // Counting starts after the first designs and the sine buffer have been allocated, and the
        // total is read before the scope closes. A count of zero also gives the pointer checks
        // below their force: no new object can have landed at the old address.
        test::AllocationCounter counter;
        p.setHighShelf (48000.0, 3000.0f, 0.7f, 2.0f);
        p.setFirstOrderHighPass (48000.0, 80.0f);
        p.setLowPass (48000.0, 500.0f, 0.7f); // back to the twin's design
        // i & 1 alternates the channels, so each one gets 32 of the 64 samples.
        for (int i = 0; i < 64; ++i)
            p.processSample (i & 1, 0.1f);
        p.snapToZero();
        EXPECT_EQ (counter.total(), 0);
    }
    EXPECT_EQ (p.coefficients.get(), object);
    EXPECT_EQ (p.filters[0].coefficients.get(), object);
    EXPECT_EQ (p.filters[1].coefficients.get(), object);

    // Channel 0 of both saw the same input except the 32 samples above; a redesign that reset
    // the state would differ from the twin by the whole stored sine instead.
    IirPair fresh;
    fresh.setLowPass (48000.0, 500.0f, 0.7f);
    EXPECT_NE (p.processSample (1, 0.0f), fresh.processSample (1, 0.0f));
}

TEST (IirPair, SetCoefficientsSharesOneObject)
{
    IirPair p;
    auto c = Coefs::makePeakFilter (48000.0, 1000.0f, 1.0f, 2.0f);
    p.setCoefficients (c);
    EXPECT_EQ (p.filters[0].coefficients, c);
    EXPECT_EQ (p.filters[1].coefficients, c);
    // The pair keeps the caller's object and does not copy it, so a later redesign writes through
    // to c. Whoever passes coefficients in must expect them to change.
    p.setLowPass (48000.0, 200.0f, 0.7f);
    EXPECT_FLOAT_EQ (c->coefficients[0], Coefs::makeLowPass (48000.0, 200.0f, 0.7f)->coefficients[0]);
}

// NaN or infinity at the input: silence for that sample, a clean state after it, and the other
// channel untouched.
TEST (IirPair, NonFiniteInputClearsOnlyThatChannel)
{
    // 3.0e38 is finite but close to the float maximum of about 3.4e38, so it can overflow inside
    // the filter although the input itself is valid.
    for (float bad : { std::nanf (""), INFINITY, -INFINITY, 3.0e38f })
    {
        IirPair p, reference;
        p.setPeak (48000.0, 100.0f, 1.0f, 4.0f);
        reference.setPeak (48000.0, 100.0f, 1.0f, 4.0f);
        const auto x = test::sine (200, 48000.0, 60.0, 0.5f);
        for (float v : x)
        {
            p.processSample (0, v);
            EXPECT_FLOAT_EQ (p.processSample (1, v), reference.processSample (1, v));
        }
        // A huge finite sample may pass while the state stays finite; the others are silenced.
        const bool nonFinite = ! std::isfinite (bad);
        const float y = p.processSample (0, bad);
        EXPECT_TRUE (std::isfinite (y));
        if (nonFinite)
        {
            EXPECT_EQ (y, 0.0f);
        }
        // A new pair has no history, so channel 0 can match it only if the bad sample left its
        // state cleared. After 3.0e38 the state may legitimately hold a large remainder, so there
        // only finite output is required.
        IirPair fresh;
        fresh.setPeak (48000.0, 100.0f, 1.0f, 4.0f);
        for (float v : x)
        {
            const float out = p.processSample (0, v);
            ASSERT_TRUE (std::isfinite (out));
            if (nonFinite)
            {
                EXPECT_FLOAT_EQ (out, fresh.processSample (0, v));
            }
            EXPECT_FLOAT_EQ (p.processSample (1, v), reference.processSample (1, v));
        }
    }
}

TEST (IirPair, SnapToZeroClearsTheDecayTail)
{
    IirPair p;
    p.setLowPass (48000.0, 40.0f, 0.7f);
    p.processSample (0, 1.0f);
    int n = 0;
    // The cap on n ends the loop even if the tail never decays.
    while (std::abs (p.processSample (0, 0.0f)) > 1.0e-9f && n < 1000000)
        ++n;
    p.snapToZero();
    EXPECT_EQ (p.processSample (0, 0.0f), 0.0f);
}

// The pair snaps its four state values at once: each exactly as the section's own snap gives it
// (JUCE's rule), the edges of the threshold, signed zeros, denormals and specials included, and
// each value in its own place.
TEST (IirPair, SnapToZeroMatchesTheSectionsSnapOnEveryValue)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, -0.0f, 1.0e-8f, -1.0e-8f, std::nextafter (1.0e-8f, 1.0f), -std::nextafter (1.0e-8f, 1.0f),
                             std::nextafter (1.0e-8f, 0.0f), 3.0e-9f, -2.0e-8f, std::numeric_limits<float>::denorm_min(),
                             -1.0e-40f, std::numeric_limits<float>::min(), 0.5f, -1.0f, 3.0e38f, inf, -inf,
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    const int count = (int) std::size (values);
    // The offsets 0, 1, 5 and 11 stay distinct modulo the table's 19 entries, so over all rounds
    // each value visits each of the four places once. In the last round, k = 18, the indices are
    // 18, 0, 4 and 10.
    for (int k = 0; k < count; ++k)
    {
        // Four different values of the table in the four places, shifted by one each round.
        const float v[4] = { values[k], values[(k + 1) % count], values[(k + 5) % count], values[(k + 11) % count] };
        IirPair p;
        // Section a mirrors channel 0 and b channel 1. The expected values come from the sections'
        // own snap, so no threshold is repeated in the test.
        IirSection a, b;
        p.filters[0].s1 = a.s1 = v[0];
        p.filters[0].s2 = a.s2 = v[1];
        p.filters[1].s1 = b.s1 = v[2];
        p.filters[1].s2 = b.s2 = v[3];
        p.snapToZero();
        a.snapToZero();
        b.snapToZero();
        const float got[4] = { p.filters[0].s1, p.filters[0].s2, p.filters[1].s1, p.filters[1].s2 };
        const float want[4] = { a.s1, a.s2, b.s1, b.s2 };
        // Bits are compared because == would treat 0.0 and -0.0 as equal and a NaN as different
        // from itself.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (std::bit_cast<std::uint32_t> (got[i]), std::bit_cast<std::uint32_t> (want[i])) << v[i] << " in place " << i;
    }
}

// At the cutoff a Butterworth filter passes half the power, 10·log10(0.5) = -3.01 dB. 75 Hz lies
// two octaves below 300 Hz, so a fourth-order high-pass gives -10·log10(1 + 4^8), about -48.2 dB.
TEST (IirCascade2, ButterworthIsMinus3dBAtItsCutoffAtEveryRate)
{
    for (double sr : rates)
    {
        IirCascade2 lp, hp;
        lp.setButterworthLowPass (sr, 300.0f);
        hp.setButterworthHighPass (sr, 300.0f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (lp.getMagnitudeForFrequency (300.0, sr)), -3.01, 0.05);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (hp.getMagnitudeForFrequency (300.0, sr)), -3.01, 0.05);
        // 24 dB per octave.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (hp.getMagnitudeForFrequency (75.0, sr)), -48.2, 0.5);
    }
}
} // namespace ambrelo
