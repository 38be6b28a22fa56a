#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ambrelo::resgen
{
/** A shoebox room: image-model early reflections, then a three-band noise tail. */
struct RoomSpec
{
    double lengthSeconds;
    std::array<double, 3> size;        // metres
    std::array<double, 3> reflectance; // per wall pair
    std::array<double, 3> source;
    std::array<std::array<double, 3>, 2> microphones;
    double directGain;                 // of the kit itself against the room's build-up
    std::array<double, 3> rt60;        // below 250 Hz, middle, above 4 kHz
    std::uint64_t tailSeed;            // one noise per room (and side)
};

/** The Kick's small live drum room. */
const RoomSpec& kickRoom();
/** The Snare's larger, brighter live room. */
const RoomSpec& snareRoom();
/** The Tom's medium, darker room. */
const RoomSpec& tomRoom();

/** Impulse response of the room as heard by its spaced pair of room microphones: stereo, 48 kHz,
    peak at -1 dBFS. */
std::array<std::vector<float>, 2> renderRoomImpulse (const RoomSpec& room);
} // namespace ambrelo::resgen
