/*
 * Hands "knock" to runKickLayer, which picks the matching layer and times it.
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void KnockLayerOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "knock");
}
BENCHMARK (KnockLayerOnKickTrack);
} // namespace ambrelo::bench
