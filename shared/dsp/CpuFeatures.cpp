#include "dsp/CpuFeatures.h"

#include <atomic>

namespace ambrelo::cpu
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
// __builtin_cpu_supports also checks that the system saves the wide registers. Before this
// runs (another library's static initialiser) the answers read false: the SSE2 forms.
bool supports (Width w, bool two) noexcept
{
    __builtin_cpu_init();
    if (w == Width::avx512)
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
               && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl");
    return __builtin_cpu_supports ("avx") && (! two || __builtin_cpu_supports ("avx2"));
}
const bool avx = supports (Width::avx, false);
const bool avx2 = supports (Width::avx, true);
const bool avx512 = supports (Width::avx512, false);
#else
const bool avx = false;
const bool avx2 = false;
const bool avx512 = false;
#endif
std::atomic<Width> allowed { Width::avx512 };

bool allows (Width w) noexcept { return allowed.load (std::memory_order_relaxed) >= w; }
} // namespace

bool hasAvx() noexcept { return avx && allows (Width::avx); }
bool hasAvx2() noexcept { return avx2 && allows (Width::avx); }
bool hasAvx512() noexcept { return avx512 && allows (Width::avx512); }
void limitVectors (Width widest) noexcept { allowed.store (widest, std::memory_order_relaxed); }
void allowWideVectors (bool allow) noexcept { limitVectors (allow ? Width::avx512 : Width::sse2); }
} // namespace ambrelo::cpu
