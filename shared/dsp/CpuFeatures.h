#pragma once

namespace ambrelo::cpu
{
/** Whether the processor and the system run AVX (and AVX2, and AVX-512: its foundation with the
    DQ, BW and VL sets, as every processor with AVX-512 registers for general use has them),
    asked once when the library loads. Kernels with a wider form choose it from these on every
    call (a load and a test); the SSE2 form stays for every other processor and every form gives
    the same output bit for bit. */
bool hasAvx() noexcept;
bool hasAvx2() noexcept;
bool hasAvx512() noexcept;

/** The widest forms that may run: tests use it to compare a kernel's forms. */
enum class Width
{
    sse2,
    avx,
    avx512
};
/** Caps the answers above at widest (sse2: every has... answers false; avx: hasAvx512 answers
    false); avx512 gives back the processor's answers. */
void limitVectors (Width widest) noexcept;

/** For tests that compare a kernel's forms: false makes every has... answer false (the SSE2
    forms run), true gives back the processor's answers. */
void allowWideVectors (bool allow) noexcept;
} // namespace ambrelo::cpu
