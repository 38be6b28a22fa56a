#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace ambrelo::bench
{
/** Parameter settings by id, in the parameter's own units or texts ("role" = "Room"). */
using Settings = std::vector<std::pair<std::string, std::string>>;

/** Times a plug-in as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks, on a
    second of the signal (as `ambrelo-host run --signal` names it) played in a loop block by
    block. The "realtime_factor" counter is seconds of audio processed per second of one core. A
    setting the bundle cannot take ends the run with an error: a setting left at its default
    would time another chain. */
void runBundle (benchmark::State& state, const std::string& bundle, const std::string& signal, const Settings& settings);

/** Registers runBundle as the benchmark `name` (milliseconds, at least two seconds). */
void registerBundleRun (const std::string& name, const std::string& bundle, const std::string& signal, const Settings& settings);
} // namespace ambrelo::bench
