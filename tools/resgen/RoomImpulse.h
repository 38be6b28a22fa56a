#pragma once

#include <array>
#include <vector>

namespace ambrelo::resgen
{
/** Impulse response of a small live drum room, as heard by a spaced pair of room microphones:
    stereo, 48 kHz, about a second long, peak at -1 dBFS. */
std::array<std::vector<float>, 2> renderRoomImpulse();
} // namespace ambrelo::resgen
