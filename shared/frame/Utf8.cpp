/*
 * Checks UTF-8 one sequence at a time: the lead byte sets the length and the lowest code point
 * that length may carry, each further byte adds six bits, and the string check advances by the
 * returned lengths.
 */
#include "frame/Utf8.h"

namespace ambrelo
{
int wellFormedUtf8Length (const unsigned char* s, std::size_t available) noexcept
{
    if (available == 0)
        return 0;
    const unsigned c = s[0];
    if (c < 0x80)
        return 1;
    int n = 0;
    unsigned lowest = 0, code = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, lowest = 0x80, code = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lowest = 0x800, code = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lowest = 0x10000, code = c & 0x07u;
    else
        return 0;
    if ((std::size_t) n > available)
        return 0;
    for (int i = 1; i < n; ++i)
    {
        if ((s[i] & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (s[i] & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so this overlong form is refused; ED A0 80 gives the
    // surrogate 0xD800.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

bool isWellFormedUtf8 (const char* s, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (s);
    for (std::size_t i = 0; i < length && bytes[i] != 0;)
    {
        const int n = wellFormedUtf8Length (bytes + i, length - i);
        if (n == 0)
            return false;
        i += (std::size_t) n;
    }
    return true;
}
} // namespace ambrelo
