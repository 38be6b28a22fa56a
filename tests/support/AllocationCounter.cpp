// The one replacement of the allocation functions in the test binary: the C heap (JUCE's buffers
// use malloc and realloc, not operator new) and the global operators on top of it. Counting is
// per thread and only while an AllocationCounter is alive on it, so other threads and the rest of
// the tests run as usual. The executable's definitions also stand in for the plug-in libraries
// a test loads, as any interposed allocator does.
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define AMBRELO_SANITIZED_HEAP 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define AMBRELO_SANITIZED_HEAP 1
#endif
#if AMBRELO_SANITIZED_HEAP
 #include <sanitizer/allocator_interface.h>
#endif

namespace
{
thread_local int activeScopes = 0;
thread_local long allocationCount = 0;
thread_local long deallocationCount = 0;

void countAllocation() noexcept
{
    if (activeScopes > 0)
        ++allocationCount;
}

void countRelease (void* p) noexcept
{
    if (p != nullptr && activeScopes > 0)
        ++deallocationCount;
}

#if ! AMBRELO_SANITIZED_HEAP
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (size == 0)
        size = 1;
    if (alignment > alignof (std::max_align_t))
        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc (size);
}

void release (void* p) noexcept { std::free (p); }

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

#if AMBRELO_SANITIZED_HEAP
// A sanitizer owns the heap: it reports every allocation and free to these hooks instead.
namespace
{
void mallocHook (const volatile void*, std::size_t) { countAllocation(); }
void freeHook (const volatile void* p) { countRelease (const_cast<void*> (p)); }
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace
#else
// glibc's own allocator, under the names it exports for allocators that wrap it.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}
void* calloc (std::size_t n, std::size_t size)
{
    countAllocation();
    return __libc_calloc (n, size);
}
void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}
void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}
void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}
void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}
int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    countAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
}
#endif

namespace ambrelo::test
{
AllocationCounter::AllocationCounter() noexcept
    : startAllocations (allocationCount), startDeallocations (deallocationCount)
{
    ++activeScopes;
}

AllocationCounter::~AllocationCounter() { --activeScopes; }

long AllocationCounter::allocations() const noexcept { return allocationCount - startAllocations; }
long AllocationCounter::deallocations() const noexcept { return deallocationCount - startDeallocations; }
} // namespace ambrelo::test

#if ! AMBRELO_SANITIZED_HEAP
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
#endif
