#include "blocks/SnareEqCascade.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
namespace
{
using Coefs = juce::dsp::IIR::Coefficients<float>;
using Cascade = SnareEqCascade;

// america, lowFreq, lowGain, florFreq, florDepth, florSteep, florTail, hiFreq, hiWidth, hiGain,
// shelfFreq, shelfGain at the plug-in's defaults.
const Cascade::Snapshot defaults { 5.58f, 194.1f, 6.06f, 251.2f, 4.71f, 10.35f, 50.0f, 4600.0f, 0.601f, 7.54f, 8227.0f, 11.04f };

float dbGain (float db) { return std::pow (10.0f, db / 20.0f); }

void expectSameCoefficients (const IirPair& p, const Coefs::Ptr& expected, const char* what)
{
    SCOPED_TRACE (what);
    ASSERT_EQ (p.coefficients->coefficients.size(), expected->coefficients.size());
    for (int k = 0; k < expected->coefficients.size(); ++k)
        EXPECT_NEAR (p.coefficients->coefficients[k], expected->coefficients[k], 2.0e-4f * std::max (1.0f, std::abs (expected->coefficients[k])));
}

double cascadeMagnitude (const Cascade::Pairs& p, double hz, double sr)
{
    double m = 1.0;
    for (const auto& pair : p)
        m *= pair.getMagnitudeForFrequency (hz, sr);
    return m;
}
} // namespace

// The worked design at the defaults and 48 kHz, filter by filter.
TEST (SnareEqCascade, DefaultsAt48kMatchTheWorkedDesign)
{
    Cascade::Pairs p;
    Cascade::design (defaults, 48000.0, p);
    const double sr = 48000.0;
    expectSameCoefficients (p[Cascade::highPassA], Coefs::makeHighPass (sr, 60.0f, 0.7071f), "high-pass A");
    expectSameCoefficients (p[Cascade::highPassB], Coefs::makeHighPass (sr, 60.0f, 0.7071f), "high-pass B");
    expectSameCoefficients (p[Cascade::americaPeak], Coefs::makePeakFilter (sr, 500.0f, 0.25f, dbGain (5.58f)), "America");
    expectSameCoefficients (p[Cascade::bodyPeak], Coefs::makePeakFilter (sr, 194.1f, 5.8818f, dbGain (6.06f)), "Body");
    expectSameCoefficients (p[Cascade::floridaCut1], Coefs::makePeakFilter (sr, 251.2f, 10.35f, dbGain (-2.9202f)), "cut 1");
    expectSameCoefficients (p[Cascade::floridaCut2], Coefs::makePeakFilter (sr, 276.32f, 8.7975f, dbGain (-2.9202f)), "cut 2");
    expectSameCoefficients (p[Cascade::floridaCut3], Coefs::makePeakFilter (sr, 364.24f, 0.62f, dbGain (-2.1666f)), "cut 3");
    expectSameCoefficients (p[Cascade::floridaCut4], Coefs::makePeakFilter (sr, 803.84f, 0.48f, dbGain (-1.2246f)), "cut 4");
    expectSameCoefficients (p[Cascade::crackPeak], Coefs::makePeakFilter (sr, 4600.0f, 0.601f, dbGain (7.54f)), "Crack");
    expectSameCoefficients (p[Cascade::airShelf], Coefs::makeHighShelf (sr, 8227.0f, 0.7f, dbGain (11.04f)), "Air");

    // The loudness shelf sits at 0.74 of the box-cut frequency and gives back about 1.55 dB.
    const float shelf = Cascade::floridaShelfGain (defaults, sr, p);
    EXPECT_NEAR (shelf, 1.195f, 0.002f);
    expectSameCoefficients (p[Cascade::floridaShelf], Coefs::makeLowShelf (sr, 185.888f, 0.7f, shelf), "shelf");
}

