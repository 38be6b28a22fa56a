/*
 * Registers a benchmark that runs the layer whose name() is "blast".
 */
#include "KickLayerBench.h"

namespace ambrelo::bench
{
static void BlastDetectorOnKickTrack (benchmark::State& state)
{
    runKickLayer (state, "blast");
}
BENCHMARK (BlastDetectorOnKickTrack);
} // namespace ambrelo::bench
