#pragma once

#include "frame/Parameters.h"

inline constexpr const char* busModeChoices[] = { "Soft", "Hard", "Brit" };
inline constexpr const char* busBdThruChoices[] = { "Off", "Half", "Full" };

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, a switch's default, or a choice's names and default index.
#define AMBRELO_BUS_PARAMETERS(row) \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, -3.89f, "dB")      \
    row (floor, floatParam, "Floor", 20.0f, 60.0f, 0.5f, 1.0f, 20.0f, "Hz")        \
    row (sub, floatParam, "Sub", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")              \
    row (swell, floatParam, "Swell", 0.0f, 20.0f, 0.01f, 1.0f, 0.0f, "dB")         \
    row (violence, floatParam, "Violence", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")    \
    row (attack, floatParam, "Attack", 0.5f, 30.0f, 0.1f, 0.5f, 0.5f, "ms")        \
    row (release, floatParam, "Release", 30.0f, 800.0f, 1.0f, 0.5f, 30.0f, "ms")   \
    row (mode, choiceParam, "Mode", busModeChoices, 2)                             \
    row (dist, floatParam, "Dist", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")            \
    row (tame, floatParam, "Tame", 0.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")           \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 3.67f, "dB")    \
    row (loud, floatParam, "Loud", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")            \
    row (bdThru, choiceParam, "BD Thru", busBdThruChoices, 0)                      \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")      \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB")   \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")            \
    row (floorOn, boolParam, "Floor", true)                                        \
    row (monoLowOn, boolParam, "Mono Low", true)                                   \
    row (compOn, boolParam, "Squash", false)                                       \
    row (distOn, boolParam, "Dist", true)                                          \
    row (tameOn, boolParam, "Tame", true)                                          \
    row (limOn, boolParam, "Limiter", true)                                        \
    row (bypass, boolParam, "Bypass", false)                                       \
    row (loudOn, boolParam, "Loud", true)                                          \
    row (ameOn, boolParam, "America", true)

/** The Drum Bus's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (BusParams, AMBRELO_BUS_PARAMETERS);
