#include "dsp/TransientStage.h"

#include "dsp/CpuFeatures.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

/** A stage as the Tom's shaper sets its attack: the slow smoother well behind the fast one. */
TransientStage stageFor (bool linked)
{
    TransientStage s;
    s.fastCoef = 48000.0 / 44100.0 / 0.0403536; // 0.64^7
    s.slowCoef = s.fastCoef / (1.001 - 0.425);
    s.linked = linked;
    return s;
}

void expectSameStates (const TransientStage& a, const TransientStage& b)
{
    EXPECT_EQ (0, std::memcmp (a.fastA, b.fastA, sizeof (a.fastA)));
    EXPECT_EQ (0, std::memcmp (a.fastB, b.fastB, sizeof (a.fastB)));
    EXPECT_EQ (0, std::memcmp (a.slowA, b.slowA, sizeof (a.slowA)));
    EXPECT_EQ (0, std::memcmp (a.slowB, b.slowB, sizeof (a.slowB)));
    EXPECT_EQ (a.useSetA, b.useSetA);
}
} // namespace

// On tom hits with bad and denormal samples, in runs of odd and even lengths (so either state set
// starts a run), stereo and mono, linked or not: output and both state sets bit for bit those of
// processSample on each sample in turn, and a mono run leaves channel 1's states alone.
TEST (TransientStage, RunIsProcessSampleOnEachSampleInTurn)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.8 });
    h.left[7000] = std::numeric_limits<float>::quiet_NaN();
    h.right[9001] = -std::numeric_limits<float>::infinity();
    h.left[12000] = std::numeric_limits<float>::denorm_min();
    for (int i = 20000; i < 20300; ++i)
        h.right[(size_t) i] = 0.0f;
    struct Case
    {
        int channels;
        bool linked;
    };
    for (const Case c : { Case { 2, false }, Case { 1, false }, Case { 2, true } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, linked " << c.linked);
        auto bySample = stageFor (c.linked), inRuns = stageFor (c.linked);
        // A state left in channel 1 that a mono run must not touch.
        bySample.fastA[1] = inRuns.fastA[1] = 0.25;
        bySample.slowB[1] = inRuns.slowB[1] = 0.5;
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* one[2] = { l1.data(), r1.data() };
        for (int i = 0; i < h.size(); ++i)
            bySample.processSample (one, c.channels, i);
        for (int start = 0, len = 1; start < h.size(); start += len, len = len * 5 % 257 + 1)
        {
            float* two[2] = { l2.data() + start, r2.data() + start };
            inRuns.processRun (two, c.channels, std::min (len, h.size() - start));
        }
        EXPECT_EQ (0, std::memcmp (l1.data(), l2.data(), l1.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (r1.data(), r2.data(), r1.size() * sizeof (float)));
        expectSameStates (bySample, inRuns);
        EXPECT_NE (0, std::memcmp (l2.data(), h.left.data(), l2.size() * sizeof (float))); // it shapes
    }
}

// Where the processor runs AVX, a stereo run takes two frames a step in one wider register; the
// SSE2 form gives the same output and states bit for bit, over runs of odd and even lengths
// (either state set first), through NaN, infinities, denormals, the largest floats and silence.
TEST (TransientStage, WideAndNarrowFormsGiveTheSameBits)
{
    if (! cpu::hasAvx())
        GTEST_SKIP() << "no AVX here";
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    h.left[100] = std::numeric_limits<float>::quiet_NaN();
    h.right[101] = std::numeric_limits<float>::infinity();
    h.left[2000] = -std::numeric_limits<float>::infinity();
    h.right[3000] = std::numeric_limits<float>::denorm_min();
    h.left[3001] = -1.0e-39f;
    h.left[5000] = h.right[5000] = std::numeric_limits<float>::max();
    h.right[5001] = -3.0e38f;
    for (int i = 8000; i < 9000; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    std::vector<float> out[2][2];
    TransientStage stages[2] = { stageFor (false), stageFor (false) };
    for (int wide = 0; wide < 2; ++wide)
    {
        cpu::allowWideVectors (wide == 1);
        out[wide][0] = h.left;
        out[wide][1] = h.right;
        for (int start = 0, len = 1; start < h.size(); start += len, len = len * 7 % 301 + 1)
        {
            float* x[2] = { out[wide][0].data() + start, out[wide][1].data() + start };
            stages[wide].processRun (x, 2, std::min (len, h.size() - start));
        }
    }
    cpu::allowWideVectors (true);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (out[0][c].data(), out[1][c].data(), out[0][c].size() * sizeof (float))) << "channel " << c;
    expectSameStates (stages[0], stages[1]);
}

// A smoother's step, taken as x k + s m, is (x + c s) / (1 + c) to within a few units in the last
// place against a long double reference, over every coefficient an owner sets (0.001 times the
// quickest fast one to 1000 times the slowest), inputs from silence and denormals to the largest
// float and its non-finite neighbours (sanitised to silence), and states from zero to the largest
// float; a step below 1e-30 still gives zero.
TEST (TransientStage, SmootherStepIsTheDivisionToWithinAFewUlps)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1.0e-39f,
                             std::numeric_limits<float>::min(), 1.0e-20f, 3.1e-7f, 0.02f, -0.5f, 1.0f,
                             7.0e4f, 1.0e30f, -std::numeric_limits<float>::max(), inf, -inf,
                             std::numeric_limits<float>::quiet_NaN() };
    const double states[] = { 0.0, 1.0e-30, 2.0e-30, 1.0e-25, 1.0e-9, 0.25, 1.0, 3.0e5, 1.0e38,
                              (double) std::numeric_limits<float>::max() };
    double worstUlps = 0.0;
    for (double c = 1.0e-3; c < 2.0e7; c *= 1.37)
        for (float in : inputs)
            for (double state : states)
            {
                TransientStage stage;
                stage.fastCoef = c;
                stage.slowCoef = 1.0 / c;
                stage.fastB[0] = state; // the first sample after a reset takes set B
                stage.slowB[0] = state;
                float sample = in;
                float* channels[1] = { &sample };
                stage.processSample (channels, 1, 0);
                const long double x = std::isfinite (in) && std::abs (in) >= std::numeric_limits<float>::min() ? std::abs ((long double) in) : 0.0L;
                for (auto [got, coef] : { std::pair { stage.fastB[0], c }, std::pair { stage.slowB[0], 1.0 / c } })
                {
                    const long double exact = (x + (long double) coef * state) / (1.0L + (long double) coef);
                    SCOPED_TRACE (testing::Message() << "c " << coef << " x " << in << " s " << state);
                    ASSERT_TRUE (std::isfinite (got));
                    if (got == 0.0)
                    {
                        ASSERT_LE (exact, 1.0e-30L * (1.0L + 1.0e-14L));
                        continue;
                    }
                    ASSERT_GT (exact, 1.0e-30L * (1.0L - 1.0e-14L));
                    const double e = (double) exact;
                    const double ulp = std::nextafter (e, (double) inf) - e;
                    worstUlps = std::max (worstUlps, (double) (std::abs ((long double) got - exact) / ulp));
                }
            }
    EXPECT_LE (worstUlps, 3.0);
}
// Two stages in series (the second shaping what the first gave) in one call: output and both
// stages' states bit for bit those of the first's run and then the second's, in either vector
// form, stereo and mono, linked or not, over runs of odd and even lengths, with the two stages on
// different state sets, through NaN, infinities, denormals, the largest floats and silence.
TEST (TransientStage, RunInSeriesIsOneRunAfterTheOther)
{
    auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    h.left[100] = std::numeric_limits<float>::quiet_NaN();
    h.right[101] = std::numeric_limits<float>::infinity();
    h.left[2000] = -std::numeric_limits<float>::infinity();
    h.right[3000] = std::numeric_limits<float>::denorm_min();
    h.left[4000] = 1.0e-32f; // a step that leaves the first stage's output denormal
    h.left[5000] = h.right[5000] = std::numeric_limits<float>::max();
    h.right[5001] = -3.0e38f;
    for (int i = 8000; i < h.size(); ++i) // to the end: the smoothers reach their floor and stay there
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    struct Case
    {
        int channels;
        bool linked;
        bool secondOffset; // the second stage a sample ahead, on the other state set
        cpu::Width width;
        bool oneRun = false; // the whole signal in one call, its states left by the middle of a run
    };
    const Case cases[] = {
        { 2, false, false, cpu::Width::avx512 }, { 2, false, true, cpu::Width::avx512 },
        { 2, false, false, cpu::Width::avx512, true }, { 2, false, true, cpu::Width::avx512, true },
        { 2, false, false, cpu::Width::avx }, { 2, false, true, cpu::Width::avx },
        { 2, false, true, cpu::Width::sse2 }, { 1, false, true, cpu::Width::avx },
        { 2, true, false, cpu::Width::avx },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, linked " << c.linked << ", offset "
                                         << c.secondOffset << ", width " << (int) c.width << ", one run " << c.oneRun);
        cpu::limitVectors (c.width);
        TransientStage first[2] = { stageFor (c.linked), stageFor (c.linked) };
        TransientStage second[2] = { stageFor (c.linked), stageFor (c.linked) };
        for (auto& s : second)
        {
            s.fastCoef *= 3.0;
            s.slowCoef *= 0.5;
            if (c.secondOffset)
            {
                float a = 0.5f, b = -0.25f;
                float* x[2] = { &a, &b };
                s.processRun (x, 2, 1);
            }
        }
        std::vector<float> out[2][2];
        for (int way = 0; way < 2; ++way)
        {
            out[way][0] = h.left;
            out[way][1] = h.right;
            for (int start = 0, len = c.oneRun ? h.size() : 1; start < h.size(); start += len, len = len * 7 % 301 + 1)
            {
                float* x[2] = { out[way][0].data() + start, out[way][1].data() + start };
                const int m = std::min (len, h.size() - start);
                if (way == 0)
                {
                    first[0].processRun (x, c.channels, m);
                    second[0].processRun (x, c.channels, m);
                }
                else
                    TransientStage::processRunInSeries (first[1], second[1], x, c.channels, m);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (out[0][ch].data(), out[1][ch].data(), out[0][ch].size() * sizeof (float))) << "channel " << ch;
        expectSameStates (first[0], first[1]);
        expectSameStates (second[0], second[1]);
    }
    cpu::limitVectors (cpu::Width::avx512);
}
} // namespace ambrelo
