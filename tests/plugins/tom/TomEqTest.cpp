#include "blocks/TomEq.h"
#include "blocks/TomTypeTable.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ambrelo
{
namespace
{
double db (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

double responseDb (const IirPair& p, double hz, double sr)
{
    return db (p.getMagnitudeForFrequency (hz, sr));
}

/** The Nevada cut with its compensating shelf, as the chain runs it. */
double nevadaDb (const TomEq& eq, double hz)
{
    const double sr = eq.sampleRate;
    return responseDb (eq.nevadaCut[0], hz, sr) + responseDb (eq.nevadaCut[1], hz, sr)
           + responseDb (eq.nevadaShelf, hz, sr);
}

TomEq designed (double sr, const TomEq::Settings& s)
{
    TomEq eq;
    eq.prepare (sr);
    eq.update (s);
    return eq;
}
} // namespace

TEST (TomTypeTable, RowsAndTruncation)
{
    EXPECT_STREQ (TomTypeTable::rows[0].name, "Rack 1");
    EXPECT_STREQ (TomTypeTable::rows[1].name, "Rack 2");
    EXPECT_STREQ (TomTypeTable::rows[2].name, "Floor");
    for (int r = 0; r < 3; ++r)
        EXPECT_STREQ (TomTypeTable::names[r], TomTypeTable::rows[(size_t) r].name);
    struct { float raw; int row; } cases[] = { { 0.0f, 0 }, { 0.99f, 0 }, { 1.0f, 1 }, { 1.9f, 1 }, { 2.0f, 2 },
                                               { 5.0f, 2 }, { -1.0f, 0 }, { std::nanf (""), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (TomTypeTable::indexFor (c.raw), c.row) << c.raw;
    EXPECT_FLOAT_EQ (TomTypeTable::rowFor (1.9f).chamberShare, 0.36f);
}

// Every type's tuned filters, as responses at the frequencies the type puts them, at each rate:
// the two low cuts -6 dB at tune x hpFactor, the body peak its gain at the tuning, the split
// low-pass -3 dB at 0.75 of the Nevada centre, the stick peak its gain at stickHz, the air shelf
// half its gain at 9 kHz; the Nevada cut is deepest near its centre, and its shelf gives the
// fundamental back.
TEST (TomEq, EachTypesFiltersSitWhereTheTypeSaysAtEveryRate)
{
    const TomEq::Settings base;
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int type = 0; type < 3; ++type)
        {
            const auto& row = TomTypeTable::rows[(size_t) type];
            SCOPED_TRACE (std::string (row.name) + " at " + std::to_string ((int) sr));
            auto s = base;
            s.tomType = (float) type;
            const auto eq = designed (sr, s);
            const double tune = s.tune;
            const double f0 = tune * row.bodyFactor;

            EXPECT_NEAR (responseDb (eq.lowCut[0], tune * row.hpFactor, sr) * 2.0, -6.02, 0.02);
            EXPECT_NEAR (responseDb (eq.lowCut[1], tune * row.hpFactor, sr), responseDb (eq.lowCut[0], tune * row.hpFactor, sr), 1e-9);
            EXPECT_NEAR (responseDb (eq.bodyPeak, tune, sr), s.body, 0.01);
            EXPECT_NEAR (responseDb (eq.splitLowPass, f0 * 0.75, sr), -3.01, 0.02);
            EXPECT_NEAR (responseDb (eq.stickPeak, row.stickHz, sr), s.stick, 0.01);
            EXPECT_NEAR (responseDb (eq.airShelf, 9000.0, sr), s.air * 0.5, 0.02);

            // The first cut's depth at the centre: 0.65 of florDepth.
            EXPECT_NEAR (responseDb (eq.nevadaCut[0], f0, sr), -0.65 * s.nevadaDepth, 0.01);
            // The compensation is exactly what the two cuts take at the tuning (within 1 .. 8).
            const double m = eq.nevadaCut[0].getMagnitudeForFrequency (tune, sr)
                             * eq.nevadaCut[1].getMagnitudeForFrequency (tune, sr);
            EXPECT_NEAR (eq.nevadaCompensation, std::clamp (1.0 / m, 1.0, 8.0), 1e-5);
            EXPECT_GT (eq.nevadaCompensation, 1.0f);
            // With its shelf the Nevada leaves the fundamental within 1 dB and still cuts above it.
            EXPECT_NEAR (nevadaDb (eq, tune), 0.0, 1.0);
            EXPECT_LT (nevadaDb (eq, f0), -2.0);
        }
}

TEST (TomEq, ExtremeTuningsAndAFlatNevada)
{
    struct Case { float tune; int type; double lowCutHz, nevadaHz; };
    for (const auto& c : { Case { 55.0f, 2, 27.5, 192.5 }, Case { 280.0f, 0, 154.0, 616.0 } })
    {
        TomEq::Settings s;
        s.tune = c.tune;
        s.tomType = (float) c.type;
        const auto eq = designed (48000.0, s);
        EXPECT_NEAR (responseDb (eq.lowCut[0], c.lowCutHz, 48000.0), -3.01, 0.01) << c.tune;
        EXPECT_NEAR (responseDb (eq.nevadaCut[0], c.nevadaHz, 48000.0), -0.65 * s.nevadaDepth, 0.01) << c.tune;
    }

    TomEq::Settings flat;
    flat.nevadaDepth = 0.0f;
    const auto eq = designed (48000.0, flat);
    EXPECT_EQ (eq.nevadaCompensation, 1.0f);
    for (double hz : { 30.0, 110.0, 319.0, 1000.0, 8000.0 })
        EXPECT_NEAR (nevadaDb (eq, hz), 0.0, 1e-4) << hz;
}

// Only what a changed value moves is redesigned, in place and without allocating: the tom type
// moves every tuned filter but not the air shelf; the air moves only the air shelf.
TEST (TomEq, RedesignsOnlyWhatAValueMovesWithoutAllocating)
{
    TomEq eq;
    eq.prepare (48000.0);
    TomEq::Settings s;
    EXPECT_TRUE (eq.update (s));
    EXPECT_FALSE (eq.update (s));

    const auto coefficientsOf = [] (const IirPair& p) { return std::vector<float> (p.coefficients->coefficients.begin(), p.coefficients->coefficients.end()); };
    const auto air = coefficientsOf (eq.airShelf);
    const auto stick = coefficientsOf (eq.stickPeak);
    const auto cut = coefficientsOf (eq.lowCut[0]);

    test::AllocationCounter counter;
    s.tomType = 2.0f;
    const bool retuned = eq.update (s);
    EXPECT_EQ (counter.total(), 0);
    EXPECT_TRUE (retuned);
    EXPECT_EQ (coefficientsOf (eq.airShelf), air);
    EXPECT_NE (coefficientsOf (eq.stickPeak), stick);
    EXPECT_NE (coefficientsOf (eq.lowCut[0]), cut);

    s.air = -6.0f;
    EXPECT_FALSE (eq.update (s));
    EXPECT_NE (coefficientsOf (eq.airShelf), air);
    EXPECT_NEAR (responseDb (eq.airShelf, 9000.0, 48000.0), -3.0, 0.02);
}
} // namespace ambrelo
