/*
 * Checks how a named POSIX shared memory object is created, mapped, counted and removed, and how
 * the bus falls back to private memory when it can't have one. The tests look at the object from
 * outside with plain system calls, so they judge its mode, size and reserved memory apart from the
 * code that made it. The first four bytes hold a count of users: opening raises it, closing lowers
 * it, and the close that reaches zero removes the name. A block opened here must therefore be
 * closed, and what the object holds must be read before the last close.
 */
#include "bus/SharedBlock.h"
#include "bus/Vayla.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ambrelo;

namespace
{
// 1,048,576 bytes, large enough that touching one page leaves most of a sparse object unreserved.
constexpr std::size_t blockSize = 1 << 20;

/** A name of this test process alone, removed again however the test ends. */
struct TestName
{
    std::string name;
    explicit TestName (const char* what) : name ("/Ambrelo-test-" + std::to_string (getpid()) + "-" + what)
    {
        // An earlier process with the same id may have left this name behind, and plant would then
        // fail on O_EXCL.
        shm_unlink (name.c_str());
    }
    ~TestName() { shm_unlink (name.c_str()); }

    bool exists() const
    {
        // Without O_CREAT the probe can't bring the object into being, so asking doesn't change
        // the answer.
        const int fd = shm_open (name.c_str(), O_RDONLY, 0);
        if (fd >= 0)
            close (fd);
        return fd >= 0;
    }
    /** Someone else's object under our name, as a hostile or confused program might leave. */
    void plant (mode_t mode, off_t size) const
    {
        // O_EXCL makes sure the object is new, so its size starts at 0 and no old content slips
        // into a test.
        const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE (fd, 0);
        // shm_open masks the mode with the umask: under 022 a wanted 0620 would become 0600 and
        // the group-writable case would test nothing. fchmod sets the bits exactly.
        fchmod (fd, mode);
        ASSERT_EQ (ftruncate (fd, size), 0);
        close (fd);
    }
};

// Reads the user count in the first four bytes atomically, since other users of the same memory
// may change it meanwhile.
std::int32_t counter (const platform::SharedBlock& b)
{
    return std::atomic_ref<std::int32_t> (*static_cast<std::int32_t*> (b.view)).load();
}
} // namespace

TEST (SharedBlock, NameCarriesSizeAndProcess)
{
    EXPECT_EQ (platform::sharedBlockName (11535376, 4242), "/Ambrelo-vayla-11535376-4242");
}

