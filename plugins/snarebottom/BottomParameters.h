#pragma once

#include "frame/Parameters.h"

/** The names of the "Listen" monitor's three settings. */
inline constexpr const char* bottomListenChoices[] = { "Off", "Sat", "Bleed" };

// The Snare Bottom's parameters in the host's order: 28 floats, the "Listen" choice, 13 switches.
// The IDs are also the automation names and the state keys, so order, IDs, ranges and defaults are
// part of every saved project. Each row: (id, kind, name, the kind's values).
#define AMBRELO_BOTTOM_PARAMETERS(row)                                                      \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                \
    row (cut, floatParam, "Cut", 60.0f, 600.0f, 1.0f, 0.5f, 140.0f, "Hz")                   \
    row (eq500, floatParam, "500", -12.0f, 9.0f, 0.01f, 1.0f, -2.0f, "dB")                  \
    row (eq1k, floatParam, "1K", -6.0f, 12.0f, 0.01f, 1.0f, 2.0f, "dB")                     \
    row (eq2k, floatParam, "2K", -6.0f, 12.0f, 0.01f, 1.0f, 2.0f, "dB")                     \
    row (eq4k, floatParam, "4K", -6.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                     \
    row (air, floatParam, "Air", 0.0f, 18.0f, 0.01f, 1.0f, 3.0f, "dB")                      \
    row (sizzle, floatParam, "Sizzle", 0.0f, 100.0f, 0.1f, 1.0f, 15.0f, "%")                \
    row (overhead, floatParam, "Overhead", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%")            \
    row (tube, floatParam, "Tube", 0.0f, 100.0f, 0.1f, 1.0f, 20.0f, "%")                    \
    row (gateThr, floatParam, "Gate", 0.0f, 40.0f, 0.1f, 1.0f, 14.0f, "dB alle huipun")     \
    row (gateTail, floatParam, "Tail", 20.0f, 600.0f, 1.0f, 0.6f, 140.0f, "ms")             \
    row (gateRange, floatParam, "Range", 0.0f, 40.0f, 0.1f, 1.0f, 18.0f, "dB")              \
    row (gateRatio, floatParam, "Ratio", 1.5f, 10.0f, 0.01f, 1.0f, 4.0f, ":1")              \
    row (gateHold, floatParam, "Hold", 5.0f, 200.0f, 1.0f, 1.0f, 40.0f, "ms")               \
    row (honkFreq, floatParam, "Place", 500.0f, 1500.0f, 1.0f, 0.6f, 850.0f, "Hz")          \
    row (honkCut, floatParam, "Honk", 0.0f, 18.0f, 0.01f, 1.0f, 3.0f, "dB")                 \
    row (honkWidth, floatParam, "Width", 0.7f, 6.0f, 0.01f, 1.0f, 2.4f, "Q")                \
    row (glue, floatParam, "Glue", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                    \
    row (glueAtk, floatParam, "Attack", 1.0f, 60.0f, 0.01f, 0.5f, 1.0f, "ms")               \
    row (glueRel, floatParam, "Release", 20.0f, 500.0f, 0.1f, 0.6f, 300.0f, "ms")           \
    row (snap, floatParam, "Snap", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%")                    \
    row (rattle, floatParam, "Rattle", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")              \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")               \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB")            \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                     \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "")                     \
    row (satAmount, floatParam, "Satellite", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")         \
    row (satListen, choiceParam, "Listen", bottomListenChoices, 0)                          \
    row (polarity, boolParam, "Polarity", true)                                             \
    row (eqOn, boolParam, "EQ", true)                                                       \
    row (tubeOn, boolParam, "Tube", true)                                                   \
    row (gateOn, boolParam, "Gate", true)                                                   \
    row (dynOn, boolParam, "Comp", true)                                                    \
    row (transOn, boolParam, "Snap", true)                                                  \
    row (satOn, boolParam, "Satellite", false)                                              \
    row (syncOn, boolParam, "Sync", true)                                                   \
    row (limOn, boolParam, "Limiter", true)                                                 \
    row (bypass, boolParam, "Bypass", false)                                                \
    row (ohOn, boolParam, "Overhead", true)                                                 \
    row (airOn, boolParam, "Air", true)                                                     \
    row (honkOn, boolParam, "Honk", true)

/** The Snare Bottom's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (BottomParams, AMBRELO_BOTTOM_PARAMETERS);
