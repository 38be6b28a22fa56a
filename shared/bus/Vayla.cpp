#include "bus/Vayla.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ambrelo
{
void VaylaMapping::open (const std::string& name)
{
    mapping = platform::openSharedBlock (name, Vayla::byteSize, offsetof (VaylaHeader, attachCount));
    view = static_cast<Vayla*> (mapping.view);
    isPrivate = false;
}

void VaylaMapping::openOrPrivate (const std::string& name)
{
    open (name);
    if (view == nullptr)
    {
        // Alone, but working: our own instances still talk to each other.
        view = static_cast<Vayla*> (std::calloc (1, Vayla::byteSize));
        isPrivate = view != nullptr;
    }
}

void VaylaMapping::detach()
{
    if (isPrivate)
        std::free (view);
    else
        platform::closeSharedBlock (mapping, offsetof (VaylaHeader, attachCount));
    mapping = {};
    view = nullptr;
    isPrivate = false;
}

namespace
{
VaylaMapping& libraryMapping()
{
    // Trivially destructible: the detach runs from atexit, which for a library means its unload.
    static VaylaMapping mapping = []
    {
        VaylaMapping m;
        const auto name = platform::sharedBlockName (Vayla::byteSize, platform::currentProcessId());
        m.openOrPrivate (name);
        // Nothing a user sees fails, but whoever wonders why the plug-ins do not cooperate
        // finds the reason here: one line per library, at its first use of the bus.
        if (m.isPrivate)
            std::fprintf (stderr, "Ambrelo: the shared bus %s could not be used; the plug-ins of this library work alone\n",
                          name.c_str());
        return m;
    }();
    static const bool detachRegistered = [] { return std::atexit ([] { libraryMapping().detach(); }) == 0; }();
    (void) detachRegistered;
    return mapping;
}
} // namespace

Vayla* vayla()
{
    return libraryMapping().view;
}

bool vaylaIsPrivate()
{
    return libraryMapping().isPrivate;
}

Vayla*& satelliteVayla()
{
    static Vayla* bus = vayla();
    return bus;
}

std::int32_t newOwnerId (Vayla& bus) noexcept
{
    std::atomic_ref<std::int32_t> next (bus.header.nextOwnerId);
    auto id = (std::int32_t) ((std::uint32_t) next.fetch_add (1, std::memory_order_acq_rel) + 1u);
    // 0 means "free"; a counter that wrapped round must not hand it out.
    while (id == 0)
        id = (std::int32_t) ((std::uint32_t) next.fetch_add (1, std::memory_order_acq_rel) + 1u);
    return id;
}

std::int64_t advanceSharedClock (Vayla& bus, std::int64_t n) noexcept
{
    return std::atomic_ref<std::int64_t> (bus.header.sharedClock).fetch_add (n, std::memory_order_relaxed);
}

std::int32_t newOwnerId()
{
    auto* bus = vayla();
    return bus != nullptr ? newOwnerId (*bus) : 0;
}

std::int64_t advanceSharedClock (std::int64_t n)
{
    auto* bus = vayla();
    return bus != nullptr ? advanceSharedClock (*bus, n) : 0;
}
} // namespace ambrelo
