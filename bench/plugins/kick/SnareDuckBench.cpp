/*
 * Benchmarks the layer named "snare duck", space included, through runKickLayer.
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void SnareDuckOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "snare duck");
}
BENCHMARK (SnareDuckOnKickTrack);
} // namespace ambrelo::bench
