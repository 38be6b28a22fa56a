#pragma once

#include "dsp/IirPair.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ambrelo
{
/** Both channels side by side in the lanes of one SSE register (lanes 2 and 3 idle). Every lane
    does the arithmetic of a scalar float, so a lane's result is bit for bit the scalar one. */
using Lanes = float __attribute__ ((vector_size (16)));

/** A run of K biquads in series over both channels at once: the filters of K IirPairs with their
    coefficients and states held here for one chunk and written back at its end. Each lane
    computes what IirPair::processSample computes, in the same order, and the reset of a channel
    whose filter gives a NaN or infinity is kept too: a value that is not finite in any section
    reaches the cascade's output (in a biquad it cannot turn finite again), and such a sample is
    redone from the previous states section by section. Two state sets take turns (one is read,
    the other written), so that redo needs no copy on the usual path. The coefficients are read
    once: owners redesign only between chunks. With one channel lane 1 holds zeros and is never
    written back. */
template <int K>
struct StereoCascade
{
    Lanes b0[K], b1[K], b2[K], a1[K], a2[K];
    Lanes s1[2][K], s2[2][K];
    /** The state set that holds the latest states. */
    int current = 0;
    IirPair* const* pairs;
    int ch;

    StereoCascade (IirPair* const* filterPairs, int numChannels) noexcept
        : pairs (filterPairs), ch (std::clamp (numChannels, 0, 2))
    {
        for (int k = 0; k < K; ++k)
        {
            b0[k] = b1[k] = b2[k] = a1[k] = a2[k] = Lanes {};
            s1[0][k] = s2[0][k] = s1[1][k] = s2[1][k] = Lanes {};
            for (int c = 0; c < ch; ++c)
            {
                const auto& f = pairs[k]->filters[(size_t) c];
                const float* v = f.coefficients->coefficients.begin();
                b0[k][c] = v[0];
                b1[k][c] = v[1];
                b2[k][c] = v[2];
                a1[k][c] = v[3];
                a2[k][c] = v[4];
                s1[0][k][c] = f.s1;
                s2[0][k][c] = f.s2;
            }
        }
    }

    /** Writes the states back into the pairs' filters. */
    ~StereoCascade()
    {
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < ch; ++c)
            {
                auto& f = pairs[k]->filters[(size_t) c];
                f.s1 = s1[current][k][c];
                f.s2 = s2[current][k][c];
            }
    }

    StereoCascade (const StereoCascade&) = delete;
    StereoCascade& operator= (const StereoCascade&) = delete;

    /** One sample of both channels (lane c is channel c). */
    Lanes process (Lanes x) noexcept
    {
        current = 1 - current;
        return current == 1 ? step<0> (x) : step<1> (x);
    }

    /** One sample from state set From into the other; the caller keeps current. */
    template <int From>
    Lanes step (Lanes x) noexcept
    {
        constexpr int to = 1 - From;
        Lanes v = x;
        for (int k = 0; k < K; ++k)
        {
            const Lanes y = (b0[k] * v) + s1[From][k];
            s1[to][k] = (b1[k] * v) - (a1[k] * y) + s2[From][k];
            s2[to][k] = (b2[k] * v) - (a2[k] * y);
            v = y;
        }
        // v - v is 0 in a lane that is finite and NaN otherwise, so the sum of the two lanes is
        // a number only while both are finite.
        const Lanes d = v - v;
        const float both = d[0] + d[1];
        if (both == both) [[likely]]
            return v;
        return stepExactly<From> (x);
    }

    /** The same sample section by section, as IirPair::processSample does it. */
    template <int From>
    Lanes stepExactly (Lanes x) noexcept
    {
        constexpr int to = 1 - From;
        Lanes out {};
        for (int c = 0; c < ch; ++c)
        {
            float v = x[c];
            for (int k = 0; k < K; ++k)
            {
                const float y = (b0[k][c] * v) + s1[From][k][c];
                s1[to][k][c] = (b1[k][c] * v) - (a1[k][c] * y) + s2[From][k][c];
                s2[to][k][c] = (b2[k][c] * v) - (a2[k][c] * y);
                if (std::isfinite (y))
                {
                    v = y;
                }
                else
                {
                    s1[to][k][c] = s2[to][k][c] = 0.0f;
                    v = 0.0f;
                }
            }
            out[c] = v;
        }
        return out;
    }
};

/** Runs n samples of channels x[0] and (with ch 2) x[1] in place through the K pairs in order. */
template <int K>
void runCascade (const std::array<IirPair*, K>& pairs, float* const* x, int ch, int n) noexcept
{
    StereoCascade<K> cascade (pairs.data(), ch);
    float* const left = x[0];
    float* const right = x[ch > 1 ? 1 : 0];
    const auto in = [&] (int i) { return Lanes { left[i], ch > 1 ? right[i] : 0.0f, 0.0f, 0.0f }; };
    const auto out = [&] (int i, Lanes y)
    {
        left[i] = y[0];
        if (ch > 1)
            right[i] = y[1];
    };
    int i = 0;
    for (; i + 1 < n; i += 2)
    {
        out (i, cascade.template step<0> (in (i)));
        out (i + 1, cascade.template step<1> (in (i + 1)));
    }
    if (i < n)
    {
        out (i, cascade.template step<0> (in (i)));
        cascade.current = 1;
    }
}
} // namespace ambrelo
