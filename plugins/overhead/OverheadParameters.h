#pragma once

#include "frame/Parameters.h"

#include <utility>
#include <vector>

inline constexpr const char* overheadRoleChoices[] = { "Overhead", "Room" };

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, a switch's default, or a choice's names and default index.
#define AMBRELO_OVERHEAD_PARAMETERS(row) \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                 \
    row (west, floatParam, "West Coast", 20.0f, 500.0f, 0.1f, 0.5f, 35.0f, "Hz")             \
    row (east, floatParam, "East Coast", 6000.0f, 20000.0f, 1.0f, 0.6f, 17000.0f, "Hz")      \
    row (steep, floatParam, "Steep", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                    \
    row (rockies, floatParam, "Rockies", 0.0f, 6.0f, 0.01f, 1.0f, 1.7f, "dB")                \
    row (rockiesComp, floatParam, "Rockies Comp", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")      \
    row (kansas, floatParam, "Kansas", 0.0f, 12.0f, 0.01f, 1.0f, 6.0f, "dB")                 \
    row (kansasLift, floatParam, "Kansas Lift", 0.0f, 6.0f, 0.01f, 1.0f, 2.8f, "dB")         \
    row (kansasFreq, floatParam, "Kansas Freq", 300.0f, 1200.0f, 1.0f, 0.6f, 600.0f, "Hz")   \
    row (compAtk, floatParam, "Comp Attack", 0.5f, 30.0f, 0.01f, 0.5f, 3.0f, "ms")           \
    row (compRel, floatParam, "Comp Release", 20.0f, 500.0f, 0.1f, 0.6f, 120.0f, "ms")       \
    row (compRatio, floatParam, "Comp Ratio", 1.5f, 10.0f, 0.01f, 1.0f, 4.0f, ":1")          \
    row (mississippi, floatParam, "Mississippi", 0.0f, 14.0f, 0.01f, 1.0f, 8.3f, "dB")       \
    row (valley, floatParam, "Valley", 0.0f, 6.0f, 0.01f, 1.0f, 2.9f, "dB")                  \
    row (bend, floatParam, "Bend", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "st")                    \
    row (blueRidge, floatParam, "Blue Ridge", 0.0f, 8.0f, 0.01f, 1.0f, 4.2f, "dB")           \
    row (air, floatParam, "Air", 0.0f, 10.0f, 0.01f, 1.0f, 2.5f, "dB")                       \
    row (harsh, floatParam, "Harsh", 0.0f, 12.0f, 0.01f, 1.0f, 6.0f, "dB")                   \
    row (wash, floatParam, "Wash", 0.0f, 8.0f, 0.01f, 1.0f, 2.0f, "dB")                      \
    row (drive, floatParam, "Drive", 0.0f, 100.0f, 0.1f, 1.0f, 15.0f, "%")                   \
    row (glue, floatParam, "Glue", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")                     \
    row (glueAtk, floatParam, "Glue Attack", 0.1f, 30.0f, 0.01f, 0.4f, 10.0f, "ms")          \
    row (glueRel, floatParam, "Glue Release", 50.0f, 1000.0f, 1.0f, 0.5f, 150.0f, "ms")      \
    row (duckSnare, floatParam, "Duck Snare", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")          \
    row (duckKick, floatParam, "Duck Kick", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")            \
    row (duckRel, floatParam, "Duck Release", 30.0f, 800.0f, 1.0f, 0.5f, 150.0f, "ms")       \
    row (dynamite, floatParam, "Dynamite", 0.0f, 100.0f, 0.1f, 1.0f, 12.0f, "%")             \
    row (violence, floatParam, "Violence", -100.0f, 100.0f, 0.1f, 1.0f, 8.0f, "%")           \
    row (slam, floatParam, "Slam", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%")                     \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 5.0f, "dB")               \
    row (nasa, floatParam, "Nasa", 0.0f, 200.0f, 0.1f, 1.0f, 100.0f, "%")                    \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 2.0f, "")                      \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB")             \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                      \
    row (eqOn, boolParam, "EQ", true)                                                        \
    row (dynOn, boolParam, "Kansas", true)                                                   \
    row (gritOn, boolParam, "Grit", false)                                                   \
    row (glueOn, boolParam, "Glue", true)                                                    \
    row (duckOn, boolParam, "Duck", true)                                                    \
    row (transOn, boolParam, "Hit", true)                                                    \
    row (monoLowOn, boolParam, "Mono Low", true)                                             \
    row (centerOn, boolParam, "Center", true)                                                \
    row (satOn, boolParam, "Satellite", true)                                                \
    row (syncOn, boolParam, "Sync", true)                                                    \
    row (limOn, boolParam, "Limiter", true)                                                  \
    row (bypass, boolParam, "Bypass", false)                                                 \
    row (rockiesOn, boolParam, "Rockies", true)                                              \
    row (misOn, boolParam, "Mississippi", true)                                              \
    row (ridgeOn, boolParam, "Blue Ridge", true)                                             \
    row (harshOn, boolParam, "Harsh", true)                                                  \
    row (ameOn, boolParam, "America", true)                                                  \
    row (role, choiceParam, "Mode", overheadRoleChoices, 0)

/** The Overhead's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (OverheadParams, AMBRELO_OVERHEAD_PARAMETERS);

namespace overhead
{
/** The Room role's starting values of twenty parameters (plain values, in the order they are
    written); choosing the Overhead role returns the same twenty to their defaults. */
const std::vector<std::pair<const char*, float>>& roomPresets();

/** What choosing a role does (message thread): each parameter of the preset table goes to its
    Room value (role 1) or its default (any other role), one host gesture each. "role" itself and
    every other parameter stay as they are. */
void applyRolePresets (juce::AudioProcessorValueTreeState& parameters, int role);
} // namespace overhead
