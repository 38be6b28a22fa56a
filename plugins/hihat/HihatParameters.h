#pragma once

#include "frame/Parameters.h"

// The host's parameter order; the IDs are the automation names and state keys: both are part of
// every saved project. Columns: ID, kind, name, then a float's start, end, step, skew, default and
// unit, or a switch's default. The Cut's skew puts 300 Hz at the middle of the knob.
#define AMBRELO_HIHAT_PARAMETERS(row) \
    row (input, floatParam, "Input", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")                \
    row (cut, floatParam, "Cut", 20.0f, 800.0f, 1.0f, 0.6766f, 300.0f, "Hz")                \
    row (scoop, floatParam, "Arizona", 0.0f, 18.0f, 0.01f, 1.0f, 5.0f, "dB")                \
    row (scoopWide, floatParam, "Arizona Width", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")     \
    row (rise, floatParam, "Rise", 0.0f, 12.0f, 0.01f, 1.0f, 1.5f, "dB")                    \
    row (air, floatParam, "Air", 0.0f, 10.0f, 0.01f, 1.0f, 2.0f, "dB")                      \
    row (drive, floatParam, "Drive", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                   \
    row (harsh, floatParam, "Harsh", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")                  \
    row (sizzle, floatParam, "Sizzle", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                \
    row (wash, floatParam, "Wash", 0.0f, 8.0f, 0.01f, 1.0f, 1.5f, "dB")                     \
    row (duckSnare, floatParam, "Duck Snare", 0.0f, 12.0f, 0.01f, 1.0f, 4.0f, "dB")         \
    row (duckRel, floatParam, "Duck Release", 30.0f, 800.0f, 1.0f, 0.5f, 120.0f, "ms")      \
    row (stick, floatParam, "Stick", 0.0f, 100.0f, 0.1f, 1.0f, 15.0f, "%")                  \
    row (open, floatParam, "Open", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%")                  \
    row (glue, floatParam, "Glue", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")                    \
    row (america, floatParam, "America", 0.0f, 12.0f, 0.01f, 1.0f, 3.0f, "dB")              \
    row (nevada, floatParam, "Nevada", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%")                \
    row (satSlot, floatParam, "Link", 1.0f, 8.0f, 1.0f, 1.0f, 1.0f, "")                     \
    row (output, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB")               \
    row (ceiling, floatParam, "Ceiling", -12.0f, 0.0f, 0.01f, 1.0f, -0.3f, "dB")            \
    row (mix, floatParam, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%")                     \
    row (eqOn, boolParam, "EQ", true)                                                       \
    row (gritOn, boolParam, "Grit", false)                                                  \
    row (duckOn, boolParam, "Duck", true)                                                   \
    row (transOn, boolParam, "Stick", true)                                                 \
    row (glueOn, boolParam, "Glue", true)                                                   \
    row (satOn, boolParam, "Satellite", true)                                               \
    row (syncOn, boolParam, "Sync", true)                                                   \
    row (limOn, boolParam, "Limiter", true)                                                 \
    row (bypass, boolParam, "Bypass", false)                                                \
    row (shineOn, boolParam, "Shine", true)                                                 \
    row (tameOn, boolParam, "Tame", true)                                                   \
    row (ameOn, boolParam, "America", true)                                                 \
    row (nevadaOn, boolParam, "Nevada On", true)

/** The Hihat + Cymbal's parameters: the table the layout is built from and the handles its chain reads. */
AMBRELO_PARAMETER_TABLE (HihatParams, AMBRELO_HIHAT_PARAMETERS);
