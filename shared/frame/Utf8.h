#pragma once

#include <cstddef>

namespace ambrelo
{
/** Length of the well-formed UTF-8 sequence at the start of s (shortest form, no surrogates, at
    most U+10FFFF) that fits in available bytes, or 0. The framework's UTF-8 routines read and
    write past their buffers on some malformed text, so bytes from outside (a saved state,
    another library's track name) are checked with this first. */
int wellFormedUtf8Length (const unsigned char* s, std::size_t available) noexcept;

/** True when the first length bytes, or those before the first 0 among them, are well-formed UTF-8. */
bool isWellFormedUtf8 (const char* s, std::size_t length) noexcept;
} // namespace ambrelo
