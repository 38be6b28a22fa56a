#include "dsp/LoudnessMatch.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
TEST (LoudnessMatch, HoldsTheLevelWithinItsRatioRange)
{
    struct Case { const char* name; float stageGain, minRatio, maxRatio, expected; };
    const Case cases[] = {
        { "quieter stage is made up", 0.5f, 1.0f, 4.0f, 2.0f },
        { "louder stage is never turned down", 2.0f, 1.0f, 4.0f, 1.0f },
        { "louder stage is turned down when allowed", 2.0f, 0.25f, 4.0f, 0.5f },
        { "make-up stops at the maximum", 0.1f, 1.0f, 4.0f, 4.0f },
        { "cut stops at the minimum", 8.0f, 0.25f, 4.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        LoudnessMatch m;
        m.prepare (48000.0, 900.0f, 250.0f);
        m.minRatio = c.minRatio;
        m.maxRatio = c.maxRatio;
        const auto x = test::makeHitTrain ({ .seconds = 8.0 });
        float g = 1.0f;
        for (size_t i = 0; i < x.left.size(); ++i)
            g = m.update (std::abs (x.left[i]), std::abs (c.stageGain * x.left[i]));
        EXPECT_NEAR (g, c.expected, 0.02f * c.expected) << c.name;
    }
}

TEST (LoudnessMatch, SilentOutputReturnsTowardUnity)
{
    LoudnessMatch m;
    m.prepare (48000.0, 900.0f, 250.0f);
    m.minRatio = 0.25f;
    for (int i = 0; i < 5 * 48000; ++i)
        m.update (0.5f, 0.125f);
    EXPECT_NEAR (m.gain, 4.0f, 0.01f);
    // The output power falls with the 900 ms envelope; once under 1e-12 (about 21 s from
    // -18 dBFS) the match lets go.
    float g = 0.0f;
    for (int i = 0; i < 30 * 48000; ++i)
        g = m.update (0.5f, 0.0f);
    EXPECT_NEAR (g, 1.0f, 0.01f);
}

TEST (LoudnessMatch, NonFinitePeaksKeepTheGainFiniteAndUpdateAllocatesNothing)
{
    LoudnessMatch m;
    m.prepare (48000.0, 900.0f, 250.0f);
    test::AllocationCounter counter;
    for (int i = 0; i < 48000; ++i)
        m.update (0.5f, 0.25f);
    for (float bad : { std::nanf (""), INFINITY, 1.0e30f })
    {
        EXPECT_TRUE (std::isfinite (m.update (bad, 0.25f)));
        EXPECT_TRUE (std::isfinite (m.update (0.5f, bad)));
    }
    float g = 0.0f;
    for (int i = 0; i < 10 * 48000; ++i)
        g = m.update (0.5f, 0.25f);
    EXPECT_NEAR (g, 2.0f, 0.01f);
    EXPECT_EQ (counter.total(), 0);
}
} // namespace ambrelo
