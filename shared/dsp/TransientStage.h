#pragma once

#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** One envelope-ratio stage of the transient shaper: the gain is a fast smoother over a slow one
    of the rectified signal. It keeps two state sets and alternates between them on every frame,
    so each set runs at half the sample rate (that is the voicing of the shaper: its times are
    twice as long as a per-frame smoother with the same coefficient would give). */
struct TransientStage
{
    double fastA[2] {}, slowA[2] {};
    double fastB[2] {}, slowB[2] {};
    double fastCoef = 1.0;
    double slowCoef = 1.0;
    bool useSetA = false;
    bool linked = false;

    /** Clears both state sets (the coefficients and the link stay). */
    void reset() noexcept;

    /** Samples 0..n of up to two channels, in place: exactly what processSample leaves on each in
        turn (output and both state sets, bit for bit). An unlinked stage runs its two channels in
        the two lanes of SSE2 registers (each lane the scalar double arithmetic of its channel),
        and its two state sets, which take alternate samples, side by side (in one AVX register
        where the processor has it); a mono run leaves channel 1's states alone. */
    void processRun (float* const* channels, int numChannels, int n) noexcept;

    /** first.processRun then second.processRun on the same samples, their output and states
        bit for bit; where the processor runs AVX-512, a stereo run of two unlinked stages takes both
        in one loop, so that their recursions overlap. */
    static void processRunInSeries (TransientStage& first, TransientStage& second, float* const* channels,
                                    int numChannels, int n) noexcept;

    void processSample (float** channels, int numChannels, int i) noexcept
    {
        const int n = std::min (numChannels, 2);
        double* fastState = useSetA ? fastA : fastB;
        double* slowState = useSetA ? slowA : slowB;
        const Weights w = weights();
        if (linked)
        {
            double x = 0.0;
            for (int c = 0; c < n; ++c)
                x = std::max (x, (double) std::abs (sanitize (channels[c][i])));
            const double g = gainFor (x, fastState[0], slowState[0], w);
            for (int c = 0; c < n; ++c)
                channels[c][i] = (float) (sanitize (channels[c][i]) * g);
        }
        else
        {
            for (int c = 0; c < n; ++c)
            {
                const float x = sanitize (channels[c][i]);
                channels[c][i] = (float) (x * gainFor (std::abs (x), fastState[c], slowState[c], w));
            }
        }
        useSetA = ! useSetA;
    }

    /** A smoother's step (x + c s) / (1 + c) as x k + s m, with k = 1 / (1 + c) and m = c k: the
        same value to within a few units in the last place (both terms are positive, so nothing
        cancels), two multiplications in place of a division on every sample. */
    struct Weights
    {
        double fastIn, fastKeep, slowIn, slowKeep;
    };

    Weights weights() const noexcept
    {
        const double kf = 1.0 / (1.0 + fastCoef), ks = 1.0 / (1.0 + slowCoef);
        return { kf, fastCoef * kf, ks, slowCoef * ks };
    }

private:
    static double smooth (double x, double s, double in, double keep) noexcept
    {
        s = x * in + s * keep;
        return s > 1.0e-30 ? s : 0.0;  // silence decays to zero, not through the denormals
    }

    static double gainFor (double x, double& fast, double& slow, const Weights& w) noexcept
    {
        fast = smooth (x, fast, w.fastIn, w.fastKeep);
        slow = smooth (x, slow, w.slowIn, w.slowKeep);
        return slow > 0.0 ? fast / slow : 1.0;
    }
};
} // namespace ambrelo
