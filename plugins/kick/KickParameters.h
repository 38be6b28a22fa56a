/*
 * Defines the Kick's whole parameter set as one macro table, with a row for each parameter, from
 * which KickParams is generated. An ID in a row serves twice: as the member the processor reads,
 * such as params.tune, and as the string the editor's cards, light-up table and easy page use,
 * such as "tune". Renaming one therefore means changing those strings too, which the compiler does
 * not check. Ranges and defaults also matter elsewhere: the easy page's macros run through a
 * parameter's default at mid-travel, so a new default shifts the feel of its macro, and their end
 * values are meant to stay inside the range given here.
 */
#pragma once

#include "frame/Parameters.h"

// The position in this list is the value: 0 is Off, 1 is Sat and 2 is Bleed, and the satListen row
// picks its default by index, 0. Reordering the names would make a stored position select a
// different one. Adding a name is not neutral either, because hosts automate parameters on a scale
// of 0 to 1: Sat lies at 0.5 among three names but would lie at about 0.33 among four. The array
// has to be declared before the table is expanded at the end of the file, since that row refers to
// it by name.
inline constexpr const char* kickListenChoices[] = { "Off", "Sat", "Bleed" };

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, a switch's default, or a choice's names and default index.
#define AMBRELO_KICK_PARAMETERS(row)                                                            \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                   \
    row (bleed, floatParam, "Bleed", 0.0f, 100.0f, 0.1f, 1.0f, 50.2f, "%")                     \
    row (gateThr, floatParam, "Gate", 0.0f, 40.0f, 0.1f, 1.0f, 12.1f, "dB alle huipun")        \
    row (gateTail, floatParam, "Tail", 20.0f, 600.0f, 1.0f, 0.6f, 325.0f, "ms")                \
    row (gateRange, floatParam, "Range", 0.0f, 40.0f, 0.1f, 1.0f, 15.0f, "dB")                 \
    row (gateHold, floatParam, "Hold", 5.0f, 300.0f, 1.0f, 1.0f, 5.0f, "ms")                   \
    row (sub, floatParam, "Sub", -12.0f, 9.0f, 0.01f, 1.0f, 0.0f, "dB")                        \
    row (tune, floatParam, "Tune", 50.0f, 130.0f, 0.1f, 1.0f, 50.0f, "Hz")                     \
    row (thump, floatParam, "Thump", 0.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                     \
    row (scoop, floatParam, "Texas", 0.0f, 18.0f, 0.01f, 1.0f, 12.67f, "dB")                   \
    row (scoopWide, floatParam, "Texas Width", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")          \
    row (scoopPlace, floatParam, "Texas Place", -12.0f, 12.0f, 0.1f, 1.0f, -5.3f, "st")        \
    row (click, floatParam, "Click", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%")                     \
    row (clickFreq, floatParam, "Tone", 800.0f, 4000.0f, 1.0f, 0.6f, 991.0f, "Hz")             \
    row (clickTight, floatParam, "Tight", 4.0f, 60.0f, 0.1f, 0.6f, 30.0f, "ms")                \
    row (clickDrive, floatParam, "Drive", 20.0f, 52.0f, 0.1f, 1.0f, 33.6f, "dB")               \
    row (clickFrom, floatParam, "From", 100.0f, 400.0f, 1.0f, 1.0f, 196.0f, "Hz")              \
    row (knock, floatParam, "Knock", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                      \
    row (snap, floatParam, "Snap", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%")                       \
    row (squeeze, floatParam, "Squeeze", 0.0f, 12.0f, 0.01f, 1.0f, 3.24f, "dB")                \
    row (slam, floatParam, "Slam", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%")                       \
    row (dynamite, floatParam, "Dynamite", 0.0f, 100.0f, 0.1f, 1.0f, 4.4f, "%")                \
    row (violence, floatParam, "Violence", -100.0f, 100.0f, 0.1f, 1.0f, -4.8f, "%")            \
    row (revVolume, floatParam, "Room", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                   \
    row (revGate, floatParam, "Gate", 0.0f, 400.0f, 1.0f, 1.0f, 0.0f, "ms")                    \
    row (nasa, floatParam, "Nasa", 0.0f, 200.0f, 0.1f, 1.0f, 100.0f, "%")                      \
    row (revSustain, floatParam, "Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 93.2f, "%")              \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 3.28f, "dB")                \
    row (kanava, floatParam, "Channel", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                 \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, -6.15f, "dB")                \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, 0.0f, "dB")                \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                        \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "")                        \
    row (satAmount, floatParam, "Satellite", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")            \
    row (satListen, choiceParam, "Listen", kickListenChoices, 0)                               \
    row (eqOn, boolParam, "EQ", true)                                                          \
    row (gateOn, boolParam, "Gate", false)                                                     \
    row (dynOn, boolParam, "Comp", true)                                                       \
    row (transOn, boolParam, "Transient", true)                                                \
    row (revOn, boolParam, "Room", false)                                                      \
    row (satOn, boolParam, "Satellite", true)                                                  \
    row (syncOn, boolParam, "Sync", true)                                                      \
    row (limOn, boolParam, "Limiter", true)                                                    \
    row (bypass, boolParam, "Bypass", false)                                                   \
    row (texOn, boolParam, "Texas", true)                                                      \
    row (clickOn, boolParam, "Click", true)                                                    \
    row (ameOn, boolParam, "America", true)                                                    \
    row (blast, boolParam, "Blast", true)                                                      \
    row (snareDuck, floatParam, "Snare Duck", 0.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")

/** The Kick's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (KickParams, AMBRELO_KICK_PARAMETERS);
