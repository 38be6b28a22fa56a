#pragma once

#include "dsp/IirPair.h"

#include <cmath>
#include <cstddef>

namespace ambrelo
{
/** Runs biquad pairs in series over a run of samples of up to two channels, both channels in
    lockstep in one vector register and the coefficients and states held in registers for the
    run. Each section computes exactly what IirPair::processSample computes, in the same order
    (a non-finite result clears that channel's state and gives silence), so the output and the
    states left behind are bit for bit those of the per-sample calls. */
struct BiquadLockstep
{
    using Lanes = float __attribute__ ((vector_size (16)));

    /** pairs[0..N) in series from in to out (which may be the same arrays); n samples of
        channels 0..ch (ch 1 or 2). Channel 1's filters are left alone when ch is 1. */
    template <std::size_t N>
    static void run (IirPair* const (&pairs)[N], const float* const* in, float* const* out, int ch, int n) noexcept
    {
        if (n <= 0)
            return;
        const bool stereo = ch > 1;
        Lanes c0[N], c1[N], c2[N], c3[N], c4[N], s1[N], s2[N];
        for (std::size_t k = 0; k < N; ++k)
        {
            auto& f = pairs[k]->filters;
            const float* a = f[0].coefficients->coefficients.begin();
            const float* b = stereo ? f[1].coefficients->coefficients.begin() : a;
            c0[k] = Lanes { a[0], b[0], 0.0f, 0.0f };
            c1[k] = Lanes { a[1], b[1], 0.0f, 0.0f };
            c2[k] = Lanes { a[2], b[2], 0.0f, 0.0f };
            c3[k] = Lanes { a[3], b[3], 0.0f, 0.0f };
            c4[k] = Lanes { a[4], b[4], 0.0f, 0.0f };
            s1[k] = Lanes { f[0].s1, stereo ? f[1].s1 : 0.0f, 0.0f, 0.0f };
            s2[k] = Lanes { f[0].s2, stereo ? f[1].s2 : 0.0f, 0.0f, 0.0f };
        }
        const float* in0 = in[0];
        const float* in1 = stereo ? in[1] : in[0];
        float* out0 = out[0];
        float* out1 = stereo ? out[1] : nullptr;
        for (int i = 0; i < n; ++i)
        {
            // Channel 1 of a mono run carries silence: its lane stays finite and at rest.
            const Lanes input { in0[i], stereo ? in1[i] : 0.0f, 0.0f, 0.0f };
            Lanes before1[N], before2[N];
            Lanes v = input;
            for (std::size_t k = 0; k < N; ++k)
            {
                before1[k] = s1[k];
                before2[k] = s2[k];
                const Lanes y = (c0[k] * v) + s1[k];
                s1[k] = (c1[k] * v) - (c3[k] * y) + s2[k];
                s2[k] = (c2[k] * v) - (c4[k] * y);
                v = y;
            }
            // A non-finite value stays non-finite through every later section (even times a zero
            // coefficient), so a finite result means no section needed its reset. Otherwise the
            // sample is done again from the states before it, section by section.
            if (! (std::isfinite (v[0]) && std::isfinite (v[1]))) [[unlikely]]
            {
                v = input;
                for (std::size_t k = 0; k < N; ++k)
                {
                    const Lanes y = (c0[k] * v) + before1[k];
                    s1[k] = (c1[k] * v) - (c3[k] * y) + before2[k];
                    s2[k] = (c2[k] * v) - (c4[k] * y);
                    v = y;
                    for (int c = 0; c < 2; ++c)
                        if (! std::isfinite (v[c]))
                        {
                            v[c] = 0.0f;
                            s1[k][c] = 0.0f;
                            s2[k][c] = 0.0f;
                        }
                }
            }
            out0[i] = v[0];
            if (stereo)
                out1[i] = v[1];
        }
        for (std::size_t k = 0; k < N; ++k)
        {
            auto& f = pairs[k]->filters;
            f[0].s1 = s1[k][0];
            f[0].s2 = s2[k][0];
            if (stereo)
            {
                f[1].s1 = s1[k][1];
                f[1].s2 = s2[k][1];
            }
        }
    }

    /** The same in place. */
    template <std::size_t N>
    static void run (IirPair* const (&pairs)[N], float* const* x, int ch, int n) noexcept
    {
        run (pairs, x, x, ch, n);
    }
};
} // namespace ambrelo
