#include "dsp/VectorMath.h"

#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ambrelo
{
namespace
{
using Limits = std::numeric_limits<float>;
constexpr float inf = Limits::infinity();
constexpr float nan = Limits::quiet_NaN();

/** The distance of r from the exact value ref in units in the last place of the float nearest
    ref; infinite when r is on the wrong side of an overflow or NaN where ref is none (or not
    NaN where ref is). */
double ulpError (float r, double ref)
{
    if (std::isnan (ref))
        return std::isnan (r) ? 0.0 : Limits::infinity();
    const float nearest = (float) ref;
    if (std::isinf (nearest) || std::isinf (ref))
        return r == nearest ? 0.0 : Limits::infinity();
    if (! std::isfinite (r))
        return Limits::infinity();
    const double a = std::abs (ref);
    const double ulp = a < (double) Limits::min() ? std::ldexp (1.0, -149) : std::ldexp (1.0, std::ilogb (a) - 23);
    return std::abs ((double) r - ref) / ulp;
}

struct Function
{
    std::string name;
    std::function<__m128 (__m128)> kernel;
    std::function<double (double)> reference;
    std::function<float (float)> library; // the C library's float function, for the special values
};

const std::vector<Function>& functions()
{
    static const std::vector<Function> table {
        { "ln", vmath::ln4, [] (double x) { return std::log (x); }, [] (float x) { return std::log (x); } },
        { "log10", vmath::log10_4, [] (double x) { return std::log10 (x); }, [] (float x) { return std::log10 (x); } },
        { "exp", vmath::exp4, [] (double x) { return std::exp (x); }, [] (float x) { return std::exp (x); } },
        { "exp10", vmath::exp10_4, [] (double x) { return std::pow (10.0, x); }, [] (float x) { return std::pow (10.0f, x); } },
        { "tanh", vmath::tanh4, [] (double x) { return std::tanh (x); }, [] (float x) { return std::tanh (x); } },
        { "pow 0.3", [] (__m128 x) { return vmath::pow4 (x, _mm_set1_ps (0.3f)); }, [] (double x) { return std::pow (x, (double) 0.3f); },
          [] (float x) { return std::pow (x, 0.3f); } },
        { "pow -0.75", [] (__m128 x) { return vmath::pow4 (x, _mm_set1_ps (-0.75f)); }, [] (double x) { return std::pow (x, -0.75); },
          [] (float x) { return std::pow (x, -0.75f); } },
        { "pow 2.5", [] (__m128 x) { return vmath::pow4 (x, _mm_set1_ps (2.5f)); }, [] (double x) { return std::pow (x, 2.5); },
          [] (float x) { return std::pow (x, 2.5f); } },
        { "pow -3.7", [] (__m128 x) { return vmath::pow4 (x, _mm_set1_ps (-3.7f)); }, [] (double x) { return std::pow (x, (double) -3.7f); },
          [] (float x) { return std::pow (x, -3.7f); } },
    };
    return table;
}

/** Every stride-th float of the whole range (both signs, denormals and NaN included), then every
    float near the spots where a formula could lose its precision: around 1 (the logarithms
    cancel there), around 0 and the edges of the exponentials' ranges. */
std::vector<float> sweep()
{
    std::vector<float> x;
    for (std::uint64_t u = 0; u <= 0xffffffffu; u += 1237)
        x.push_back (std::bit_cast<float> ((std::uint32_t) u));
    const auto around = [&] (float centre, int count)
    {
        const std::uint32_t c = std::bit_cast<std::uint32_t> (centre);
        for (int k = -count; k <= count; ++k)
            x.push_back (std::bit_cast<float> (c + (std::uint32_t) k));
    };
    around (1.0f, 200000);
    around (-1.0f, 2000);
    around (0.125f, 2000);  // where tanh changes its form
    around (-0.125f, 2000);
    around (88.72f, 20000);  // e^x overflows
    around (-87.33f, 20000); // e^x turns denormal
    around (-103.97f, 20000); // and to zero
    around (38.53f, 20000);  // 10^x overflows
    around (-45.15f, 20000); // 10^x to zero
    for (std::uint32_t u = 0; u < 300000; ++u) // the smallest magnitudes, denormals first
        x.push_back (std::bit_cast<float> (u * 7u));
    return x;
}

TEST (VectorMath, EveryLaneIsTheCorrectlyRoundedValueButForNearTies)
{
    const std::vector<float> x = sweep();
    for (const auto& f : functions())
    {
        double worst = 0.0;
        float worstAt = 0.0f;
        std::size_t offHalf = 0;
        for (std::size_t i = 0; i + 4 <= x.size(); i += 4)
        {
            alignas (16) float r[4];
            _mm_store_ps (r, f.kernel (_mm_loadu_ps (&x[i])));
            for (int k = 0; k < 4; ++k)
            {
                const double e = ulpError (r[k], f.reference ((double) x[i + (size_t) k]));
                if (e > 0.5)
                    ++offHalf;
                if (! (e <= worst))
                {
                    worst = e;
                    worstAt = x[i + (size_t) k];
                }
            }
        }
        // A polynomial error under 2^-35 moves a lane off the nearest float only within 2^-11 ulp
        // of a tie, and only rarely.
        EXPECT_LE (worst, 0.5 + 1.0 / 2048.0) << f.name << " at " << worstAt;
        EXPECT_LT ((double) offHalf, 1.0e-5 * (double) x.size()) << f.name;
    }
}

TEST (VectorMath, FastExponentialIsWithinAnUlpAndExactWhereTheLibraryIs)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (const float x : sweep())
    {
        const double e = ulpError (_mm_cvtss_f32 (vmath::expFast4 (_mm_set1_ps (x))), std::exp ((double) x));
        if (! (e <= worst))
        {
            worst = e;
            worstAt = x;
        }
    }
    EXPECT_LE (worst, 1.0) << "at " << worstAt;
    // The scalar form takes the lane's operations one by one: the same bits everywhere.
    for (const float x : sweep())
        ASSERT_EQ (std::bit_cast<std::uint32_t> (_mm_cvtss_f32 (vmath::expFast4 (_mm_set1_ps (x)))),
                   std::bit_cast<std::uint32_t> (vmath::expFast (x))) << x;
    // 1 at zero, +inf past the range, 0 far under it, NaN for NaN.
    const float exact[] = { 0.0f, -0.0f, Limits::denorm_min(), -Limits::denorm_min(), 89.0f, 1000.0f, Limits::max(), inf,
                            -104.0f, -1000.0f, -Limits::max(), -inf };
    for (float x : exact)
        EXPECT_EQ (std::exp (x), vmath::expFast (x)) << x;
    EXPECT_TRUE (std::isnan (vmath::expFast (nan)));
    // Results under the smallest normal float are rounded once, as the library rounds them.
    EXPECT_EQ (std::exp (-103.0f), vmath::expFast (-103.0f));
    EXPECT_EQ (std::exp (-88.0f), vmath::expFast (-88.0f));
}

TEST (VectorMath, SpecialValuesAreTheLibrarys)
{
    const float specials[] = { 0.0f, -0.0f, Limits::denorm_min(), -Limits::denorm_min(), Limits::min(), Limits::max(),
                               -Limits::max(), inf, -inf, nan, -nan, 1.0f, -1.0f, 1.0e-30f, 200.0f, -200.0f };
    for (const auto& f : functions())
        for (float s : specials)
        {
            if (f.name.starts_with ("pow") && s < 0.0f)
                continue; // the power is only for x >= 0 (negative x, -inf included, give NaN)
            const float expected = f.library (s);
            const float got = _mm_cvtss_f32 (f.kernel (_mm_set1_ps (s)));
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (got)) << f.name << " (" << s << ") = " << got;
            else if (expected == 0.0f || std::isinf (expected) || expected == 1.0f || expected == -1.0f)
                // Exact results keep their bits, the sign of a zero included.
                EXPECT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (got))
                    << f.name << " (" << s << "): " << expected << " against " << got;
            else
                EXPECT_LE (ulpError (got, f.reference ((double) s)), 0.5 + 1.0 / 2048.0) << f.name << " (" << s << ")";
        }
}