TEST (SharedBlock, CreatedPrivateZeroFilledAndCountedRemovedByTheLastUser)
{
    TestName n ("life");
    auto first = platform::openSharedBlock (n.name, blockSize, 0);
    ASSERT_NE (first.view, nullptr);

    struct stat st {};
    const int fd = shm_open (n.name.c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    fstat (fd, &st);
    close (fd);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ (st.st_mode & 0777, 0600u) << "readable and writable by its owner only";
    EXPECT_EQ (st.st_uid, geteuid());
    EXPECT_EQ ((std::size_t) st.st_size, blockSize);

    const auto* bytes = static_cast<const unsigned char*> (first.view);
    bool zero = true;
    // Starts at 4 because the bytes before it hold the counter, which is already 1 here.
    for (std::size_t i = 4; i < blockSize; ++i)
        zero = zero && bytes[i] == 0;
    EXPECT_TRUE (zero);
    EXPECT_EQ (counter (first), 1);

    auto second = platform::openSharedBlock (n.name, blockSize, 0);
    ASSERT_NE (second.view, nullptr);
    EXPECT_EQ (counter (second), 2);
    static_cast<char*> (first.view)[blockSize - 1] = 42;
    EXPECT_EQ (static_cast<char*> (second.view)[blockSize - 1], 42) << "one memory behind both views";

    // The count goes from 2 to 1, so the name must stay for the second view. Only the next close,
    // from 1 to 0, removes it.
    platform::closeSharedBlock (first, 0);
    EXPECT_EQ (first.view, nullptr);
    EXPECT_TRUE (n.exists());
    EXPECT_EQ (counter (second), 1);
    platform::closeSharedBlock (second, 0);
    EXPECT_FALSE (n.exists());
}

TEST (SharedBlock, ObjectNotSizedYetIsExtendedByWhoeverOpensIt)
{
    // Another library of the process created it a moment ago and has not sized it yet.
    TestName n ("unsized");
    // Mode and owner are right and only the size is 0, the state between shm_open and ftruncate in
    // a creator.
    n.plant (0600, 0);
    auto b = platform::openSharedBlock (n.name, blockSize, 0);
    ASSERT_NE (b.view, nullptr);
    // Touching a mapped page that lies beyond the end of the object raises SIGBUS, so this write
    // would end the test if the object had not been extended.
    static_cast<char*> (b.view)[blockSize - 1] = 1; // the whole layout is mapped and backed
    EXPECT_EQ (counter (b), 1);
    platform::closeSharedBlock (b, 0);
    EXPECT_FALSE (n.exists());
}

namespace
{
/** Bytes of memory the file system holds for the object. */
std::size_t reservedBytes (const TestName& n)
{
    // st_size would count a sparse object in full. st_blocks counts what is really held, in units
    // of 512 bytes, so a reserved block of 1,048,576 bytes shows at least 2048 units.
    struct stat st {};
    const int fd = shm_open (n.name.c_str(), O_RDONLY, 0);
    EXPECT_GE (fd, 0);
    fstat (fd, &st);
    close (fd);
    return (std::size_t) st.st_blocks * 512;
}
} // namespace

TEST (SharedBlock, OnlyWhoeverCreatesOrExtendsTheObjectReservesItsMemory)
{
    struct Case
    {
        const char* what;
        bool plant;
        off_t plantedSize;
        bool reserved;
    };
    // The half-size case needs 524,288 more bytes, and the whole block must be reserved
    // afterwards. The full-size one is planted sparse by ftruncate and must stay so.
    for (const auto& c : { Case { "created", false, 0, true },
                           Case { "extended", true, (off_t) blockSize / 2, true },
                           Case { "full size, made by another library", true, (off_t) blockSize, false } })
    {
        SCOPED_TRACE (c.what);
        TestName n ("reserve");
        if (c.plant)
            n.plant (0600, c.plantedSize);
        // The library that made a full-size object has it mapped (one that nobody here has
        // mapped was left by a dead process, and starts afresh).
        void* other = MAP_FAILED;
        if (c.plant && c.plantedSize == (off_t) blockSize)
        {
            const int fd = shm_open (n.name.c_str(), O_RDWR, 0);
            ASSERT_GE (fd, 0);
            // A mapping outlives its descriptor, so closing fd right after this keeps the object
            // in use by the pretended other library.
            other = mmap (nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close (fd);
            ASSERT_NE (other, MAP_FAILED);
        }
        auto b = platform::openSharedBlock (n.name, blockSize, 0);
        // Unmapped before the assertions, because a failing ASSERT leaves the test at once and
        // would leak the mapping.
        if (other != MAP_FAILED)
            munmap (other, blockSize);
        ASSERT_NE (b.view, nullptr);
        // The mapping made by hand above never raised the counter, so even the full-size case
        // counts one user.
        EXPECT_EQ (counter (b), 1);
        if (c.reserved)
            EXPECT_GE (reservedBytes (n), blockSize);
        else
            EXPECT_LT (reservedBytes (n), blockSize / 2) << "only the pages touched so far"; // the counter's page
        // Closing comes after the measurement: the last close removes the name that reservedBytes
        // opens.
        platform::closeSharedBlock (b, 0);
    }
}

TEST (SharedBlock, ObjectsNotOursAreNeverUsed)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        off_t size;
    };
    // One flaw per case: others may read, the group may write, or the object is one 4096-byte page
    // longer than asked. The 0620 object has size 0, so being unsized doesn't excuse a wrong mode.
    for (const auto& c : { Case { "open-to-others", 0644, (off_t) blockSize },
                           Case { "group-writable", 0620, 0 },
                           Case { "too-large", 0600, (off_t) blockSize + 4096 } })
    {
        SCOPED_TRACE (c.what);
        TestName n (c.what);
        n.plant (c.mode, c.size);
        auto b = platform::openSharedBlock (n.name, blockSize, 0);
        EXPECT_EQ (b.view, nullptr);
        EXPECT_TRUE (n.exists()) << "and left as it was";
    }
}

TEST (SharedBlock, ObjectOfAnotherUserIsNeverUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give an object to another user";
    TestName n ("foreign");
    // Mode and size are those of a good block, so after the fchown below the owner is all that
    // sets it apart.
    n.plant (0600, (off_t) blockSize);
    const int fd = shm_open (n.name.c_str(), O_RDWR, 0);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (fchown (fd, 65534, 65534), 0);
    close (fd);
    auto b = platform::openSharedBlock (n.name, blockSize, 0);
    EXPECT_EQ (b.view, nullptr);
}

