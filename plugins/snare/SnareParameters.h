/*
 * Declares the Snare's parameters once, so the layout and the handles in SnareParams come from the
 * same rows. The processor picks twelve handles for its EQ cascade, and updateParameters reads
 * values in the units given here, switches as above 0.5 or not. Defaults also set the middle of
 * Super Easy knobs: florDepth runs from 0 through 4.71 to 14. updateParameters has limits of its
 * own, such as 150 ms for revPre and 100 % for revSustain, so a wider range here has no effect
 * beyond them. lowFreq must stay above 0, because -1 marks a body frequency not yet designed.
 */
#pragma once

#include "frame/Parameters.h"

// The satListen row passes this array with default index 0, "Off". A choice is held as a position,
// so inserting or reordering names changes what a saved index means; a new name belongs at the
// end. In the float rows below, a skew under 1 gives the low values more of the travel: florFreq
// with 0.5 stands at 200 + 600 * 0.25 = 350 Hz at half travel, not at 500 Hz. Some rows share a
// display name, such as "Verb" for revVolume and revOn, so only the ID tells them apart.
inline constexpr const char* snareListenChoices[] = { "Off", "Sat", "Bleed" };

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, a switch's default, or a choice's names and default index.
#define AMBRELO_SNARE_PARAMETERS(row) \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, -1.14f, "dB")             \
    row (bleed, floatParam, "Bleed", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 5.58f, "dB")            \
    row (lowFreq, floatParam, "Body Freq", 180.0f, 270.0f, 0.1f, 1.0f, 194.1f, "Hz")       \
    row (lowGain, floatParam, "Body", 0.0f, 15.0f, 0.01f, 1.0f, 6.06f, "dB")               \
    row (florFreq, floatParam, "Florida", 200.0f, 800.0f, 0.1f, 0.5f, 251.2f, "Hz")        \
    row (florDepth, floatParam, "Box Cut", 0.0f, 24.0f, 0.01f, 1.0f, 4.71f, "dB")          \
    row (florSteep, floatParam, "Wall", 2.0f, 20.0f, 0.01f, 1.0f, 10.35f, "Q")             \
    row (florTail, floatParam, "Panhandle", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%")          \
    row (hiFreq, floatParam, "Crack Freq", 1000.0f, 6500.0f, 1.0f, 0.6f, 4600.0f, "Hz")    \
    row (hiWidth, floatParam, "Crack Width", 0.2f, 2.0f, 0.001f, 1.0f, 0.601f, "Q")        \
    row (hiGain, floatParam, "Crack", 0.0f, 12.0f, 0.01f, 1.0f, 7.54f, "dB")               \
    row (excite, floatParam, "Excite", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                \
    row (shelfFreq, floatParam, "Air Freq", 4000.0f, 16000.0f, 1.0f, 0.5f, 8227.0f, "Hz")  \
    row (shelfGain, floatParam, "Air", -12.0f, 12.0f, 0.01f, 1.0f, 11.04f, "dB")           \
    row (loDepth, floatParam, "Body Comp", 0.0f, 12.0f, 0.01f, 1.0f, 1.54f, "dB")          \
    row (loRatio, floatParam, "Body Ratio", 1.0f, 10.0f, 0.01f, 1.0f, 3.28f, ":1")         \
    row (loAtk, floatParam, "Body Atk", 0.5f, 50.0f, 0.01f, 0.5f, 5.49f, "ms")             \
    row (loRel, floatParam, "Body Rel", 10.0f, 500.0f, 0.1f, 0.6f, 11.4f, "ms")            \
    row (hiDepth, floatParam, "Crack Comp", 0.0f, 12.0f, 0.01f, 1.0f, 4.95f, "dB")         \
    row (hiRatio, floatParam, "Crack Ratio", 1.0f, 10.0f, 0.01f, 1.0f, 7.15f, ":1")        \
    row (hiAtk, floatParam, "Crack Atk", 0.5f, 50.0f, 0.01f, 0.5f, 3.0f, "ms")             \
    row (hiRel, floatParam, "Crack Rel", 10.0f, 500.0f, 0.1f, 0.6f, 10.0f, "ms")           \
    row (dynamite, floatParam, "Dynamite", 0.0f, 100.0f, 0.1f, 1.0f, 26.8f, "%")           \
    row (violence, floatParam, "Violence", -100.0f, 100.0f, 0.1f, 1.0f, 15.2f, "%")        \
    row (slam, floatParam, "Slam", 0.0f, 100.0f, 0.1f, 1.0f, 14.4f, "%")                   \
    row (revVolume, floatParam, "Verb", 0.0f, 100.0f, 0.1f, 1.0f, 30.8f, "%")              \
    row (revPre, floatParam, "Pre-Delay", 0.0f, 150.0f, 0.1f, 1.0f, 33.6f, "ms")           \
    row (revSustain, floatParam, "Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 30.2f, "%")          \
    row (nasa, floatParam, "Nasa", 0.0f, 200.0f, 0.1f, 1.0f, 130.0f, "%")                  \
    row (orgasm, floatParam, "Orgasm", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%")               \
    row (revGate, floatParam, "Gate", 0.0f, 400.0f, 1.0f, 1.0f, 104.0f, "ms")              \
    row (output, floatParam, "Output", -24.0f, 12.0f, 0.01f, 1.0f, -1.11f, "dB")           \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -1.64f, "dB")          \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                    \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "")                    \
    row (satAmount, floatParam, "Satellite", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")        \
    row (satListen, choiceParam, "Listen", snareListenChoices, 0)                          \
    row (eqOn, boolParam, "EQ", true)                                                      \
    row (dynOn, boolParam, "Comp", true)                                                   \
    row (transOn, boolParam, "Transient", true)                                            \
    row (revOn, boolParam, "Verb", true)                                                   \
    row (satOn, boolParam, "Satellite", true)                                              \
    row (syncOn, boolParam, "Sync", true)                                                  \
    row (limOn, boolParam, "Limiter", true)                                                \
    row (bypass, boolParam, "Bypass", false)                                               \
    row (florOn, boolParam, "Florida", true)                                               \
    row (crackOn, boolParam, "Crack", true)                                                \
    row (ameOn, boolParam, "America", true)                                                \
    row (hiDynOn, boolParam, "Crack Comp", true)

/** The Snare's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (SnareParams, AMBRELO_SNARE_PARAMETERS);
