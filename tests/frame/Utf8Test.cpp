/*
 * Checks the UTF-8 validator with a table of good and malformed byte strings, then with explicit
 * lengths that cut or extend the text, and last the helper that measures a single sequence.
 */
#include "frame/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ambrelo;

TEST (Utf8, WellFormedTextOnly)
{
    struct Case
    {
        const char* what;
        const char* bytes;
        bool wellFormed;
    };
    // The split literal "\xc3" "a" is needed: a hex escape takes in every hex digit after it, so
    // "\xc3a" would be one escape.
    const Case cases[] = {
        { "ASCII", "Kick In", true },
        { "two, three and four bytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\xa5\x81", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "stray continuation byte", "a\x80", false },
        { "sequence cut short by the end", "a\xe2\x82", false },
        { "sequence cut short by a character", "\xc3" "a", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "0xFF", "\xff", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (isWellFormedUtf8 (c.bytes, std::strlen (c.bytes)), c.wellFormed);
    }

    // Only the given length counts, and text ends at a 0 within it.
    EXPECT_TRUE (isWellFormedUtf8 ("ab\xc3\xa4", 2));
    EXPECT_FALSE (isWellFormedUtf8 ("ab\xc3\xa4", 3)) << "a character cut by the length";
    EXPECT_TRUE (isWellFormedUtf8 ("ab\0\xff", 4));
    const unsigned char lead[] = { 0xe2, 0x82, 0xac };
    // The result is the sequence's length in bytes, and 0 when the bytes end too early or there
    // are none.
    EXPECT_EQ (wellFormedUtf8Length (lead, 3), 3);
    EXPECT_EQ (wellFormedUtf8Length (lead, 2), 0);
    EXPECT_EQ (wellFormedUtf8Length (lead, 0), 0);
}
