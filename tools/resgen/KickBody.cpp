#include "KickBody.h"

#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace ambrelo::resgen
{
std::vector<float> renderKickBody()
{
    constexpr double lengthSeconds = 0.42;
    constexpr double fadeSeconds = 0.04;
    const int n = (int) std::lround (lengthSeconds * assetRate);
    const double twoPi = 2.0 * std::numbers::pi;

    std::vector<double> out ((size_t) n);
    Noise noise (0x6b69636b626f6479ull);
    Biquad thudFilter = Biquad::lowPass (700.0, 0.7);
    double phase = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / assetRate;
        // A struck head starts sharp and drops to its pitch within about 30 ms; the slower term is
        // the small further sag of a head as it rings out.
        const double hz = kickBodyFundamentalHz * (1.0 + 1.1 * std::exp (-t / 0.010) + 0.03 * std::exp (-t / 0.04));
        phase += twoPi * hz / assetRate;

        const double attack = 1.0 - std::exp (-t / 0.0008);
        const double body = attack * (0.7 * std::exp (-t / 0.11) + 0.3 * std::exp (-t / 0.28));
        const double shell = attack * 0.12 * std::exp (-t / 0.05);
        const double thud = thudFilter.process (noise.gaussian()) * 0.35 * std::exp (-t / 0.004);

        const double s = body * std::sin (phase) + shell * std::sin (2.0 * phase + 0.3) + thud;
        out[(size_t) i] = std::tanh (1.4 * s) / std::tanh (1.4);  // the gentle third harmonic of a real head
    }

    // Keep it free of DC (the shell tone and the noise are not symmetric), then fade out the tail.
    Biquad dcBlock = Biquad::highPass (20.0, 0.7071);
    const int fade = (int) std::lround (fadeSeconds * assetRate);
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double v = dcBlock.process (out[(size_t) i]);
        if (i >= n - fade)
            v *= 0.5 + 0.5 * std::cos (std::numbers::pi * (i - (n - fade) + 1) / fade);
        out[(size_t) i] = v;
        peak = std::max (peak, std::abs (v));
    }

    const double norm = peak > 0.0 ? std::pow (10.0, -1.0 / 20.0) / peak : 1.0;
    std::vector<float> result ((size_t) n);
    for (int i = 0; i < n; ++i)
        result[(size_t) i] = (float) (out[(size_t) i] * norm);
    return result;
}
} // namespace ambrelo::resgen
