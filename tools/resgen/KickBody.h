#pragma once

#include <vector>

namespace ambrelo::resgen
{
/** Pitch the body settles at: the body layer plays the sample unchanged at this tuning. */
constexpr double kickBodyFundamentalHz = 90.4;

/** The kick body one-shot: mono, 48 kHz, peak at -1 dBFS. */
std::vector<float> renderKickBody();
} // namespace ambrelo::resgen
