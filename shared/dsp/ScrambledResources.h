#pragma once

#include <cstddef>

// The embedded assets as stored in the library (scrambled; see unscrambleResource). The build
// generates their definitions from tools/resgen.
namespace ambrelo::scrambled
{
extern const unsigned char bodySample[];
extern const std::size_t bodySampleSize;
extern const unsigned char roomImpulse[];
extern const std::size_t roomImpulseSize;
extern const unsigned char snareRoomImpulse[];
extern const std::size_t snareRoomImpulseSize;
extern const unsigned char tomRoomImpulse[];
extern const std::size_t tomRoomImpulseSize;
} // namespace ambrelo::scrambled
