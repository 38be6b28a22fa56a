/*
 * Pins the names, codes and class ids that identify the plug-ins to hosts, against literal values.
 * The first test looks each key up with find and feeds the code it gets to classId; two others
 * pass codes straight in. An id is sixteen bytes: eight chosen by the ClassKind, then the four
 * letters of the manufacturer code and the four of the plug-in code. The tests share no changing
 * state, so their order is free.
 */
#include "frame/PluginIdentity.h"

#include <gtest/gtest.h>

#include <string>

using namespace ambrelo::identity;

namespace
{
struct IdentityCase
{
    const char* key;
    const char* name;
    const char* code;
    const char* component;   // as a Windows host sees the bytes
    const char* controller;
};

// Hosts store these bytes in their projects: a change loses every saved session's plug-ins.
const IdentityCase identityCases[] = {
    { "kick",        "Ambrelo Kick",           "Akc1", "01EFCDAB8291EBFA416D6272416B6331", "01EFCDAB3412CDAB416D6272416B6331" },
    { "tom",         "Ambrelo Tom",            "Atm1", "01EFCDAB8291EBFA416D627241746D31", "01EFCDAB3412CDAB416D627241746D31" },
    { "snare",       "Ambrelo Snare",          "Asn1", "01EFCDAB8291EBFA416D627241736E31", "01EFCDAB3412CDAB416D627241736E31" },
    { "overhead",    "Ambrelo Overhead/Room",  "Aoh1", "01EFCDAB8291EBFA416D6272416F6831", "01EFCDAB3412CDAB416D6272416F6831" },
    { "snarebottom", "Ambrelo Snare Bottom",   "Asn2", "01EFCDAB8291EBFA416D627241736E32", "01EFCDAB3412CDAB416D627241736E32" },
    { "hihat",       "Ambrelo Hihat + Cymbal", "Ahc1", "01EFCDAB8291EBFA416D627241686331", "01EFCDAB3412CDAB416D627241686331" },
    { "drumbus",     "Ambrelo Drum Bus",       "Adb1", "01EFCDAB8291EBFA416D627241646231", "01EFCDAB3412CDAB416D627241646231" },
};
} // namespace

TEST (PluginIdentity, AllSevenCodesGiveTheirClassIds)
{
    for (const auto& c : identityCases)
    {
        SCOPED_TRACE (c.key);
        const auto* entry = find (c.key);
        // Ends the test on a missing key, because the lines below read through the pointer.
        ASSERT_NE (entry, nullptr);
        EXPECT_STREQ (entry->name, c.name);
        EXPECT_STREQ (entry->pluginCode, c.code);
        // The id ends in the codes as ASCII: 416D6272 is Ambr, 416B6331 is Akc1.
        EXPECT_EQ (toHex (classId (ClassKind::component, manufacturerCode, entry->pluginCode)), c.component);
        EXPECT_EQ (toHex (classId (ClassKind::controller, manufacturerCode, entry->pluginCode)), c.controller);
    }
    EXPECT_EQ (find ("nosuch"), nullptr);
}

TEST (PluginIdentity, WordsOfEveryKind)
{
    struct { ClassKind kind; const char* bytes; } cases[] = {
        { ClassKind::araFactory,    "01EFCDABB2A1D4C3416D6272416B6331" },
        { ClassKind::compatibility, "01EFCDABDEC00DF0416D6272416B6331" },
        { ClassKind::processor,     "ABAB0101CDAB01EF416D6272416B6331" },
        // An unknown kind has zero words but still carries the codes.
        { static_cast<ClassKind> (99), "0000000000000000416D6272416B6331" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toHex (classId (c.kind, "Ambr", "Akc1")), c.bytes);
}

TEST (PluginIdentity, NonComOrderWritesEachWordMostSignificantFirst)
{
    // In COM order the first word is reversed whole and the second within each 16-bit half:
    // ABCDEF01 becomes 01EFCDAB, and 9182FAEB becomes 8291EBFA. The code bytes are the same in
    // both orders.
    EXPECT_EQ (toHex (classIdNonCom (ClassKind::component, "Ambr", "Akc1")), "ABCDEF019182FAEB416D6272416B6331");
    EXPECT_EQ (toHex (classIdNonCom (ClassKind::controller, "Ambr", "Akc1")), "ABCDEF011234ABCD416D6272416B6331");
}

TEST (PluginIdentity, SharedValues)
{
    EXPECT_STREQ (vendor, "Ambrelo");
    EXPECT_STREQ (manufacturerCode, "Ambr");
    EXPECT_STREQ (classVersion, "1.4.9");
}
