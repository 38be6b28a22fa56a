// FFTW behind juce::dsp::FFT, without allocating on the audio thread.
//
// JUCE's FFTW engine plans its real transforms in place, and for 256 points and more FFTW picks
// plans that allocate a scratch buffer on every execution (its buffered solvers). JUCE's module is
// compiled with its FFTW calls renamed to the functions below (see cmake/Juce.cmake): they mark the
// calling thread as inside a transform, and FFTW's own allocator (replaced here) serves a request
// made there from a pool of buffers allocated, and touched, when the first plan is made. Planning
// allocates as usual. Each of our libraries links its own copy of all this, FFTW included.
#undef fftwf_plan_dft_1d
#undef fftwf_execute_dft
#undef fftwf_execute_dft_r2c
#undef fftwf_execute_dft_c2r

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
// Dynamic TLS, as every thread-local of a dlopen'ed library should be: the initial-exec model
// marks the library STATIC_TLS, and each load then takes static TLS space that unloading never
// gives back, so a host that loads and unloads the plug-in a dozen times can load it no more. (The
// price: the thread's TLS block of this library is allocated on its first transform, once.)
thread_local bool insideTransform = false;

struct Pool;
std::atomic<Pool*> readyPool { nullptr };

/** Scratch buffers for transforms: the largest FFTW asks for up to 2^15 points (about 130 kB) fits
    a slot, and the slots cover the threads that transform at once (a host's audio threads running
    several instances, and the analysis). Should they all be taken, the heap serves. */
struct Pool
{
    static constexpr std::size_t slotBytes = 256 * 1024;
    static constexpr int numSlots = 16;
    static constexpr std::size_t alignment = 64;

    unsigned char* memory = nullptr;
    std::array<std::atomic<bool>, numSlots> used {};

    Pool()
    {
        void* p = nullptr;
        if (posix_memalign (&p, alignment, slotBytes * numSlots) == 0)
        {
            std::memset (p, 0, slotBytes * numSlots); // touched now, not on the audio thread
            memory = static_cast<unsigned char*> (p);
        }
    }

    /** At library unload, when no plan is left: FFTW's planner memory and the pool go back, so
        a host that unloads the plug-in keeps nothing of it. */
    ~Pool()
    {
        readyPool.store (nullptr, std::memory_order_release);
        fftwf_cleanup();
        std::free (memory);
    }

    void* take (std::size_t n) noexcept
    {
        if (memory == nullptr || n > slotBytes)
            return nullptr;
        for (int i = 0; i < numSlots; ++i)
        {
            bool expected = false;
            if (used[(std::size_t) i].compare_exchange_strong (expected, true, std::memory_order_acquire))
                return memory + (std::size_t) i * slotBytes;
        }
        return nullptr;
    }

    bool give (void* p) noexcept
    {
        auto* b = static_cast<unsigned char*> (p);
        if (memory == nullptr || b < memory || b >= memory + slotBytes * numSlots)
            return false;
        used[(std::size_t) (b - memory) / slotBytes].store (false, std::memory_order_release);
        return true;
    }
};

Pool& pool()
{
    static Pool p;
    return p;
}

struct TransformScope
{
    TransformScope() noexcept { insideTransform = true; }
    ~TransformScope() { insideTransform = false; }
};
} // namespace

extern "C"
{
// FFTW's allocator (its kalloc.c: memalign and free), with the transform-time path added.
void* fftwf_kernel_malloc (std::size_t n)
{
    if (insideTransform)
        if (auto* p = readyPool.load (std::memory_order_acquire); p != nullptr)
            if (void* b = p->take (n))
                return b;
    void* b = nullptr;
    return posix_memalign (&b, Pool::alignment, n == 0 ? 1 : n) == 0 ? b : nullptr;
}

void fftwf_kernel_free (void* p)
{
    if (auto* pl = readyPool.load (std::memory_order_acquire); pl != nullptr && pl->give (p))
        return;
    std::free (p);
}

// The names JUCE's FFTW engine calls (see cmake/Juce.cmake). It makes its complex plan first.
void* ambrelo_fftwf_plan_dft_1d (int n, void* in, void* out, int sign, int flags)
{
    readyPool.store (&pool(), std::memory_order_release);
    return fftwf_plan_dft_1d (n, static_cast<fftwf_complex*> (in), static_cast<fftwf_complex*> (out), sign, (unsigned) flags);
}

void ambrelo_fftwf_execute_dft (void* plan, void* in, void* out)
{
    TransformScope scope;
    fftwf_execute_dft (static_cast<fftwf_plan> (plan), static_cast<fftwf_complex*> (in), static_cast<fftwf_complex*> (out));
}

void ambrelo_fftwf_execute_dft_r2c (void* plan, void* in, void* out)
{
    TransformScope scope;
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plan), static_cast<float*> (in), static_cast<fftwf_complex*> (out));
}

void ambrelo_fftwf_execute_dft_c2r (void* plan, void* in, void* out)
{
    TransformScope scope;
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plan), static_cast<fftwf_complex*> (in), static_cast<float*> (out));
}
}
