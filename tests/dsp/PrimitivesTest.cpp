#include "dsp/AdaaTanh.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DelayLine.h"
#include "dsp/EnvFollower.h"
#include "dsp/Oversampler2x.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ambrelo
{
TEST (EnvFollower, CoefficientIsTheSingleTimeConstant)
{
    struct Case { float ms; double sr; float expected; };
    const Case cases[] = {
        { 1.0f, 48000.0, std::exp (-1.0f / 48.0f) },
        { 2500.0f, 44100.0, std::exp (-1.0f / 110250.0f) },
        { 0.3f, 192000.0, std::exp (-1.0f / 57.6f) },
        { 0.0f, 48000.0, 0.0f },
        { -3.0f, 48000.0, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (EnvFollower::coefficient (c.ms, c.sr), c.expected) << c.ms << " ms at " << c.sr;

    // After one time constant a step has risen to 1 - 1/e.
    EnvFollower e;
    e.setTimes (10.0f, 100.0f, 48000.0);
    for (int i = 0; i < 480; ++i)
        e.process (1.0f);
    EXPECT_NEAR (e.value, 1.0f - std::exp (-1.0f), 1.0e-3f);
}

TEST (EnvFollower, ZeroAttackJumpsToAnyRisingInput)
{
    EnvFollower e;
    e.setTimes (0.0f, 50.0f, 48000.0);
    EXPECT_EQ (e.process (0.7f), 0.7f);
    EXPECT_LT (e.process (0.1f), 0.7f);
    EXPECT_EQ (e.process (0.9f), 0.9f);
}

TEST (EnvFollower, NonFiniteInputAndDenormalTailsBecomeSilence)
{
    for (float bad : { std::nanf (""), INFINITY })
    {
        EnvFollower e;
        e.setTimes (1.0f, 100.0f, 48000.0);
        e.process (0.5f);
        EXPECT_EQ (e.process (bad), 0.0f);
        EXPECT_GT (e.process (0.25f), 0.0f);
        EXPECT_TRUE (std::isfinite (e.value));
    }
    EnvFollower e;
    e.setTimes (0.0f, 0.01f, 48000.0); // fast fall: under 1e-30 within a few samples
    e.process (1.0f);
    for (int i = 0; i < 100; ++i)
        e.process (0.0f);
    EXPECT_EQ (e.value, 0.0f);
}

TEST (DelayLine, ImpulseComesBackAfterItsDelay)
{
    for (int n : { 0, 1, 7, 256 })
    {
        DelayLine d;
        d.setSize (n);
        for (int step = 0; step < n + 20; ++step)
            EXPECT_EQ (d.process (step == 0 ? 1.0f : 0.0f), step == n ? 1.0f : 0.0f) << "delay " << n << " step " << step;
    }
}

// A run gives what the line gives sample by sample, and leaves it as that would: every delay from
// none to the longest the line holds, runs shorter and longer than the delay, in place and not.
TEST (DelayLine, RunGivesWhatSampleBySampleGives)
{
    // Lines sized to their longest delay and lines with room to spare beyond it, whose runs take
    // a whole delay's length at a time.
    for (int size : { 300, 1100 })
        for (int delay : { 0, 1, 3, 127, 128, 129, 300, 301 })
            for (bool inPlace : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << " delay " << delay << (inPlace ? " in place" : ""));
                DelayLine run, bySample;
                for (auto* d : { &run, &bySample })
                {
                    d->setSize (size);
                    d->delay = delay;
                }
                std::vector<float> in (5000), out (5000);
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = (float) i + 0.5f;
                int mismatches = 0, length = 1;
                for (int i = 0; i < (int) in.size(); i += length)
                {
                    length = std::min ((length * 29 + 5) % 401 + 1, (int) in.size() - i);
                    if (inPlace)
                    {
                        std::copy_n (in.data() + i, length, out.data() + i);
                        run.processRun (out.data() + i, out.data() + i, length);
                    }
                    else
                        run.processRun (in.data() + i, out.data() + i, length);
                    for (int t = i; t < i + length; ++t)
                        if (out[(size_t) t] != bySample.process (in[(size_t) t]))
                            ++mismatches;
                }
                EXPECT_EQ (mismatches, 0);
                EXPECT_EQ (run.writePos, bySample.writePos);
                EXPECT_EQ (run.buffer, bySample.buffer);
            }
}

TEST (AdaaTanh, ConstantInputGivesTanh)
{
    for (float c : { 0.3f, -1.0f, 2.5f, 8.0f })
    {
        AdaaTanh s;
        EXPECT_NEAR (s.process (c), std::log (std::cosh ((double) c)) / c, 1.0e-6) << c;
        EXPECT_NEAR (s.process (c), std::tanh (c), 1.0e-6f) << c;
        EXPECT_NEAR (s.process (c), std::tanh (c), 1.0e-6f) << c;
    }
}

TEST (AdaaTanh, CloseInputsUseTheMidpoint)
{
    AdaaTanh s;
    s.process (0.8f);
    EXPECT_FLOAT_EQ (s.process (0.800004f), std::tanh (0.5f * (0.8f + 0.800004f)));
    // Just above the step limit the quotient is used, and still agrees with the mean of tanh.
    s.process (4.0f);
    const float y = s.process (4.00002f);
    EXPECT_NEAR (y, std::tanh (4.00001), 1.0e-5);
}

// The result is the mean of tanh over the step; a ramp checks it against a numeric integral.
TEST (AdaaTanh, MatchesTheMeanOfTanhOverEachStep)
{
    AdaaTanh s;
    double last = 0.0;
    for (int i = 1; i < 400; ++i)
    {
        const double x = 5.0 * std::sin (i * 0.01);
        const float y = s.process ((float) x);
        double sum = 0.0;
        for (int k = 0; k < 64; ++k)
            sum += std::tanh (last + (x - last) * (k + 0.5) / 64.0);
        EXPECT_NEAR (y, sum / 64.0, 2.0e-4) << i;
        last = (double) (float) x;
    }
}

// The mean of tanh over a step, (F(x) - F(x0)) / (x - x0) with F = ln cosh, in long double from
// forms without cancellation: for the larger and smaller magnitudes b >= s and h = b - s,
// F(b) - F(s) = log1p (2 sinh((b + s) / 2) sinh(h / 2) / cosh s), or past cosh's range
// h + log1p (expm1(-2h) / (e^2s + 1)).
static long double exactMeanOfTanh (float from, float to)
{
    const long double a0 = std::abs ((long double) from), a1 = std::abs ((long double) to);
    const long double b = std::max (a0, a1), s = std::min (a0, a1), h = b - s;
    const long double d = b < 5000.0L ? std::log1p (2.0L * std::sinh (0.5L * (b + s)) * std::sinh (0.5L * h) / std::cosh (s))
                                      : h + std::log1p (std::expm1 (-2.0L * h) / (std::exp (2.0L * s) + 1.0L));
    return (a1 >= a0 ? d : -d) / ((long double) to - (long double) from);
}

// The mean holds to a few units in the last place of a float (beside a trace next to zero) over
// the whole input range: from every magnitude (0, denormal, tiny, around 1 and 2, large, the
// clamp) by steps from below the midpoint limit to 2e6 (around 1/2 too), up and down, of both
// signs and across zero.
TEST (AdaaTanh, TheMeanHoldsToAFewUnitsInTheLastPlaceEverywhere)
{
    const float magnitudes[] = { 0.0f, 1.0e-40f, 1.0e-30f, 1.0e-7f, 5.0e-6f, 1.0e-5f, 3.0e-5f, 1.0e-3f, 0.1f, 0.5f,
                                 0.999f, 1.0f, 1.001f, 1.5f, 1.999f, 2.0f, 2.001f, 2.999f, 3.0f, 3.001f, 5.0f, 9.0f,
                                 11.9f, 12.0f, 12.1f, 20.0f, 50.0f, 1.0e3f, 1.0e5f, 1.0e6f };
    const float steps[] = { 1.0e-7f, 9.0e-6f, 1.0e-5f, 1.1e-5f, 1.0e-4f, 1.0e-3f, 0.01f, 0.1f, 0.49f, 0.5f, 0.51f,
                            0.999f, 1.0f, 1.001f, 1.9f, 1.999f, 2.0f, 2.001f, 2.1f, 3.0f, 10.0f, 100.0f, 1.0e4f,
                            1.0e6f, 2.0e6f };
    struct Pair { float from, to; };
    std::vector<Pair> pairs;
    const auto add = [&pairs] (float from, float to)
    { pairs.push_back ({ from, std::clamp (to, -AdaaTanh::inputLimit, AdaaTanh::inputLimit) }); };
    for (const float m : magnitudes)
        for (const float sign : { 1.0f, -1.0f })
        {
            const float from = sign * m;
            for (const float step : steps)
                for (const float direction : { 1.0f, -1.0f })
                    add (from, from + direction * step);
            // Across zero to about the mirror point, where the mean is near zero.
            for (const float offset : { 0.0f, 1.0e-7f, -1.0e-5f, 1.0e-3f, -0.5f, 1.5f })
                add (from, -from + offset * std::max (1.0f, m));
            for (const float other : magnitudes)
                add (from, -other);
        }
    // A dense sweep of the unit range and its neighbourhood.
    for (int i = 0; i < 4000; ++i)
        add ((float) std::sin (i * 0.7) * 4.0f, (float) std::sin (i * 0.7 + 0.3 + 0.001 * i) * 4.0f);

    double worst = 0.0;
    int bad = 0;
    for (const auto& p : pairs)
    {
        AdaaTanh shaper;
        shaper.lastX = p.from;
        const float y = shaper.process (p.to);
        const long double exact = p.to == p.from ? std::tanh ((long double) p.to) : exactMeanOfTanh (p.from, p.to);
        // Short steps take the midpoint's tanh, the same to far below a float's resolution.
        // Beside the units in the last place, 1e-11 absolute: the quotient of F in double leaves
        // about that next to zero, far below anything audible (a quotient of F in float would
        // leave 1e-7 of F over the step).
        const long double unit = exact == 0.0L ? 0.0L : std::ldexp (1.0L, std::ilogb (exact) - 23);
        const long double error = std::max (0.0L, std::abs ((long double) y - exact) - 1.0e-11L);
        const double ulps = unit == 0.0L ? (error == 0.0L ? 0.0 : 1.0e9) : (double) (error / unit);
        worst = std::max (worst, ulps);
        if (! (ulps <= 6.0) && bad++ < 10)
            ADD_FAILURE() << p.from << " -> " << p.to << ": " << y << " against " << (double) exact << " (" << ulps << " ulps)";
    }
    EXPECT_LE (worst, 6.0);
}

// The first step of a fresh or reset shaper starts from F(0) as computed (not exactly 0): from 0
// instead, a tiny first step came out with an error of 1e-9 over the step, ten times its value.
TEST (AdaaTanh, AFirstSmallStepFromRestIsTheMeanOfTanh)
{
    for (const float x : { 1.5e-5f, 1.0e-4f, 1.0e-3f, -2.0e-5f })
    {
        AdaaTanh fresh, used;
        used.process (0.7f);
        used.reset();
        for (auto* s : { &fresh, &used })
            EXPECT_NEAR (s->process (x), 0.5 * x, 1.0e-3 * std::abs (x)) << x;
    }
}

// The quotient divides differences of the antiderivative by steps down to 1e-5, so the
// antiderivative must hold to the last bits of a double everywhere, past the fitted range too.
TEST (AdaaTanh, AntiderivativeHoldsToTheLastBitsOfADouble)
{
    double worst = 0.0;
    for (int i = -260000; i <= 260000; ++i)
    {
        const double v = i * 1.0e-4 + 3.0e-9 * (i % 7);
        const long double a = std::abs ((long double) v);
        const long double exact = a + std::log1p (std::exp (-2.0L * a)) - (long double) 0.6931472f;
        const double error = std::abs ((double) ((long double) AdaaTanh::antiderivative (v) - exact));
        worst = std::max (worst, error / (4.0e-16 + 4.4e-16 * std::abs ((double) exact)));
    }
    EXPECT_LE (worst, 1.0);
    EXPECT_EQ (AdaaTanh::antiderivative (0.0), std::log1p (1.0) - (double) 0.6931472f);
    EXPECT_EQ (AdaaTanh::antiderivative (-1.0e6), 1.0e6 - (double) 0.6931472f);
}

// The fitted pieces are at their worst at their edges, and the fitted range ends at 18.5: both
// sides of every edge (a sixteenth apart, and the quarter points where wider pieces would end),
// of the range's end, and the values no piece covers: 0 and denormals, huge values, infinities
// (the slope's own limit) and NaN (passed on, never turned into a number).
TEST (AdaaTanh, AntiderivativeHoldsAtTheEdgesOfItsPieces)
{
    std::vector<double> values;
    for (int k = 0; k <= 18 * 16 + 8; ++k)
    {
        const double edge = k / 16.0;
        for (const double v : { std::nextafter (edge, 0.0), edge, std::nextafter (edge, 100.0), edge + 1.0e-9 })
        {
            values.push_back (v);
            values.push_back (-v);
        }
    }
    for (const double v : { 0.0, -0.0, 4.9e-324, -1.0e-310, 1.0e-30, 18.499999999999996, 18.5, 19.0, 1.0e6, 1.0e300 })
        values.push_back (v);
    for (const double v : values)
    {
        const long double a = std::abs ((long double) v);
        const long double exact = a + std::log1p (std::exp (-2.0L * a)) - (long double) 0.6931472f;
        const double error = std::abs ((double) ((long double) AdaaTanh::antiderivative (v) - exact));
        EXPECT_LE (error / (4.0e-16 + 4.4e-16 * std::abs ((double) exact)), 1.0) << v;
    }
    EXPECT_EQ (AdaaTanh::antiderivative (INFINITY), INFINITY);
    EXPECT_EQ (AdaaTanh::antiderivative (-INFINITY), INFINITY);
    EXPECT_TRUE (std::isnan (AdaaTanh::antiderivative (std::nan (""))));
}

// Short steps leave F(x) until a long step needs it, and rests reuse their tanh: the output and
// lastF after a long step must stay bit for bit those of the plain form, which evaluates F on
// every sample. Stretches of rest, tiny and long steps, resets and owner rests at a bias point.
TEST (AdaaTanh, DeferredWorkGivesThePlainResultBitForBit)
{
    struct Plain
    {
        float lastX = 0.0f;
        double lastF = AdaaTanh::antiderivative (0.0); // a fresh shaper rests at 0
        float process (float x)
        {
            x = std::isnan (x) ? 0.0f : std::clamp (x, -AdaaTanh::inputLimit, AdaaTanh::inputLimit);
            const double fx = AdaaTanh::antiderivative (x);
            const float y = std::abs (x - lastX) < AdaaTanh::minStep ? std::tanh (0.5f * (x + lastX))
                                                                     : (float) ((fx - lastF) / ((double) x - (double) lastX));
            lastX = x;
            lastF = fx;
            return y;
        }
    };
    AdaaTanh s;
    Plain p;
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const int stretch = (i / 50) % 5;
        const float wobble = (float) std::sin (i * 0.37);
        float x = 0.5f; // rest (stretch 0)
        if (stretch == 1)
            x = 0.5f + 3.0e-6f * wobble; // below the step limit
        else if (stretch == 2)
            x = 0.5f + 2.0f * wobble;
        else if (stretch == 3)
            x = i % 7 == 0 ? std::nanf ("") : 4.0f * wobble;
        else if (stretch == 4)
            x = (i / 10) % 2 == 0 ? 0.0f : 1.0e-6f * wobble;
        if (i % 1700 == 0)
        {
            s.reset();
            p = Plain {};
        }
        if (i % 2300 == 0)
        {
            s.lastX = p.lastX = 0.25f;
            s.lastF = p.lastF = AdaaTanh::antiderivative (0.25f);
        }
        const float got = s.process (x), want = p.process (x);
        if (std::memcmp (&got, &want, sizeof got) != 0 || (! s.lastFPending && s.lastF != p.lastF))
            ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
}

// Four shapers at once must give what each gives alone, bit for bit and state for state: long
// steps on both sides of the fitted range (18.5) and of zero, short steps and rests in some lanes,
// NaN and the clamp.
TEST (AdaaTanh, FourAtOnceGiveWhatEachGivesAlone)
{
    AdaaTanh together[4], alone[4];
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i)
    {
        float x[4], y[4];
        for (int k = 0; k < 4; ++k)
        {
            const double phase = i * (0.05 + 0.031 * k);
            // All four lanes on long steps for two stretches in three, then a mix.
            const int period = (i / 300) % 3;
            const int stretch = period < 2 ? period : (i / 300 + k) % 4;
            x[k] = stretch == 0 ? (float) (25.0 * std::sin (phase))        // across 18.5 and 0
                 : stretch == 1 ? (float) (2.0 * std::sin (phase))
                 : stretch == 2 ? 0.3f + (float) (2.0e-6 * std::sin (phase)) // short steps
                                : (i % 97 == 0 ? std::nanf ("") : (i % 89 == 0 ? 3.0e38f : -1.5f));
        }
        AdaaTanh::processFour (together, x, y);
        for (int k = 0; k < 4; ++k)
        {
            const float want = alone[k].process (x[k]);
            const auto& a = together[k];
            const auto& b = alone[k];
            if (std::memcmp (&y[k], &want, sizeof want) != 0 || a.lastX != b.lastX || a.lastFPending != b.lastFPending
                || (! a.lastFPending && a.lastF != b.lastF))
                ++mismatches;
        }
    }
    EXPECT_EQ (mismatches, 0);
}

// A run must give what the same inputs one by one give, bit for bit and state for state, for
// runs shorter and longer than the stretch it works in: long steps across 18.5 and 0, short steps
// and rests (all short, or mixed with long ones), NaN, the clamp, and an owner's rest point.
TEST (AdaaTanh, ARunGivesWhatOneByOneGives)
{
    for (int length : { 1, 2, 3, 17, 64, 65, 129, 300 })
    {
        SCOPED_TRACE (length);
        AdaaTanh run, single;
        std::vector<float> x ((size_t) length), y ((size_t) length);
        int mismatches = 0;
        for (int start = 0; start < 30000; start += length)
        {
            for (int t = 0; t < length; ++t)
            {
                const int i = start + t;
                const double phase = i * 0.05;
                const int stretch = (i / 250) % 5;
                x[(size_t) t] = stretch == 0 ? (float) (25.0 * std::sin (phase))
                              : stretch == 1 ? (float) (2.0 * std::sin (phase))
                              : stretch == 2 ? 0.3f + (float) (2.0e-6 * std::sin (phase))
                              : stretch == 3 ? (i % 9 == 0 ? 0.3f + (float) std::sin (phase) : 0.3f)
                                             : (i % 97 == 0 ? std::nanf ("") : (i % 89 == 0 ? 3.0e38f : -1.5f));
            }
            if ((start / length) % 37 == 5)
            {
                run.lastX = single.lastX = 0.25f;
                run.lastF = single.lastF = AdaaTanh::antiderivative (0.25f);
                run.lastFPending = single.lastFPending = false;
            }
            run.processRun (x.data(), y.data(), length);
            for (int t = 0; t < length; ++t)
            {
                const float want = single.process (x[(size_t) t]);
                if (std::memcmp (&y[(size_t) t], &want, sizeof want) != 0)
                    ++mismatches;
            }
            if (run.lastX != single.lastX || run.lastFPending != single.lastFPending || run.lastF != single.lastF
                || std::memcmp (run.heldX, single.heldX, sizeof run.heldX) != 0
                || std::memcmp (run.heldTanh, single.heldTanh, sizeof run.heldTanh) != 0)
                ++mismatches;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// Where the processor runs AVX a run takes its four-lane form, and where it runs AVX-512 its
// eight-lane form; each must give the two-lane form's results and states bit for bit. Runs of
// lengths around the forms' widths (4, 8, 16, 32, 64) and the stretch (128), on inputs that land
// in every piece and past 18.5, straddle the piece edges, cross zero, rest (short steps), and
// bring zero, -0, denormals, the clamp, infinities and NaN.
TEST (AdaaTanh, TheWideFormGivesTheNarrowFormBitForBit)
{
    if (! cpu::hasAvx())
        GTEST_SKIP() << "no AVX here: only the two-lane form runs";
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, -1.0e-42f, std::numeric_limits<float>::min(), 18.5f,
                               std::nextafter (18.5f, 0.0f), 0.25f, std::nextafter (0.5f, 0.0f), 4.75f, -12.0f,
                               1.0e6f, -3.0e38f, INFINITY, -INFINITY, std::nanf ("") };
    const auto input = [&] (int i)
    {
        switch ((i / 40) % 6)
        {
            case 0: return 20.0f * unit (random);                                      // every piece, both signs
            case 1: return 0.25f * (float) (int) (80.0f * unit (random)) + 1.0e-6f * unit (random); // piece edges
            case 2: return 0.7f + 3.0e-6f * unit (random);                              // resting
            case 3: return specials[(size_t) (random() % std::size (specials))];
            case 4: return (i % 3 == 0 ? 0.7f : 30.0f * unit (random));                 // long and short mixed
            default: return 1.0e-3f * unit (random);
        }
    };
    // The narrow form first, then each wider one the processor runs.
    std::vector<cpu::Width> forms { cpu::Width::sse2, cpu::Width::avx };
    if (cpu::hasAvx512())
        forms.push_back (cpu::Width::avx512);
    for (int length : { 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 20, 31, 33, 63, 64, 65, 72, 96, 127, 128, 131, 136, 300 })
    {
        SCOPED_TRACE (length);
        std::vector<AdaaTanh> shapers (forms.size());
        std::vector<float> x ((size_t) length);
        std::vector<std::vector<float>> y (forms.size(), std::vector<float> ((size_t) length));
        std::vector<int> mismatches (forms.size(), 0);
        for (int start = 0; start < 12000; start += length)
        {
            for (int t = 0; t < length; ++t)
                x[(size_t) t] = input (start + t);
            for (size_t f = 0; f < forms.size(); ++f)
            {
                cpu::limitVectors (forms[f]);
                shapers[f].processRun (x.data(), y[f].data(), length);
            }
            cpu::limitVectors (cpu::Width::avx512);
            const AdaaTanh& narrow = shapers[0];
            for (size_t f = 1; f < forms.size(); ++f)
            {
                const AdaaTanh& wide = shapers[f];
                if (std::memcmp (y[f].data(), y[0].data(), sizeof (float) * (size_t) length) != 0
                    || std::memcmp (&wide.lastX, &narrow.lastX, sizeof wide.lastX) != 0
                    || std::memcmp (&wide.lastF, &narrow.lastF, sizeof wide.lastF) != 0
                    || wide.lastFPending != narrow.lastFPending
                    || std::memcmp (wide.heldTanh, narrow.heldTanh, sizeof wide.heldTanh) != 0)
                    ++mismatches[f];
            }
        }
        for (size_t f = 1; f < forms.size(); ++f)
            EXPECT_EQ (mismatches[f], 0) << "form " << (int) forms[f];
    }
}

// A short step gives std::tanh of its midpoint bit for bit, whether the midpoint is one of the
// last two, further back (and kept), or shares a table slot with another (64 floats apart): quiet
// dither around a bias point, a cycle longer than two values, and jumps between two clusters.
TEST (AdaaTanh, ShortStepsGiveTheTanhOfTheirMidpointBitForBit)
{
    for (const float centre : { 0.5f, -0.3f, 0.9f })
    {
        SCOPED_TRACE (centre);
        AdaaTanh shaper;
        shaper.lastX = centre;
        shaper.lastFPending = true;
        const float spacing = std::nextafter (centre, 10.0f) - centre;
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i)
        {
            const int offset = i % 3 == 0 ? (i * 7) % 11 - 5 : (i % 5 == 0 ? 64 : (i / 3) % 7);
            const float x = centre + (float) offset * spacing + (i % 1000 < 500 ? 0.0f : 32.0f * spacing);
            ASSERT_LT (std::abs (x - shaper.lastX), AdaaTanh::minStep);
            const float mid = 0.5f * (x + shaper.lastX);
            const float want = std::tanh (mid), got = shaper.process (x);
            if (std::memcmp (&want, &got, sizeof got) != 0)
                ++mismatches;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// A run's stretch of short steps keeps the last two midpoints in registers and picks by masks;
// it must give what the same steps one by one give, output and every part of the state (the
// memo too) bit for bit: dither about a bias point (the last, the one before and the memo), two
// clusters in turn, a slow drift (every midpoint new), signed zeros and denormals (-0 finds a
// held +0), and a constant rest.
TEST (AdaaTanh, AShortRunGivesWhatShortStepsOneByOneGive)
{
    struct Pattern { const char* name; float (*at) (int); };
    const Pattern patterns[] = {
        { "dither", [] (int i) { return 0.5f + (float) ((i * 7) % 5 - 2) * 6.0e-8f; } },
        { "clusters", [] (int i) { return ((i / 3) % 2 == 0 ? 0.7f : 0.7f + 4.0e-6f) + (float) (i % 3) * 6.0e-8f; } },
        { "drift", [] (int i) { return -0.3f + 2.0e-6f * (float) i; } },
        { "zeros", [] (int i) { return i % 4 == 0 ? 0.0f : (i % 4 == 3 ? 1.0e-44f : -0.0f); } },
        { "rest", [] (int) { return -1.25f; } },
    };
    for (const auto& pattern : patterns)
        for (const int length : { 1, 7, 128, 200 })
        {
            SCOPED_TRACE (std::string (pattern.name) + " " + std::to_string (length));
            AdaaTanh run, single;
            run.lastX = single.lastX = pattern.at (0);
            std::vector<float> x ((size_t) length), y ((size_t) length);
            int mismatches = 0;
            for (int start = 1; start < 3000; start += length)
            {
                for (int t = 0; t < length; ++t)
                    x[(size_t) t] = pattern.at (start + t);
                run.processRun (x.data(), y.data(), length);
                for (int t = 0; t < length; ++t)
                {
                    const float want = single.process (x[(size_t) t]);
                    mismatches += std::memcmp (&y[(size_t) t], &want, sizeof want) != 0;
                }
                mismatches += std::memcmp (&run.lastX, &single.lastX, sizeof run.lastX) != 0
                              || run.lastFPending != single.lastFPending
                              || std::memcmp (run.heldX, single.heldX, sizeof run.heldX) != 0
                              || std::memcmp (run.heldTanh, single.heldTanh, sizeof run.heldTanh) != 0
                              || std::memcmp (run.memoBits, single.memoBits, sizeof run.memoBits) != 0
                              || std::memcmp (run.memoTanh, single.memoTanh, sizeof run.memoTanh) != 0;
            }
            EXPECT_EQ (mismatches, 0);
        }
}

TEST (AdaaTanh, NonFiniteInputKeepsTheOutputFiniteAndRecovers)
{
    for (float bad : { std::nanf (""), INFINITY, -INFINITY, 3.0e38f })
    {
        AdaaTanh s;
        s.process (0.5f);
        EXPECT_TRUE (std::isfinite (s.process (bad))) << bad;
        s.process (0.5f);
        EXPECT_NEAR (s.process (0.5f), std::tanh (0.5f), 1.0e-6f) << bad;
    }
}

TEST (Oversampler2x, CutoffIsFortyFivePercentOfTheBaseRate)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        EXPECT_FLOAT_EQ (Oversampler2x::cutoff (sr), (float) (0.45 * sr));
}

TEST (Oversampler2x, PassesTheBandAtUnityAndIsStableAtEveryRate)
{
    for (double sr : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        Oversampler2x os;
        os.prepare (sr);
        const int n = (int) (0.1 * sr);
        const auto x = test::sine (n, sr, 1000.0, 0.5f);
        std::vector<float> y ((size_t) n);
        for (int i = 0; i < n; ++i)
            y[(size_t) i] = os.process (x[(size_t) i], [] (float v) { return v; });
        EXPECT_NEAR (test::rms (y, n / 2, n) / test::rms (x, n / 2, n), 1.0f, 0.01f) << sr;

        // A full-scale tone near the top of the band must not ring up.
        const auto hi = test::sine (n, sr, 0.44 * sr, 1.0f);
        float p = 0.0f;
        for (float v : hi)
            p = std::max (p, std::abs (os.process (v, [] (float u) { return std::tanh (u); })));
        EXPECT_LT (p, 2.0f) << sr;
    }
}

TEST (Oversampler2x, ReducesAliasingOfASaturatedTone)
{
    // 9 kHz into a hard tanh at 48 kHz: the 5th harmonic (45 kHz) folds to 3 kHz.
    const double sr = 48000.0;
    const int n = 48000;
    const auto x = test::sine (n, sr, 9000.0, 3.0f);
    Oversampler2x os;
    os.prepare (sr);
    std::vector<float> plain ((size_t) n), over ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        plain[(size_t) i] = std::tanh (x[(size_t) i]);
        over[(size_t) i] = os.process (x[(size_t) i], [] (float u) { return std::tanh (u); });
    }
    EXPECT_LT (test::toneLevel (over, sr, 3000.0, n / 2), 0.5f * test::toneLevel (plain, sr, 3000.0, n / 2));
}

TEST (Oversampler2x, NonFiniteShaperOutputResetsAndRecovers)
{
    Oversampler2x os;
    os.prepare (48000.0);
    for (int i = 0; i < 100; ++i)
        os.process (0.3f, [] (float v) { return v; });
    EXPECT_EQ (os.process (std::nanf (""), [] (float v) { return v; }), 0.0f);
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = os.process (0.3f, [] (float v) { return v; });
    EXPECT_NEAR (y, 0.3f, 1.0e-4f);
}

TEST (Primitives, ProcessAndUpdateAllocateNothing)
{
    Oversampler2x os;
    os.prepare (48000.0);
    EnvFollower e;
    AdaaTanh t;
    DelayLine d;
    d.setSize (64);
    test::AllocationCounter counter;
    os.prepare (96000.0);
    e.setTimes (1.0f, 50.0f, 96000.0);
    for (int i = 0; i < 512; ++i)
    {
        const float x = (float) std::sin (i * 0.1);
        os.process (x, [&] (float v) { return t.process (v); });
        e.process (std::abs (x));
        d.process (x);
    }
    os.snapToZero();
    EXPECT_EQ (counter.total(), 0);
}
} // namespace ambrelo
