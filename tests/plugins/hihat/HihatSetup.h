#pragma once

#include <utility>

namespace ambrelo::test
{
/** Every switch of the Hihat + Cymbal off: the chain is its alignment, the resonance tamer at
    amount 0 (still one frame of delay) and the limiter's look-ahead. */
inline constexpr std::pair<const char*, float> hihatModulesOff[] = {
    { "eqOn", 0 }, { "gritOn", 0 }, { "duckOn", 0 }, { "transOn", 0 }, { "glueOn", 0 }, { "satOn", 0 },
    { "syncOn", 0 }, { "limOn", 0 }, { "shineOn", 0 }, { "tameOn", 0 }, { "ameOn", 0 }, { "nevadaOn", 0 },
};

inline constexpr std::pair<const char*, float> hihatModulesOn[] = {
    { "eqOn", 1 }, { "gritOn", 1 }, { "duckOn", 1 }, { "transOn", 1 }, { "glueOn", 1 }, { "satOn", 1 },
    { "syncOn", 1 }, { "limOn", 1 }, { "shineOn", 1 }, { "tameOn", 1 }, { "ameOn", 1 }, { "nevadaOn", 1 },
    { "drive", 60 }, { "mix", 70 }, { "nevada", 100 },
};
} // namespace ambrelo::test
