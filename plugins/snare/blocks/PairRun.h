#pragma once

#include "dsp/IirPair.h"

#include <cmath>

namespace ambrelo
{
/** K stereo biquads in series, their coefficients and states copied out of the pairs into one
    local object, so that a loop keeps them in registers (the pairs themselves sit behind
    pointers that every sample written through a float pointer might alias). step() computes
    exactly what K calls of IirPair::processSample compute: the same arithmetic in the same
    order, a non-finite result clearing that section and giving 0. store() writes the states
    back. The coefficients must not change in between (the owners redesign between chunks). */
template <int K>
struct PairChain
{
    static constexpr int maxChannels = 2;
    IirPair* const (&pairs)[K];
    float c0[maxChannels][K], c1[maxChannels][K], c2[maxChannels][K], c3[maxChannels][K], c4[maxChannels][K];
    float s1[maxChannels][K], s2[maxChannels][K];

    explicit PairChain (IirPair* const (&p)[K]) noexcept : pairs (p)
    {
        for (int ch = 0; ch < maxChannels; ++ch)
            for (int k = 0; k < K; ++k)
            {
                const auto& f = pairs[k]->filters[(size_t) ch];
                const float* c = f.coefficients->coefficients.begin();
                c0[ch][k] = c[0];
                c1[ch][k] = c[1];
                c2[ch][k] = c[2];
                c3[ch][k] = c[3];
                c4[ch][k] = c[4];
                s1[ch][k] = f.s1;
                s2[ch][k] = f.s2;
            }
    }

    /** Sections first..K-1 on one sample of channel ch (0 or 1). */
    float step (int ch, float u, int first = 0) noexcept
    {
        for (int k = first; k < K; ++k)
            u = section (ch, k, u);
        return u;
    }

    float section (int ch, int k, float u) noexcept
    {
        const float y = (c0[ch][k] * u) + s1[ch][k];
        s1[ch][k] = (c1[ch][k] * u) - (c3[ch][k] * y) + s2[ch][k];
        s2[ch][k] = (c2[ch][k] * u) - (c4[ch][k] * y);
        if (std::isfinite (y)) [[likely]]
            return y;
        s1[ch][k] = s2[ch][k] = 0.0f;
        return 0.0f;
    }

    void store (int numChannels) noexcept
    {
        for (int ch = 0; ch < (numChannels > 1 ? 2 : 1); ++ch)
            for (int k = 0; k < K; ++k)
            {
                auto& f = pairs[k]->filters[(size_t) ch];
                f.s1 = s1[ch][k];
                f.s2 = s2[ch][k];
            }
    }
};

/** Runs the K pairs in series over n samples of one or two channels in place, both channels in
    one loop. With a tap, the output of the first pair is also written there. */
template <int K>
void runPairs (IirPair* const (&pairs)[K], float* const* x, int numChannels, int n, float* const* tap = nullptr) noexcept
{
    PairChain<K> chain (pairs);
    const int channels = numChannels > 1 ? 2 : 1;
    float* l = x[0];
    float* r = x[channels - 1];
    if (tap != nullptr)
    {
        float* tl = tap[0];
        float* tr = tap[channels - 1];
        for (int i = 0; i < n; ++i)
        {
            tl[i] = chain.section (0, 0, l[i]);
            l[i] = chain.step (0, tl[i], 1);
            if (channels == 2)
            {
                tr[i] = chain.section (1, 0, r[i]);
                r[i] = chain.step (1, tr[i], 1);
            }
        }
    }
    else if (channels == 2)
    {
        for (int i = 0; i < n; ++i)
        {
            l[i] = chain.step (0, l[i]);
            r[i] = chain.step (1, r[i]);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            l[i] = chain.step (0, l[i]);
    }
    chain.store (numChannels);
}
} // namespace ambrelo
