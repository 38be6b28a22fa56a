#pragma once

#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"

#include <xmmintrin.h>

namespace ambrelo
{
/** Two IirPairs that hear the same stereo input as the four lanes of one register: lanes 0 and 1
    the first pair's channels, lanes 2 and 3 the second's. Each lane computes what IirPairLanes
    computes for its channel, the reset of a lane whose result is not finite included. */
struct TwoPairLanes
{
    IirPairLanes first, second; // the pairs' lanes as loaded, for the hand-back
    __m128 b0, b1, b2, a1, a2, s1, s2;

    void load (const IirPair& p, const IirPair& q, int ch) noexcept
    {
        first.load (p, ch);
        second.load (q, ch);
        b0 = _mm_movelh_ps (first.b0, second.b0);
        b1 = _mm_movelh_ps (first.b1, second.b1);
        b2 = _mm_movelh_ps (first.b2, second.b2);
        a1 = _mm_movelh_ps (first.a1, second.a1);
        a2 = _mm_movelh_ps (first.a2, second.a2);
        s1 = _mm_movelh_ps (first.s1, second.s1);
        s2 = _mm_movelh_ps (first.s2, second.s2);
    }

    /** x: the input in lanes 0 and 1 (lanes 2 and 3 are not read). */
    [[gnu::always_inline]] __m128 process (__m128 x) noexcept
    {
        const __m128 y = IirPairRun<1>::biquad (b0, b1, b2, a1, a2, s1, s2, _mm_movelh_ps (x, x));
        const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (y, y), _mm_setzero_ps());
        if (_mm_movemask_ps (finite) != 15) [[unlikely]]
        {
            s1 = _mm_and_ps (s1, finite);
            s2 = _mm_and_ps (s2, finite);
            return _mm_and_ps (y, finite);
        }
        return y;
    }

    /** The second pair's lanes of a result, in lanes 0 and 1. */
    static __m128 secondOf (__m128 y) noexcept { return _mm_movehl_ps (y, y); }

    void store (IirPair& p, IirPair& q) noexcept
    {
        first.s1 = s1;
        first.s2 = s2;
        second.s1 = _mm_movehl_ps (s1, s1);
        second.s2 = _mm_movehl_ps (s2, s2);
        first.store (p);
        second.store (q);
    }
};
} // namespace ambrelo
