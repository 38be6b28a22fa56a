#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

// Tests that compare a kernel's forms switch the wide ones off and on again: the switch must
// leave the processor's own answer in place.
TEST (CpuFeatures, SwitchingWideVectorsOffAndBackRestoresTheAnswer)
{
    const bool avx = ambrelo::cpu::hasAvx(), avx2 = ambrelo::cpu::hasAvx2();
    EXPECT_TRUE (avx || ! avx2);
    ambrelo::cpu::allowWideVectors (false);
    EXPECT_FALSE (ambrelo::cpu::hasAvx());
    EXPECT_FALSE (ambrelo::cpu::hasAvx2());
    ambrelo::cpu::allowWideVectors (true);
    EXPECT_EQ (ambrelo::cpu::hasAvx(), avx);
    EXPECT_EQ (ambrelo::cpu::hasAvx2(), avx2);
}
