#include "bus/SharedBlock.h"

#include <atomic>

#if defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstdio>
 #include <cstring>
 #include <ctime>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/mman.h>
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>
#endif

namespace ambrelo::platform
{
namespace
{
std::int32_t countUser (void* view, std::size_t counterOffset, std::int32_t delta)
{
    auto* counter = reinterpret_cast<std::int32_t*> (static_cast<char*> (view) + counterOffset);
    return std::atomic_ref<std::int32_t> (*counter).fetch_add (delta, std::memory_order_acq_rel) + delta;
}

// A forked child inherits its parent's mapping; it must not count the parent's users out.
std::uint32_t attachedInProcess = 0;
} // namespace

std::string sharedBlockName (std::size_t size, std::uint32_t pid)
{
#if defined(_WIN32)
    const char* prefix = "Local\\Ambrelo-vayla-";
#else
    const char* prefix = "/Ambrelo-vayla-";
#endif
    return prefix + std::to_string (size) + "-" + std::to_string (pid);
}

#if defined(_WIN32)

SharedBlock openSharedBlock (const std::string& name, std::size_t size, std::size_t counterOffset)
{
    const std::wstring wideName (name.begin(), name.end()); // the name is plain ASCII
    const auto sizeBits = (unsigned long long) size;
    HANDLE handle = CreateFileMappingW (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        (DWORD) (sizeBits >> 32), (DWORD) (sizeBits & 0xFFFFFFFFull),
                                        wideName.c_str());
    if (handle == nullptr)
        return {};

    void* view = MapViewOfFile (handle, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr)
    {
        CloseHandle (handle);
        return {};
    }

    countUser (view, counterOffset, 1);
    attachedInProcess = currentProcessId();
    return { view, size, reinterpret_cast<std::intptr_t> (handle), name };
}

void closeSharedBlock (SharedBlock& block, std::size_t counterOffset)
{
    if (block.view != nullptr)
    {
        if (attachedInProcess == currentProcessId())
            countUser (block.view, counterOffset, -1);
        UnmapViewOfFile (block.view);
    }
    if (block.handle != -1 && block.handle != 0)
        CloseHandle (reinterpret_cast<HANDLE> (block.handle));
    block = {};
}

std::uint32_t currentProcessId()
{
    return (std::uint32_t) GetCurrentProcessId();
}

static std::int64_t systemMilliseconds()
{
    static const double msPerTick = []
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency (&f);
        return 1000.0 / (double) f.QuadPart;
    }();
    LARGE_INTEGER ticks;
    QueryPerformanceCounter (&ticks);
    return (std::int64_t) ((double) ticks.QuadPart * msPerTick);
}

#else

namespace
{
enum class Outcome
{
    attached,
    retry,
    failed
};

/** True when some library of this process has the object mapped; when that cannot be told, too. */
bool mappedInThisProcess (const struct stat& object)
{
    std::FILE* maps = std::fopen ("/proc/self/maps", "r");
    if (maps == nullptr)
        return true;
    bool found = false;
    char line[4096];
    while (! found && std::fgets (line, sizeof (line), maps) != nullptr)
    {
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        found = std::sscanf (line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3
                && inode == (unsigned long long) object.st_ino && makedev (major, minor) == object.st_dev;
    }
    std::fclose (maps);
    return found;
}

Outcome tryAttach (const std::string& name, std::size_t size, std::size_t counterOffset, SharedBlock& out)
{
    bool created = true;
    int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd >= 0)
    {
        fchmod (fd, S_IRUSR | S_IWUSR); // the umask may have taken our own rights away
    }
    else if (errno == EEXIST)
    {
        created = false;
        fd = shm_open (name.c_str(), O_RDWR, 0);
        if (fd < 0)
            return errno == ENOENT ? Outcome::retry : Outcome::failed; // removed meanwhile
    }
    else
    {
        return Outcome::failed;
    }

    // The flock serialises attach and detach among the libraries of this process: each has its
    // own open file description, so they exclude one another.
    if (flock (fd, LOCK_EX) != 0)
    {
        if (created)
            shm_unlink (name.c_str());
        close (fd);
        return Outcome::failed;
    }

    auto fail = [&] (Outcome outcome)
    {
        if (created)
            shm_unlink (name.c_str());
        flock (fd, LOCK_UN);
        close (fd);
        return outcome;
    };

    struct stat st {};
    if (fstat (fd, &st) != 0)
        return fail (Outcome::failed);
    if (st.st_nlink == 0)
        return fail (Outcome::retry); // the last user removed the name while we waited

    // Audio of this session is for this user only: someone else's object, or one that others
    // may open, is never used. Nor is one larger than the layout (it is not ours).
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_size < 0
        || (unsigned long long) st.st_size > (unsigned long long) size)
        return fail (Outcome::failed);

