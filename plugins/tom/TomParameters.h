/*
 * Declares the Tom's parameters as one macro table, which AMBRELO_PARAMETER_TABLE turns into
 * TomParams. TomProcessor builds its layout from TomParams::layout() and reads the live values
 * through the params handles, so a row's ID is also the member name used in the code, such as
 * params.tune. The editor's card, influence and Super Easy tables repeat the IDs as strings, and a
 * renamed row has to be followed there by hand. Ranges matter outside the table too:
 * updateParameters divides pan by 100 and bends gateRange above 30, and the Super Easy links give
 * their end values in these units.
 */
#pragma once

#include "blocks/TomTypeTable.h"
#include "frame/Parameters.h"

// The satListen row below names this array and picks its default by index, so 0 means "Off", 1
// "Sat" and 2 "Bleed". Putting a new name anywhere but at the end would shift the indices behind
// it. The array has to be declared before the line that expands the table, since the macro's text
// is only compiled there. Being inline, it can be included in several source files and still be a
// single object.
inline constexpr const char* tomListenChoices[] = { "Off", "Sat", "Bleed" };

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, a switch's default, or a choice's names and default index.
#define AMBRELO_TOM_PARAMETERS(row)                                                                 \
    row (tomType, choiceParam, "Tom", ambrelo::TomTypeTable::names, 1)                              \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                       \
    row (bleed, floatParam, "Bleed", 0.0f, 100.0f, 0.1f, 1.0f, 35.0f, "%")                         \
    row (gateThr, floatParam, "Gate", 0.0f, 40.0f, 0.1f, 1.0f, 15.0f, "dB alle huipun")            \
    row (gateTail, floatParam, "Tail", 20.0f, 900.0f, 1.0f, 0.6f, 600.0f, "ms")                    \
    row (gateRange, floatParam, "Range", 0.0f, 40.0f, 0.1f, 1.0f, 15.0f, "dB")                     \
    row (gateHold, floatParam, "Hold", 5.0f, 300.0f, 1.0f, 1.0f, 250.0f, "ms")                     \
    row (tune, floatParam, "Tune", 55.0f, 280.0f, 0.1f, 0.6f, 110.0f, "Hz")                        \
    row (body, floatParam, "Body", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")                           \
    row (florDepth, floatParam, "Nevada", 0.0f, 18.0f, 0.01f, 1.0f, 5.0f, "dB")                    \
    row (florWidth, floatParam, "Nevada Width", 0.0f, 100.0f, 0.1f, 1.0f, 55.0f, "%")              \
    row (stick, floatParam, "Stick", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                         \
    row (attack, floatParam, "Attack", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%")                       \
    row (clickDrive, floatParam, "Drive", 14.0f, 46.0f, 0.1f, 1.0f, 38.0f, "dB")                   \
    row (excite, floatParam, "Excite", 0.0f, 100.0f, 0.1f, 1.0f, 65.0f, "%")                       \
    row (air, floatParam, "Air", -12.0f, 12.0f, 0.01f, 1.0f, 2.0f, "dB")                           \
    row (squeeze, floatParam, "Squeeze", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                     \
    row (ratio, floatParam, "Ratio", 1.0f, 10.0f, 0.01f, 1.0f, 4.0f, ":1")                         \
    row (dynamite, floatParam, "Dynamite", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%")                   \
    row (violence, floatParam, "Violence", -100.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%")                \
    row (slam, floatParam, "Slam", 0.0f, 100.0f, 0.1f, 1.0f, 20.0f, "%")                           \
    row (revVolume, floatParam, "Room", 0.0f, 100.0f, 0.1f, 1.0f, 60.0f, "%")                      \
    row (revGate, floatParam, "Gate", 0.0f, 400.0f, 1.0f, 1.0f, 0.0f, "ms")                        \
    row (nasa, floatParam, "Nasa", 0.0f, 200.0f, 0.1f, 1.0f, 140.0f, "%")                          \
    row (orgasm, floatParam, "Orgasm", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                        \
    row (revPre, floatParam, "Pre-Delay", 0.0f, 150.0f, 0.1f, 1.0f, 22.0f, "ms")                   \
    row (revSustain, floatParam, "Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 45.0f, "%")                  \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                     \
    row (kanava, floatParam, "Channel", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%")                      \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, -5.0f, "dB")                     \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB")                   \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                            \
    row (pan, floatParam, "Pan", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                           \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "")                            \
    row (satAmount, floatParam, "Satellite", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                \
    row (satListen, choiceParam, "Listen", tomListenChoices, 0)                                    \
    row (eqOn, boolParam, "EQ", true)                                                              \
    row (gateOn, boolParam, "Gate", true)                                                          \
    row (dynOn, boolParam, "Comp", true)                                                           \
    row (transOn, boolParam, "Transient", true)                                                    \
    row (revOn, boolParam, "Room", true)                                                           \
    row (satOn, boolParam, "Satellite", false)                                                     \
    row (syncOn, boolParam, "Sync", true)                                                          \
    row (limOn, boolParam, "Limiter", true)                                                        \
    row (bypass, boolParam, "Bypass", false)                                                       \
    row (nevadaOn, boolParam, "Nevada", true)                                                      \
    row (stickOn, boolParam, "Stick", true)                                                        \
    row (ameOn, boolParam, "America", true)

/** The Tom's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (TomParams, AMBRELO_TOM_PARAMETERS);