TEST (VectorMath, PowerAtItsEdges)
{
    // x^y where y or x make it exact, and zero and infinity on both sides of y = 0.
    struct Case { float x, y, expected; };
    const Case cases[] = {
        { 0.0f, 0.5f, 0.0f },   { 0.0f, -0.5f, inf },  { 0.0f, 0.0f, 1.0f },    { inf, 0.5f, inf },
        { inf, -0.5f, 0.0f },   { inf, 0.0f, 1.0f },   { nan, 0.0f, 1.0f },     { 1.0f, nan, 1.0f },
        { 1.0f, inf, 1.0f },    { 4.0f, 0.5f, 2.0f },  { 0.25f, -0.5f, 2.0f },  { 3.0f, 1.0f, 3.0f },
        { 2.0f, -149.0f, Limits::denorm_min() },       { 2.0f, 128.0f, inf },   { 0.5f, inf, 0.0f },
        { 2.0f, -inf, 0.0f },   { 1.0e-40f, 0.25f, std::pow (1.0e-40f, 0.25f) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, vmath::pow (c.x, c.y)) << c.x << " ^ " << c.y;
    EXPECT_TRUE (std::isnan (vmath::pow (-2.0f, 0.5f)));
    EXPECT_TRUE (std::isnan (vmath::pow (nan, 0.5f)));
    EXPECT_TRUE (std::isnan (vmath::pow (2.0f, nan)));
}

TEST (VectorMath, RunFormsAreTheKernelOnEveryLengthAndLeaveTheRestAlone)
{
    using Run = void (*) (const float*, float*, int);
    struct Form { const char* name; Run run; __m128 (*kernel) (__m128); };
    const Form forms[] = {
        { "ln", vmath::lnRun, vmath::ln4 },         { "log10", vmath::log10Run, vmath::log10_4 },
        { "exp", vmath::expRun, vmath::exp4 },      { "exp10", vmath::exp10Run, vmath::exp10_4 },
        { "tanh", vmath::tanhRun, vmath::tanh4 },
        { "fast exp", [] (const float* in, float* out, int n) { vmath::runLanes (in, out, n, vmath::expFast4); }, vmath::expFast4 },
        { "pow", [] (const float* in, float* out, int n) { vmath::powRun (in, -0.4f, out, n); },
          [] (__m128 x) { return vmath::pow4 (x, _mm_set1_ps (-0.4f)); } },
    };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> value (-30.0f, 30.0f);
    const float awkward[] = { 0.0f, -0.0f, inf, -inf, nan, Limits::denorm_min(), 1.0f };
    for (const auto& form : forms)
        for (int n = 0; n <= 20; ++n)
        {
            std::vector<float> in ((size_t) n + 4);
            for (auto& v : in)
                v = rng() % 4 == 0 ? awkward[rng() % std::size (awkward)] : value (rng);
            std::vector<float> out ((size_t) n + 4, -123.0f);
            form.run (in.data(), out.data(), n);
            std::vector<float> same = in; // in place
            form.run (same.data(), same.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float expected = _mm_cvtss_f32 (form.kernel (_mm_set1_ps (in[(size_t) i])));
                ASSERT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (out[(size_t) i]))
                    << form.name << " length " << n << " index " << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (same[(size_t) i]))
                    << form.name << " in place, length " << n << " index " << i;
            }
            for (int i = n; i < n + 4; ++i)
            {
                EXPECT_EQ (-123.0f, out[(size_t) i]) << form.name << " length " << n;
                EXPECT_EQ (std::bit_cast<std::uint32_t> (in[(size_t) i]), std::bit_cast<std::uint32_t> (same[(size_t) i]));
            }
        }
}

