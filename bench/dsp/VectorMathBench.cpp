/*
 * Times the vmath functions on fixed pseudo-random inputs, most of them beside the C library's
 * equivalent. The helpers differ in how they feed the block: timeLibrary calls a function per
 * value, timeRun hands over the whole block at once, and timeRunForm cuts it into pieces and caps
 * the vector width. They count values as items, so their rates compare directly. The width setting
 * outlasts a benchmark, so the helpers that change it put it back after their loop.
 */
#include "BenchSupport.h"

#include "dsp/CpuFeatures.h"
#include "dsp/VectorMath.h"

#include <array>

namespace ambrelo::bench
{
namespace
{
    /** A block of arguments in the range the gain laws give each function. */
    std::array<float, blockSize> arguments (float low, float high)
    {
        std::array<float, blockSize> x {};
        // The seed is fixed, so two benchmarks given the same range work on identical values and
        // differ only in the function timed.
        std::uint32_t s = 777u;
        for (auto& v : x)
        {
            // Unsigned overflow wraps modulo 2^32, which the generator relies on. Dropping the low
            // 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 gives a fraction
            // from 0 to just under 1. With a range of -3.5 to 3.5, a shifted value of 8388608 is
            // 0.5 and yields 0.
            s = s * 1664525u + 1013904223u;
            v = low + (high - low) * (float) (s >> 8) / 16777216.0f;
        }
        return x;
    }

