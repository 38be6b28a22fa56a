#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

// Tests that compare a kernel's forms cap the widths and lift the cap again: every step must
// leave the processor's own answers in place, and a cap at AVX keeps AVX.
TEST (CpuFeatures, CappingTheWidthAndLiftingItRestoresTheAnswers)
{
    using namespace ambrelo::cpu;
    const bool avx = hasAvx(), avx2 = hasAvx2(), avx512 = hasAvx512();
    EXPECT_TRUE (avx || ! avx2);
    EXPECT_TRUE (avx2 || ! avx512);
    allowWideVectors (false);
    EXPECT_FALSE (hasAvx());
    EXPECT_FALSE (hasAvx2());
    EXPECT_FALSE (hasAvx512());
    limitVectors (Width::avx);
    EXPECT_EQ (hasAvx(), avx);
    EXPECT_EQ (hasAvx2(), avx2);
    EXPECT_FALSE (hasAvx512());
    allowWideVectors (true);
    EXPECT_EQ (hasAvx(), avx);
    EXPECT_EQ (hasAvx2(), avx2);
    EXPECT_EQ (hasAvx512(), avx512);
}