// The runs that take a wider form where the processor has one (AVX, AVX-512) give the SSE2 form's
// bits: over a sweep of the whole float range with the special values among it, at every length
// around the four-, eight- and sixteen-lane steps, in place and apart, and none writes past the
// run. (Where the processor lacks a width its form is the next narrower one.)
TEST (VectorMath, WideFormsAreTheSse2FormsBitForBit)
{
    using Run = void (*) (const float*, float*, int);
    struct Form { const char* name; Run run; };
    const Form forms[] = {
        { "log10", vmath::log10Run },
        { "exp10", vmath::exp10Run },
        { "pow -0.75", [] (const float* in, float* out, int n) { vmath::powRun (in, -0.75f, out, n); } },
        { "pow 2.5", [] (const float* in, float* out, int n) { vmath::powRun (in, 2.5f, out, n); } },
        { "pow 0", [] (const float* in, float* out, int n) { vmath::powRun (in, 0.0f, out, n); } },
        { "pow NaN", [] (const float* in, float* out, int n) { vmath::powRun (in, nan, out, n); } },
        { "tanh", vmath::tanhRun },
        { "exp10 scaled", [] (const float* in, float* out, int n) { vmath::exp10ScaledRun (in, 0.05f, -100.0f, out, n); } },
    };
    std::vector<float> sweep;
    for (std::uint32_t bits = 0; bits < 0xffffffffu - 40503u; bits += 40503u) // every sign and exponent, NaNs too
        sweep.push_back (std::bit_cast<float> (bits));
    for (float v : { 0.0f, -0.0f, inf, -inf, nan, Limits::denorm_min(), Limits::min(), Limits::max(), 1.0f, -1.0f, 38.5f, -45.2f })
        sweep.push_back (v);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> gains (-120.0f, 20.0f);
    for (int i = 0; i < 4000; ++i)
        sweep.push_back (gains (rng) * 0.05f); // the gains' exponents and the levels the dynamics take
    constexpr int guard = 16; // slots past the run, which no form may write
    for (const auto& form : forms)
        for (int n : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 33, 63, 64, 65, 129, (int) sweep.size() })
            for (bool inPlace : { false, true })
                for (const auto width : { cpu::Width::avx, cpu::Width::avx512 })
                {
                    SCOPED_TRACE (testing::Message() << form.name << " length " << n << (inPlace ? " in place" : "")
                                                     << (width == cpu::Width::avx ? " AVX" : " AVX-512"));
                    std::vector<float> narrow (sweep.begin(), sweep.begin() + n), wide = narrow;
                    narrow.resize ((size_t) (n + guard), -123.0f);
                    wide.resize ((size_t) (n + guard), -123.0f);
                    std::vector<float> outNarrow ((size_t) (n + guard), -123.0f), outWide ((size_t) (n + guard), -123.0f);
                    cpu::limitVectors (cpu::Width::sse2);
                    form.run (narrow.data(), inPlace ? narrow.data() : outNarrow.data(), n);
                    cpu::limitVectors (width);
                    form.run (wide.data(), inPlace ? wide.data() : outWide.data(), n);
                    cpu::limitVectors (cpu::Width::avx512);
                    const auto& a = inPlace ? narrow : outNarrow;
                    const auto& b = inPlace ? wide : outWide;
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (a[(size_t) i]), std::bit_cast<std::uint32_t> (b[(size_t) i]))
                            << "index " << i << " of " << sweep[(size_t) i];
                    for (int i = n; i < n + guard; ++i)
                        ASSERT_EQ (-123.0f, b[(size_t) i]) << "written past the run at " << i;
                }
}

