/*
 * Loads a VST3 bundle's shared library with dlopen and copies what its factory reports into plain
 * strings and numbers. The module must be entered before its factory is asked for, and the factory
 * and its extended interfaces must be released before the module is exited and unloaded. Text is
 * copied out of the fixed-size records, so the result stays valid after the library is gone.
 */
#include "FactoryInfo.h"

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <pluginterfaces/base/ipluginbase.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <dlfcn.h>
#include <iterator>
#include <filesystem>

namespace ambrelo::host
{
namespace
{
    // max counts UTF-16 units. Each unit outside ASCII becomes one '?', so a character stored as a
    // surrogate pair gives two.
    std::string fromUtf16 (const Steinberg::char16* s, size_t max)
    {
        std::string out;
        for (size_t i = 0; i < max && s[i] != 0; ++i)
            out.push_back (s[i] < 128 ? (char) s[i] : '?');
        return out;
    }

    // Stops at max because a text that fills its field may have no terminating zero.
    std::string fromChars (const char* s, size_t max)
    {
        size_t n = 0;
        while (n < max && s[n] != 0)
            ++n;
        return std::string (s, n);
    }
} // namespace

std::string bundleLibraryPath (const std::string& bundlePath)
{
    namespace fs = std::filesystem;
    const fs::path bundle (bundlePath);
    auto stem = bundle.filename().string();
    // A path with a trailing slash has an empty filename, so the name is taken one level up:
    // /p/Foo.vst3/ gives Foo.vst3 and in the end /p/Foo.vst3/Contents/x86_64-linux/Foo.so.
    if (stem.empty())
        stem = bundle.parent_path().filename().string();
    if (auto dot = stem.rfind (".vst3"); dot != std::string::npos)
        stem.erase (dot);
    return (bundle / "Contents" / "x86_64-linux" / (stem + ".so")).string();
}

bool readFactoryInfo (const std::string& bundlePath, FactoryInfo& info, std::string& error)
{
    using namespace Steinberg;

    const auto library = bundleLibraryPath (bundlePath);
    if (! std::filesystem::exists (library))
    {
        error = "no plug-in library in bundle: " + library;
        return false;
    }

    // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, instead of at
    // a later call; RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char* why = dlerror();
        error = std::string ("cannot load ") + library + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || exitFn == nullptr || getFactory == nullptr)
    {
        error = "not a VST3 module (missing ModuleEntry, ModuleExit or GetPluginFactory): " + library;
        dlclose (handle);
        return false;
    }
    // ModuleExit is called only after a successful ModuleEntry, so this path just unloads.
    if (! entry (handle))
    {
        error = "ModuleEntry failed: " + library;
        dlclose (handle);
        return false;
    }

    bool ok = false;
    if (IPluginFactory* factory = getFactory())
    {
        PFactoryInfo fi {};
        factory->getFactoryInfo (&fi);
        // Nothing in info is written before a factory is found, so a false return leaves the
        // caller's info as it was.
        info.vendor = fromChars (fi.vendor, PFactoryInfo::kNameSize);
        info.url = fromChars (fi.url, PFactoryInfo::kURLSize);
        info.email = fromChars (fi.email, PFactoryInfo::kEmailSize);
        info.flags = fi.flags;

        // The newer interfaces are optional. A pointer left null skips its records below, and
        // those fields keep their defaults; a successful query adds a reference, which is released
        // after the loop.
        IPluginFactory2* f2 = nullptr;
        factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&f2));
        IPluginFactory3* f3 = nullptr;
        factory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&f3));

        info.classes.clear();
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            ClassInfo ci;
            PClassInfo c {};
            factory->getClassInfo (i, &c);
            std::copy (std::begin (c.cid), std::end (c.cid), ci.cid.begin());
            ci.cardinality = c.cardinality;
            ci.category = fromChars (c.category, PClassInfo::kCategorySize);
            ci.name = fromChars (c.name, PClassInfo::kNameSize);

            if (f2 != nullptr)
            {
                PClassInfo2 c2 {};
                f2->getClassInfo2 (i, &c2);
                ci.classFlags = c2.classFlags;
                ci.subCategories = fromChars (c2.subCategories, PClassInfo2::kSubCategoriesSize);
                ci.vendor = fromChars (c2.vendor, PClassInfo2::kVendorSize);
                ci.version = fromChars (c2.version, PClassInfo2::kVersionSize);
                ci.sdkVersion = fromChars (c2.sdkVersion, PClassInfo2::kVersionSize);
            }
            if (f3 != nullptr)
            {
                PClassInfoW cw {};
                f3->getClassInfoUnicode (i, &cw);
                ci.nameW = fromUtf16 (cw.name, std::size (cw.name));
                // The subcategories are 8-bit text even in the UTF-16 record.
                ci.subCategoriesW = fromChars (cw.subCategories, std::size (cw.subCategories));
                ci.vendorW = fromUtf16 (cw.vendor, std::size (cw.vendor));
                ci.versionW = fromUtf16 (cw.version, std::size (cw.version));
                ci.sdkVersionW = fromUtf16 (cw.sdkVersion, std::size (cw.sdkVersion));
            }
            info.classes.push_back (ci);
        }
        if (f3 != nullptr)
            f3->release();
        if (f2 != nullptr)
            f2->release();
        factory->release();
        ok = true;
    }
    else
    {
        error = "GetPluginFactory returned no factory: " + library;
    }

    exitFn();
    dlclose (handle);
    return ok;
}
} // namespace ambrelo::host
