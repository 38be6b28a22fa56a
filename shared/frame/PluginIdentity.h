#pragma once

#include "PluginIdentities.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ambrelo::identity
{
/** The interfaces a class ID can be formed for; the words are fixed by the VST3 wrapper's scheme. */
enum class ClassKind
{
    araFactory,
    controller,
    compatibility,
    component,
    processor,
};

using ClassId = std::array<std::uint8_t, 16>;

/** The two words of a kind; an unknown kind gives zeros. */
std::array<std::uint32_t, 2> classWords (ClassKind kind) noexcept;

/** The 16 bytes as a Windows host sees them: word 1 and both halves of word 2 least significant byte
    first (the fields of a COM GUID), then the manufacturer and plug-in codes in reading order. */
ClassId classId (ClassKind kind, std::string_view manufacturer, std::string_view pluginCode) noexcept;

/** The same ID in the byte order the VST3 SDK uses on Linux and macOS (each word most significant
    byte first). */
ClassId classIdNonCom (ClassKind kind, std::string_view manufacturer, std::string_view pluginCode) noexcept;

/** The ID as 32 upper-case hex digits, the form hosts and moduleinfo.json print. */
std::string toHex (const ClassId& id);

/** The entry of the identity table for a plug-in key ("kick", "tom", ...); nullptr when unknown. */
const PluginEntry* find (std::string_view key) noexcept;
} // namespace ambrelo::identity
