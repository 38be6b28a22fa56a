#pragma once

#include "support/ParameterLayout.h"

// The Drum Bus's parameters as users' projects store them, written out from its own table so no
// test takes its expectation from the code under test.
namespace ambrelo::test::drumbus
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
inline constexpr ParamCase busParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, -3.89f, "dB" },
    { "floor", "Floor", F, 20, 60, 0.5f, 1, 20, "Hz" },
    { "sub", "Sub", F, 0, 100, 0.1f, 1, 0, "%" },
    { "swell", "Swell", F, 0, 20, 0.01f, 1, 0, "dB" },
    { "violence", "Violence", F, 0, 100, 0.1f, 1, 0, "%" },
    { "attack", "Attack", F, 0.5f, 30, 0.1f, 0.5f, 0.5f, "ms" },
    { "release", "Release", F, 30, 800, 1, 0.5f, 30, "ms" },
    { "mode", "Mode", C, 0, 2, 1, 1, 2, "" },
    { "dist", "Dist", F, 0, 100, 0.1f, 1, 0, "%" },
    { "tame", "Tame", F, 0, 12, 0.01f, 1, 0, "dB" },
    { "america", "America", F, 0, 12, 0.01f, 1, 3.67f, "dB" },
    { "loud", "Loud", F, 0, 100, 0.1f, 1, 0, "%" },
    { "bdThru", "BD Thru", C, 0, 2, 1, 1, 0, "" },
    { "output", "Level", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "floorOn", "Floor", B, 0, 1, 1, 1, 1, "" },
    { "monoLowOn", "Mono Low", B, 0, 1, 1, 1, 1, "" },
    { "compOn", "Squash", B, 0, 1, 1, 1, 0, "" },
    { "distOn", "Dist", B, 0, 1, 1, 1, 1, "" },
    { "tameOn", "Tame", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "loudOn", "Loud", B, 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, "" },
};

} // namespace ambrelo::test::drumbus