    template <typename Fn>
    void timeLibrary (benchmark::State& state, float low, float high, Fn&& fn)
    {
        const auto x = arguments (low, high);
        std::array<float, blockSize> y {};
        for (auto _ : state)
        {
            for (int i = 0; i < blockSize; ++i)
                y[(size_t) i] = fn (x[(size_t) i]);
            // Makes the results count as used, so the compiler cannot drop the loop that computes
            // them.
            benchmark::DoNotOptimize (y.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    template <typename Run>
    void timeRun (benchmark::State& state, float low, float high, Run&& run)
    {
        const auto x = arguments (low, high);
        std::array<float, blockSize> y {};
        for (auto _ : state)
        {
            run (x.data(), y.data(), blockSize);
            benchmark::DoNotOptimize (y.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
} // namespace

// Each pair: the C library's float function called per value, then the run form (items: values).
static void Log10Library (benchmark::State& s) { timeLibrary (s, 1.0e-6f, 1.0f, [] (float v) { return std::log10 (v); }); }
// The lower bound stays above zero, where the logarithm has no finite value; the results span -6
// to 0.
static void Log10Run (benchmark::State& s) { timeRun (s, 1.0e-6f, 1.0f, vmath::log10Run); }
static void ExpLibrary (benchmark::State& s) { timeLibrary (s, -3.5f, 3.5f, [] (float v) { return std::exp (v); }); }
static void ExpRun (benchmark::State& s) { timeRun (s, -3.5f, 3.5f, vmath::expRun); }
static void ExpFastRun (benchmark::State& s)
{
    // The lambda gives runLanes with expFast4 the (in, out, n) shape that timeRun calls.
    timeRun (s, -3.5f, 3.5f, [] (const float* in, float* out, int n) { vmath::runLanes (in, out, n, vmath::expFast4); });
}
static void ExpFastScalar (benchmark::State& s) { timeLibrary (s, -3.5f, 3.5f, [] (float v) { return vmath::expFast (v); }); }
static void Exp10Library (benchmark::State& s) { timeLibrary (s, -2.0f, 2.0f, [] (float v) { return std::pow (10.0f, v); }); }
static void Exp10Run (benchmark::State& s) { timeRun (s, -2.0f, 2.0f, vmath::exp10Run); }
static void PowLibrary (benchmark::State& s) { timeLibrary (s, 0.05f, 1.0f, [] (float v) { return std::pow (v, -0.75f); }); }
static void PowRun (benchmark::State& s)
{
    // powRun takes its exponent between input and output, so the lambda fixes it at the -0.75 that
    // PowLibrary uses. Inputs start at 0.05 because a negative power of zero is infinite.
    timeRun (s, 0.05f, 1.0f, [] (const float* in, float* out, int n) { vmath::powRun (in, -0.75f, out, n); });
}
/** The same runs held to their SSE2 form, next to the wider one the processor may choose. */
template <typename Run>
void timeSse2Run (benchmark::State& s, float low, float high, Run&& run)
{
    // Must come before timeRun and be undone after it, or benchmarks run later would also be held
    // to the narrow form.
    cpu::allowWideVectors (false);
    timeRun (s, low, high, run);
    cpu::allowWideVectors (true);
}
static void Log10RunSse2 (benchmark::State& s) { timeSse2Run (s, 1.0e-6f, 1.0f, vmath::log10Run); }
static void Exp10RunSse2 (benchmark::State& s) { timeSse2Run (s, -2.0f, 2.0f, vmath::exp10Run); }
static void PowRunSse2 (benchmark::State& s)
{
    timeSse2Run (s, 0.05f, 1.0f, [] (const float* in, float* out, int n) { vmath::powRun (in, -0.75f, out, n); });
}
BENCHMARK (Log10RunSse2);
BENCHMARK (Exp10RunSse2);
static void TanhRunSse2 (benchmark::State& s) { timeSse2Run (s, -4.0f, 4.0f, vmath::tanhRun); }
BENCHMARK (PowRunSse2);
BENCHMARK (TanhRunSse2);
static void TanhLibrary (benchmark::State& s) { timeLibrary (s, -4.0f, 4.0f, [] (float v) { return std::tanh (v); }); }
static void TanhRun (benchmark::State& s) { timeRun (s, -4.0f, 4.0f, vmath::tanhRun); }
/** The runs at the lengths the blocks give them (a piece of 4 to 128 values, or a block), in each
    form: range(0) the length, range(1) the widest form (0 SSE2, 1 AVX, 2 AVX-512). Items: values. */
template <typename Run>
void timeRunForm (benchmark::State& state, float low, float high, Run&& run)
{
    const auto x = arguments (low, high);
    std::array<float, blockSize> y {};
    const int n = (int) state.range (0);
    // Set before the timed loop, so the cost of changing the limit is not measured.
    cpu::limitVectors ((cpu::Width) state.range (1));
    for (auto _ : state)
    {
        // Only whole pieces are run. A remainder shorter than n is left out, and its part of y
        // stays zero.
        for (int i = 0; i + n <= blockSize; i += n)
            run (x.data() + i, y.data() + i, n);
        benchmark::DoNotOptimize (y.data());
        benchmark::ClobberMemory();
    }
    // Lifts the cap to the widest form, so that later benchmarks do not inherit this one's width.
    cpu::limitVectors (cpu::Width::avx512);
    // Counts just the values the loop handled: with n = 7, a block of 512 would give 73 pieces and
    // 511 items, not 512.
    state.SetItemsProcessed (state.iterations() * (blockSize / n) * n);
}
static void formArgs (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "n", "width" });
    // Seven lengths by three widths make 21 runs per benchmark. The length 7 is not a multiple of
    // four, so it shows what leftover values cost.
    for (int n : { 4, 7, 16, 32, 64, 128, 512 })
        for (int w : { 0, 1, 2 })
            b->Args ({ n, w });
}
static void Log10RunForm (benchmark::State& s) { timeRunForm (s, 1.0e-6f, 1.0f, vmath::log10Run); }
static void Exp10RunForm (benchmark::State& s) { timeRunForm (s, -2.0f, 2.0f, vmath::exp10Run); }
static void TanhRunForm (benchmark::State& s) { timeRunForm (s, -4.0f, 4.0f, vmath::tanhRun); }
static void PowRunForm (benchmark::State& s)
{
    timeRunForm (s, 0.05f, 1.0f, [] (const float* in, float* out, int n) { vmath::powRun (in, -0.75f, out, n); });
}
/** The gain law's power in one pass, and the same in three (the products, exp10Run, the floor). */
static void Exp10ScaledRunForm (benchmark::State& s)
{
    // Computes 10^(0.05 * in), with zero for inputs at or below -100: -20 gives 0.1, 20 gives 10
    // and -110 gives 0. About one in seven inputs from this range falls under the floor.
    timeRunForm (s, -120.0f, 20.0f, [] (const float* in, float* out, int n) { vmath::exp10ScaledRun (in, 0.05f, -100.0f, out, n); });
}
static void Exp10ScaledThreePassesForm (benchmark::State& s)
{
    timeRunForm (s, -120.0f, 20.0f,
                 [] (const float* in, float* out, int n)
                 {
                     for (int i = 0; i < n; ++i)
                         out[i] = in[i] * 0.05f;
                     // Works in place on the products. The last pass compares in rather than out,
                     // so the caller's input and output must be separate arrays.
                     vmath::exp10Run (out, out, n);
                     for (int i = 0; i < n; ++i)
                         out[i] = in[i] > -100.0f ? out[i] : 0.0f;
                 });
}
BENCHMARK (Exp10ScaledRunForm)->Apply (formArgs);
BENCHMARK (Exp10ScaledThreePassesForm)->Apply (formArgs);
BENCHMARK (Log10RunForm)->Apply (formArgs);
BENCHMARK (Exp10RunForm)->Apply (formArgs);
BENCHMARK (TanhRunForm)->Apply (formArgs);
BENCHMARK (PowRunForm)->Apply (formArgs);

BENCHMARK (Log10Library);
BENCHMARK (Log10Run);
BENCHMARK (ExpLibrary);
BENCHMARK (ExpRun);
BENCHMARK (ExpFastRun);
BENCHMARK (ExpFastScalar);
BENCHMARK (Exp10Library);
BENCHMARK (Exp10Run);
BENCHMARK (PowLibrary);
BENCHMARK (PowRun);
BENCHMARK (TanhLibrary);
BENCHMARK (TanhRun);
} // namespace ambrelo::bench