TEST (SnareEqCascade, FloridaEdgeCases)
{
    struct Case
    {
        const char* name;
        float depth, tail;
        double sampleRate;
        float expectedShelf;
        bool transparent;
    };
    const Case cases[] = {
        { "no depth at 48 kHz", 0.0f, 50.0f, 48000.0, 1.0f, true },
        { "no depth, full tail at 96 kHz", 0.0f, 100.0f, 96000.0, 1.0f, true },
        { "deepest, full tail", 24.0f, 100.0f, 48000.0, 3.43f, false },
        { "beyond any range the shelf is held at 8", 60.0f, 100.0f, 48000.0, 8.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = defaults;
        s[4] = c.depth;
        s[6] = c.tail;
        Cascade::Pairs p;
        Cascade::design (s, c.sampleRate, p);
        EXPECT_NEAR (Cascade::floridaShelfGain (s, c.sampleRate, p), c.expectedShelf, 0.01f);
        if (! c.transparent)
            continue;
        for (double hz : { 50.0, 200.0, 251.2, 800.0, 5000.0 })
            for (int k = Cascade::floridaCut1; k <= Cascade::floridaShelf; ++k)
                EXPECT_NEAR (p[(size_t) k].getMagnitudeForFrequency (hz, c.sampleRate), 1.0, 1.0e-5) << k << " at " << hz;
    }
}

// Frequencies are held to 20 Hz .. 0.45 of the rate; no range reaches the cap at 44.1 kHz.
TEST (SnareEqCascade, FrequenciesAreCappedBelowNyquist)
{
    struct Case
    {
        double sampleRate;
        float shelfFreq, designedAt;
    };
    const Case cases[] = { { 32000.0, 16000.0f, 14400.0f }, { 22050.0, 16000.0f, 9922.5f }, { 44100.0, 16000.0f, 16000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        auto s = defaults;
        s[10] = c.shelfFreq;
        Cascade::Pairs p;
        Cascade::design (s, c.sampleRate, p);
        expectSameCoefficients (p[Cascade::airShelf], Coefs::makeHighShelf (c.sampleRate, c.designedAt, 0.7f, dbGain (11.04f)), "Air");
    }
}

// The whole cascade's response at the defaults: the same shape at every rate (the rates differ
// only near Nyquist), with the worked gains at the centre frequencies.
TEST (SnareEqCascade, ResponseTableAtEveryRate)
{
    struct Point
    {
        double hz, minDb, maxDb;
    };
    const Point points[] = {
        { 30.0, -30.0, -20.0 },  // two 60 Hz high-passes: 24 dB per octave below
        { 194.1, 7.0, 11.0 },    // Body +6.06 dB plus the America lift and the loudness shelf
        { 251.2, -1.5, 3.0 },    // the box cut at its frequency
        { 4600.0, 8.0, 12.0 },   // Crack +7.54 dB on the rising Air shelf
        { 14000.0, 10.0, 13.5 }, // the Air shelf's top
    };
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        Cascade::Pairs p;
        Cascade::design (defaults, sr, p);
        for (const auto& pt : points)
        {
            const double db = 20.0 * std::log10 (cascadeMagnitude (p, pt.hz, sr));
            EXPECT_GT (db, pt.minDb) << pt.hz << " Hz at " << sr;
            EXPECT_LT (db, pt.maxDb) << pt.hz << " Hz at " << sr;
        }
    }
    // Each rate draws the same curve below 10 kHz.
    Cascade::Pairs a, b;
    Cascade::design (defaults, 48000.0, a);
    Cascade::design (defaults, 96000.0, b);
    for (double hz : { 100.0, 300.0, 1000.0, 3000.0, 6000.0 })
        EXPECT_NEAR (20.0 * std::log10 (cascadeMagnitude (a, hz, 48000.0)), 20.0 * std::log10 (cascadeMagnitude (b, hz, 96000.0)), 0.6) << hz;
}

// A redesign writes into the pairs' own objects: nothing allocated, the filter state kept.
TEST (SnareEqCascade, RedesignAllocatesNothingAndKeepsState)
{
    Cascade::Pairs p;
    Cascade::design (defaults, 48000.0, p);
    for (int i = 0; i < 100; ++i)
        p[Cascade::bodyPeak].processSample (0, i == 0 ? 1.0f : 0.0f);
    const auto* objectBefore = p[Cascade::bodyPeak].coefficients.get();

    auto moved = defaults;
    moved[11] = -6.0f;
    moved[1] = 250.0f;
    {
        test::AllocationCounter counter;
        Cascade::design (moved, 48000.0, p);
        EXPECT_EQ (counter.total(), 0);
    }
    EXPECT_EQ (p[Cascade::bodyPeak].coefficients.get(), objectBefore);
    EXPECT_NE (p[Cascade::bodyPeak].processSample (0, 0.0f), 0.0f); // still ringing
}

TEST (SnareEqCascade, SnapshotReadsTheParametersInOrder)
{
    std::array<std::atomic<float>, 12> values;
    std::array<const std::atomic<float>*, 12> ptrs {};
    for (size_t k = 0; k < 12; ++k)
    {
        values[k] = defaults[k];
        ptrs[k] = &values[k];
    }
    EXPECT_EQ (Cascade::snapshot (ptrs), defaults);
}

// The Air shelf is the only stage whose gain can take either sign; the others lift or cut by
// construction whatever their controls say.
TEST (SnareEqCascade, EachGainHasItsSign)
{
    struct Case
    {
        const char* what;
        int pair;
        double hz;
        bool lifts;
    };
    const Case cases[] = {
        { "America", Cascade::americaPeak, 500.0, true },   { "Body", Cascade::bodyPeak, 194.1, true },
        { "cut 1", Cascade::floridaCut1, 251.2, false },    { "cut 2", Cascade::floridaCut2, 276.32, false },
        { "cut 3", Cascade::floridaCut3, 364.24, false },   { "cut 4", Cascade::floridaCut4, 803.84, false },
        { "Crack", Cascade::crackPeak, 4600.0, true },      { "Air cut", Cascade::airShelf, 16000.0, false },
    };
    auto s = defaults;
    s[11] = -12.0f;
    Cascade::Pairs p;
    Cascade::design (s, 48000.0, p);
    for (const auto& c : cases)
    {
        const double m = p[(size_t) c.pair].getMagnitudeForFrequency (c.hz, 48000.0);
        if (c.lifts)
            EXPECT_GT (m, 1.01) << c.what;
        else
            EXPECT_LT (m, 0.99) << c.what;
    }
    EXPECT_NEAR (p[Cascade::airShelf].getMagnitudeForFrequency (20000.0, 48000.0), dbGain (-12.0f), 0.02);
}
} // namespace ambrelo
