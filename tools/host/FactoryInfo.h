#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ambrelo::host
{
/** One class of a VST3 factory, as the 8-bit and UTF-16 class records report it. */
struct ClassInfo
{
    std::array<std::uint8_t, 16> cid {};
    int cardinality = 0;
    std::string category;
    std::string name;
    std::uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::string nameW;          // from the UTF-16 record
    std::string subCategoriesW;
    std::string vendorW;
    std::string versionW;
    std::string sdkVersionW;
};

struct FactoryInfo
{
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t flags = 0;
    std::vector<ClassInfo> classes;
};

/** Opens a bundle's library directly and reads its factory, as a host scanning it would.
    Returns false with a one-line reason in error. */
bool readFactoryInfo (const std::string& bundlePath, FactoryInfo& info, std::string& error);

/** The bundle's shared library for this machine (Contents/x86_64-linux/<name>.so). */
std::string bundleLibraryPath (const std::string& bundlePath);
} // namespace ambrelo::host
