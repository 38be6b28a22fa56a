#pragma once

#include "support/ParameterSetup.h"

namespace ambrelo::test
{
/** Every switch off and every always-running stage at rest: the chain is a plain delay. */
inline constexpr std::pair<const char*, float> allModulesOff[] = {
    { "eqOn", 0 }, { "gateOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 },
    { "syncOn", 0 }, { "limOn", 0 }, { "texOn", 0 }, { "clickOn", 0 }, { "ameOn", 0 }, { "blast", 0 },
    { "bleed", 0 }, { "slam", 0 }, { "thump", 0 }, { "snareDuck", 0 }, { "input", 0 },
};

/** Every module on, and every stage audible. */
inline constexpr std::pair<const char*, float> allModulesOn[] = {
    { "eqOn", 1 }, { "gateOn", 1 }, { "dynOn", 1 }, { "transOn", 1 }, { "revOn", 1 }, { "satOn", 1 },
    { "syncOn", 1 }, { "limOn", 1 }, { "texOn", 1 }, { "clickOn", 1 }, { "ameOn", 1 }, { "blast", 1 },
    { "revVolume", 50 }, { "revGate", 120 }, { "thump", 6 }, { "sub", 3 }, { "knock", 40 }, { "snareDuck", 6 },
    { "mix", 80 }, { "satListen", 0 },
};

} // namespace ambrelo::test
