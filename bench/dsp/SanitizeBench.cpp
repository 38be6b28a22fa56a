#include "BenchSupport.h"

#include "dsp/CpuFeatures.h"
#include "dsp/Sanitize.h"

#include <array>

namespace ambrelo::bench
{
namespace
{
    /** A block of ordinary samples with a few that sanitize must clear. */
    std::array<float, blockSize> samples()
    {
        std::array<float, blockSize> x {};
        std::uint32_t s = 4242u;
        for (auto& v : x)
        {
            s = s * 1664525u + 1013904223u;
            v = (s >> 28) == 0 ? 1.0e-40f : (float) (s >> 8) / 8388608.0f - 1.0f;
        }
        return x;
    }

    /** range(0) the length of each call, range(1) the widest form (0 SSE2, 1 AVX, 2 AVX-512); items:
        samples. */
    template <typename Run>
    void timeForm (benchmark::State& state, Run&& run)
    {
        const auto source = samples();
        auto x = source;
        const int n = (int) state.range (0);
        cpu::limitVectors ((cpu::Width) state.range (1));
        for (auto _ : state)
        {
            float peak = 0.0f;
            for (int i = 0; i + n <= blockSize; i += n)
                peak += run (source.data() + i, x.data() + i, n);
            benchmark::DoNotOptimize (peak);
            benchmark::ClobberMemory();
        }
        cpu::limitVectors (cpu::Width::avx512);
        state.SetItemsProcessed (state.iterations() * (blockSize / n) * n);
    }

    void formArgs (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "n", "width" });
        for (int n : { 7, 32, 128, 512 })
            for (int w : { 0, 2 })
                b->Args ({ n, w });
    }
} // namespace

static void SanitizeRunForm (benchmark::State& s)
{
    timeForm (s, [] (const float* in, float* out, int n) { return sanitizeRun (in, out, n); });
}
// The ramp works in place: each call starts from the source, as a chunk's output gain would.
static void SanitizeGainRampForm (benchmark::State& s)
{
    timeForm (s, [] (const float* in, float* out, int n)
              {
                  std::copy (in, in + n, out);
                  return sanitizeGainRamp (out, n, 0.5f, 0.75f);
              });
}
BENCHMARK (SanitizeRunForm)->Apply (formArgs);
BENCHMARK (SanitizeGainRampForm)->Apply (formArgs);
} // namespace ambrelo::bench
