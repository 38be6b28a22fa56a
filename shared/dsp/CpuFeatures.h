#pragma once

namespace ambrelo::cpu
{
/** Whether the processor and the system run AVX (and AVX2), asked once when the library loads.
    Kernels with a wider form choose it from these on every call (a load and a test); the SSE2
    form stays for every other processor and gives the same output bit for bit. */
bool hasAvx() noexcept;
bool hasAvx2() noexcept;

/** For tests that compare a kernel's forms: false makes hasAvx and hasAvx2 answer false (the
    SSE2 forms run), true gives back the processor's answer. */
void allowWideVectors (bool allow) noexcept;
} // namespace ambrelo::cpu
