#pragma once

#include "dsp/IirPair.h"

#include <cmath>

namespace ambrelo
{
/** Runs K stereo biquads in series over n samples of one or two channels, in place: exactly what
    K calls of IirPair::processSample per sample compute (the same arithmetic in the same order, a
    non-finite result clearing that section and giving 0), but with the coefficients and states
    held in registers for the whole run, so the K filters and the two channels overlap. The
    coefficients must not change during the run (the owners redesign between chunks). */
template <int K>
void runPairs (IirPair* const (&pairs)[K], float* const* x, int numChannels, int n) noexcept
{
    constexpr int maxChannels = 2;
    const int channels = numChannels > 1 ? 2 : 1;
    float c0[maxChannels][K], c1[maxChannels][K], c2[maxChannels][K], c3[maxChannels][K], c4[maxChannels][K];
    float s1[maxChannels][K], s2[maxChannels][K];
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

    const auto step = [&] (int ch, float u) noexcept {
        for (int k = 0; k < K; ++k)
        {
            const float y = (c0[ch][k] * u) + s1[ch][k];
            s1[ch][k] = (c1[ch][k] * u) - (c3[ch][k] * y) + s2[ch][k];
            s2[ch][k] = (c2[ch][k] * u) - (c4[ch][k] * y);
            if (std::isfinite (y)) [[likely]]
            {
                u = y;
            }
            else
            {
                s1[ch][k] = s2[ch][k] = 0.0f;
                u = 0.0f;
            }
        }
        return u;
    };

    if (channels == 2)
    {
        // Both channels in one loop: two independent chains per filter.
        float* l = x[0];
        float* r = x[1];
        for (int i = 0; i < n; ++i)
        {
            l[i] = step (0, l[i]);
            r[i] = step (1, r[i]);
        }
    }
    else
    {
        float* v = x[0];
        for (int i = 0; i < n; ++i)
            v[i] = step (0, v[i]);
    }

    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < K; ++k)
        {
            auto& f = pairs[k]->filters[(size_t) ch];
            f.s1 = s1[ch][k];
            f.s2 = s2[ch][k];
        }
}
} // namespace ambrelo
