/*
 * Benchmarks the "click" layer; the string must equal its name().
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void ClickLayerOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "click");
}
BENCHMARK (ClickLayerOnKickTrack);
} // namespace ambrelo::bench
