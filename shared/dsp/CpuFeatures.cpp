#include "dsp/CpuFeatures.h"

#include <atomic>

namespace ambrelo::cpu
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
// __builtin_cpu_supports also checks that the system saves the wide registers. Before this
// runs (another library's static initialiser) the answers read false: the SSE2 forms.
bool detect (bool two) noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") && (! two || __builtin_cpu_supports ("avx2"));
}
const bool avx = detect (false);
const bool avx2 = detect (true);
#else
const bool avx = false;
const bool avx2 = false;
#endif
std::atomic<bool> allowed { true };
} // namespace

bool hasAvx() noexcept { return avx && allowed.load (std::memory_order_relaxed); }
bool hasAvx2() noexcept { return avx2 && allowed.load (std::memory_order_relaxed); }
void allowWideVectors (bool allow) noexcept { allowed.store (allow, std::memory_order_relaxed); }
} // namespace ambrelo::cpu