    // The name carries our process id, so an object that no library of ours has mapped was left
    // by a dead process that had our id: its users, owners and audio are not ours. It starts
    // zero-filled, as a new one (stale counts would keep it for ever, or remove it under us).
    const bool leftBehind = ! created && ! mappedInThisProcess (st);

    // Another library may have created the object a moment ago and not sized it yet; whoever
    // comes first extends it, so no library maps a block shorter than the layout. Whoever creates
    // or extends it reserves the pages, which turns a full shared-memory file system into a
    // fallback instead of a fault later; a full-size object another library made is used as it is.
    const bool extend = (unsigned long long) st.st_size < (unsigned long long) size;
    if (extend && ftruncate (fd, (off_t) size) != 0)
        return fail (Outcome::failed);
    // A left-behind object is cleared like a new one, so its pages are reserved first as well.
    if ((created || extend || leftBehind) && posix_fallocate (fd, 0, (off_t) size) != 0)
        return fail (Outcome::failed);

    void* view = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return fail (Outcome::failed);
    if (leftBehind)
        std::memset (view, 0, size);

    countUser (view, counterOffset, 1);
    flock (fd, LOCK_UN);
    out = { view, size, fd, name };
    return Outcome::attached;
}
} // namespace

SharedBlock openSharedBlock (const std::string& name, std::size_t size, std::size_t counterOffset)
{
    if (size == 0 || counterOffset + sizeof (std::int32_t) > size)
        return {};

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        SharedBlock block;
        const auto outcome = tryAttach (name, size, counterOffset, block);
        if (outcome == Outcome::attached)
        {
            attachedInProcess = currentProcessId();
            return block;
        }
        if (outcome == Outcome::failed)
            break;
    }
    return {};
}

void closeSharedBlock (SharedBlock& block, std::size_t counterOffset)
{
    const int fd = (int) block.handle;
    if (block.view != nullptr)
    {
        const bool ownProcess = attachedInProcess == currentProcessId();
        const bool locked = fd >= 0 && flock (fd, LOCK_EX) == 0;
        if (ownProcess && countUser (block.view, counterOffset, -1) <= 0 && ! block.name.empty())
            shm_unlink (block.name.c_str());
        munmap (block.view, block.size);
        if (locked)
            flock (fd, LOCK_UN);
    }
    if (fd >= 0)
        close (fd);
    block = {};
}

std::uint32_t currentProcessId()
{
    return (std::uint32_t) getpid();
}

static std::int64_t systemMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    // Microseconds first, as the framework's own counter does, so both truncate alike.
    const std::int64_t micros = (std::int64_t) t.tv_sec * 1000000 + t.tv_nsec / 1000;
    return (std::int64_t) ((double) micros * 0.001);
}

#endif

namespace
{
std::atomic<ClockFunction> clockOverride { nullptr };
} // namespace

std::int64_t millisecondCounter()
{
    const auto clock = clockOverride.load (std::memory_order_relaxed);
    return clock != nullptr ? clock() : systemMilliseconds();
}

void setClockForTesting (ClockFunction clock) noexcept
{
    clockOverride.store (clock, std::memory_order_relaxed);
}
} // namespace ambrelo::platform
