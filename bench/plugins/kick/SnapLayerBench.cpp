/*
 * Times the "snap" layer, selected by exact name inside runKickLayer.
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void SnapLayerOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "snap");
}
BENCHMARK (SnapLayerOnKickTrack);
} // namespace ambrelo::bench
