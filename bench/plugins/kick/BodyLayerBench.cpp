/*
 * Times the layer named "body"; runKickLayer looks it up by exact match.
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void BodyLayerOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "body");
}
BENCHMARK (BodyLayerOnKickTrack);
} // namespace ambrelo::bench
