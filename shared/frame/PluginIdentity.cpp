/*
 * Forms a plug-in's 16-byte class ID in two byte orders, prints it as hex and finds table entries
 * by key. The kind's two words fill bytes 0 to 7, the only part where the orders differ.
 * writeCodes fills bytes 8 to 15 alike for both.
 */
#include "frame/PluginIdentity.h"

namespace ambrelo::identity
{
std::array<std::uint32_t, 2> classWords (ClassKind kind) noexcept
{
    switch (kind)
    {
        case ClassKind::araFactory:    return { 0xABCDEF01u, 0xA1B2C3D4u };
        case ClassKind::controller:    return { 0xABCDEF01u, 0x1234ABCDu };
        case ClassKind::compatibility: return { 0xABCDEF01u, 0xC0DEF00Du };
        case ClassKind::component:     return { 0xABCDEF01u, 0x9182FAEBu };
        case ClassKind::processor:     return { 0x0101ABABu, 0xABCDEF01u };
    }
    return { 0u, 0u };
}

namespace
{
    // Index 0 is the least significant byte: 0x1234ABCD gives 0xCD for 0 and 0x12 for 3.
    std::uint8_t byteOf (std::uint32_t word, int index) noexcept { return (std::uint8_t) (word >> (8 * index)); }

    void writeCodes (ClassId& id, std::string_view manufacturer, std::string_view pluginCode) noexcept
    {
        for (size_t i = 0; i < 4; ++i)
        {
            // A short code is padded with zero bytes and a longer one is cut after four
            // characters.
            id[8 + i] = i < manufacturer.size() ? (std::uint8_t) manufacturer[i] : 0;
            id[12 + i] = i < pluginCode.size() ? (std::uint8_t) pluginCode[i] : 0;
        }
    }
} // namespace

ClassId classId (ClassKind kind, std::string_view manufacturer, std::string_view pluginCode) noexcept
{
    const auto [w1, w2] = classWords (kind);
    ClassId id {};
    id[0] = byteOf (w1, 0); id[1] = byteOf (w1, 1); id[2] = byteOf (w1, 2); id[3] = byteOf (w1, 3);
    // The high half goes first, each half low byte first: 0x1234ABCD is stored as 34 12 CD AB.
    id[4] = byteOf (w2, 2); id[5] = byteOf (w2, 3);
    id[6] = byteOf (w2, 0); id[7] = byteOf (w2, 1);
    writeCodes (id, manufacturer, pluginCode);
    return id;
}

ClassId classIdNonCom (ClassKind kind, std::string_view manufacturer, std::string_view pluginCode) noexcept
{
    const auto [w1, w2] = classWords (kind);
    ClassId id {};
    for (int i = 0; i < 4; ++i)
    {
        // Counting down from 3 stores the same word as 12 34 AB CD.
        id[(size_t) i] = byteOf (w1, 3 - i);
        id[(size_t) (4 + i)] = byteOf (w2, 3 - i);
    }
    writeCodes (id, manufacturer, pluginCode);
    return id;
}

std::string toHex (const ClassId& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (auto v : id)
    {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

const PluginEntry* find (std::string_view key) noexcept
{
    // The result points into the table itself, so the caller must not free it.
    for (const auto& p : plugins)
        if (key == p.key)
            return &p;
    return nullptr;
}
} // namespace ambrelo::identity