TEST (SharedBlock, UnusableNameFailsQuietly)
{
    auto b = platform::openSharedBlock ("/no/such/dir", blockSize, 0);
    EXPECT_EQ (b.view, nullptr);
    platform::closeSharedBlock (b, 0); // closing nothing is harmless
}

TEST (VaylaMapping, FailureGivesAZeroFilledPrivateBlock)
{
    TestName n ("fallback");
    // Mode 0644 makes the shared open refuse this object, which forces the private fallback.
    n.plant (0644, 0);
    VaylaMapping m;
    m.openOrPrivate (n.name);
    ASSERT_NE (m.view, nullptr);
    EXPECT_TRUE (m.isPrivate);
    EXPECT_EQ (m.view->header.nextOwnerId, 0);
    // The last sample of a ring far into the layout shows that the zero fill is not limited to the
    // header.
    EXPECT_EQ (m.view->streams[5].ring[StreamRecord::ringSize - 1], 0.0f);
    // The counter starts at 0 and the caller gets the raised value, so the first id is 1 and 0 is
    // never handed out.
    EXPECT_EQ (newOwnerId (*m.view), 1);
    EXPECT_EQ (newOwnerId (*m.view), 2);
    m.detach();
    EXPECT_EQ (m.view, nullptr);
}

TEST (Vayla, ProcessBlockIsSharedAndHandsOutIdsAndClock)
{
    Vayla* bus = vayla();
    ASSERT_NE (bus, nullptr);
    EXPECT_FALSE (vaylaIsPrivate());
    EXPECT_EQ (satelliteVayla(), bus);
    // At least 1 and not exactly 1, since other code in this process may be attached to the same
    // block.
    EXPECT_GE (bus->header.attachCount, 1);

    const auto name = platform::sharedBlockName (Vayla::byteSize, platform::currentProcessId());
    const int fd = shm_open (name.c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0) << name;
    close (fd);

    const auto id = newOwnerId();
    EXPECT_GT (id, 0);
    EXPECT_EQ (newOwnerId(), id + 1);

    // Advancing by 0 reads the clock without moving it. Each call returns the value from before
    // its own step: 512 still gives the old time, and the following 64 gives that plus 512.
    const auto before = advanceSharedClock (0);
    EXPECT_EQ (advanceSharedClock (512), before);
    EXPECT_EQ (advanceSharedClock (64), before + 512);
}

TEST (Vayla, OwnerIdsSkipZeroWhenTheCounterWraps)
{
    VaylaMapping m;
    m.openOrPrivate ("/no/such/dir");
    ASSERT_NE (m.view, nullptr);
    // Raising -1 gives 0, which marks a record without an owner, so the id has to move on to 1.
    m.view->header.nextOwnerId = -1;
    EXPECT_EQ (newOwnerId (*m.view), 1);
    m.detach();
}

TEST (SharedBlock, AnotherUserCanNeitherOpenNorRemoveTheBlock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TestName n ("other-user");
    auto b = platform::openSharedBlock (n.name, blockSize, 0);
    ASSERT_NE (b.view, nullptr);

    // The other user, in a child: only system calls there, the parent has threads.
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The group goes first: once setuid has given up root, setgid would be refused. Exit code
        // 77 can't be mistaken for a failure count, which is 3 at most.
        if (setgid (65534) != 0 || setuid (65534) != 0)
            _exit (77);
        int failures = 0;
        for (const int flags : { O_RDWR, O_RDONLY })
        {
            const int fd = shm_open (n.name.c_str(), flags, 0);
            // The reason must be EACCES. A missing object would give ENOENT, which proves nothing
            // about permissions and counts as a failure.
            failures += fd < 0 && errno == EACCES ? 0 : 1;
        }
        failures += shm_unlink (n.name.c_str()) != 0 ? 0 : 1;
        // _exit skips destructors. A normal return would run ~TestName in the child too, and the
        // rest of the test program after it.
        _exit (failures);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "could not become another user";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the other user opened or removed the block";
    EXPECT_TRUE (n.exists());
    // fork gives the child a copy of the mapping without an open, so the count is still the
    // parent's 1.
    EXPECT_EQ (counter (b), 1);
    platform::closeSharedBlock (b, 0);
}