// The gain law's run: the power of the float product where the value is above the floor, +0 at
// the floor, below it and for NaN; in every form, at lengths around each step, in place too.
TEST (VectorMath, ScaledPowerIsThePowerOfTheProductAboveTheFloor)
{
    struct Law { float scale, floor; };
    const Law laws[] = { { 0.05f, -100.0f }, { -0.05f, -40.0f }, { 1.0f, 0.0f } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> db (-130.0f, 30.0f);
    const float awkward[] = { -100.0f, std::nextafter (-100.0f, 0.0f), 0.0f, -0.0f, inf, -inf, nan, Limits::denorm_min(),
                              -Limits::denorm_min(), 900.0f, -Limits::max() };
    for (const auto width : { cpu::Width::sse2, cpu::Width::avx, cpu::Width::avx512 })
        for (const auto& law : laws)
            for (int n : { 0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100 })
            {
                SCOPED_TRACE (testing::Message() << "width " << (int) width << " scale " << law.scale << " length " << n);
                std::vector<float> in ((size_t) n);
                for (auto& v : in)
                    v = rng() % 3 == 0 ? awkward[rng() % std::size (awkward)] : db (rng);
                std::vector<float> out ((size_t) n + 8, -123.0f), same = in;
                cpu::limitVectors (width);
                vmath::exp10ScaledRun (in.data(), law.scale, law.floor, out.data(), n);
                vmath::exp10ScaledRun (same.data(), law.scale, law.floor, same.data(), n);
                cpu::limitVectors (cpu::Width::avx512);
                for (int i = 0; i < n; ++i)
                {
                    const float x = in[(size_t) i];
                    const float expected = x > law.floor ? vmath::exp10 (x * law.scale) : 0.0f;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (out[(size_t) i])) << x;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (expected), std::bit_cast<std::uint32_t> (same[(size_t) i])) << x << " in place";
                }
                for (int i = n; i < n + 8; ++i)
                    ASSERT_EQ (-123.0f, out[(size_t) i]) << "written past the run at " << i;
            }
}

TEST (VectorMath, ScalarFormsAreLaneZeroOfTheKernels)
{
    // Each lane of a kernel is computed alone: its neighbours never change it.
    const float x[] = { 0.37f, -2.5f, 1.0e-39f, 81.0f, -0.01f, 7.0f, 0.0f, 1.5f };
    for (const auto& f : functions())
        for (int k = 0; k < 4; ++k)
        {
            alignas (16) float lanes[4] = { x[k + 4], x[k + 4], x[k + 4], x[k + 4] };
            lanes[k] = x[k];
            alignas (16) float r[4];
            _mm_store_ps (r, f.kernel (_mm_load_ps (lanes)));
            const float alone = _mm_cvtss_f32 (f.kernel (_mm_set1_ps (x[k])));
            EXPECT_EQ (std::bit_cast<std::uint32_t> (alone), std::bit_cast<std::uint32_t> (r[k])) << f.name << " lane " << k;
        }
}
} // namespace
} // namespace ambrelo
