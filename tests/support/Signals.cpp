/*
 * Builds repeatable test audio and measures it. A small seeded generator feeds the white noise and
 * the drum hits; the cymbal is derived from white noise, and the hit train lays hits at a fixed
 * interval, then adds separate cymbal bleed to each channel. The measuring functions take sample
 * windows, so a test can compare a stretch of output with the same stretch of a reference.
 */
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrelo::test
{
namespace
{
struct Rng
{
    std::uint32_t state;
    // Shifts and XORs turn a state of 0 into 0 again, so a zero seed would yield a constant; it is
    // replaced by a non-zero one.
    explicit Rng (std::uint32_t seed) : state (seed == 0 ? 0x9e3779b9u : seed) {}
    float next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483648.0 - 1.0);
    }
};

// Computes one sample at t seconds after the hit. The kick and tom draw noise only during their
// first 3 and 2 ms, the remaining case on each call, so the generator's position depends on the
// drum and the samples already made.
float drumSample (Drum drum, double t, Rng& rng)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    if (drum == Drum::kick)
    {
        // Phase of a sweep 160 -> 55 Hz with a 25 ms time constant.
        const double tau = 0.025;
        // This is the integral of the falling frequency, so no phase has to be kept between calls.
        // The sweep adds at most 105 * 0.025 = 2.625 cycles to the steady 55 Hz.
        const double phase = twoPi * (55.0 * t + (160.0 - 55.0) * tau * (1.0 - std::exp (-t / tau)));
        const double body = std::sin (phase) * std::exp (-t / 0.18);
        const double click = t < 0.003 ? rng.next() * (1.0 - t / 0.003) * 0.5 : 0.0;
        return (float) (body + click);
    }
    if (drum == Drum::tom)
    {
        // The head's pitch falls from 125 to 110 Hz within the first 40 ms or so.
        const double tau = 0.04;
        const double phase = twoPi * (110.0 * t + (125.0 - 110.0) * tau * (1.0 - std::exp (-t / tau)));
        const double body = std::sin (phase) * std::exp (-t / 0.35);
        const double stick = t < 0.002 ? rng.next() * (1.0 - t / 0.002) * 0.4 : 0.0;
        return (float) (0.9 * body + stick);
    }
    const double body = std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.06);
    const double wires = rng.next() * std::exp (-t / 0.12) * 0.7;
    return (float) (0.6 * body + wires);
}
} // namespace

std::vector<float> whiteNoise (int numSamples, float amplitude, std::uint32_t seed)
{
    Rng rng (seed);
    std::vector<float> x ((size_t) std::max (0, numSamples));
    for (auto& v : x)
        v = amplitude * rng.next();
    return x;
}

std::vector<float> sine (int numSamples, double sampleRate, double hz, float amplitude)
{
    std::vector<float> x ((size_t) std::max (0, numSamples));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / sampleRate);
    return x;
}

std::vector<float> cymbal (int numSamples, float level, std::uint32_t seed)
{
    const int n = std::max (0, numSamples);
    // The difference of neighbouring samples removes the lows and lifts the highs. It needs one
    // extra input sample, and its peak can reach twice level.
    const auto w = whiteNoise (n + 1, level, seed);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = w[(size_t) i + 1] - w[(size_t) i];
    return x;
}

std::vector<float> acousticPath (const std::vector<float>& sat)
{
    std::vector<float> y (sat.size(), 0.0f);
    float lp = 0.0f;
    for (size_t i = 0; i < sat.size(); ++i)
    {
        // Delays are counted in samples whatever the rate: 72 is 1.5 ms at 48 kHz. An impulse of 1
        // first appears at index 72 as 0.5 * 0.4 = 0.2, and its inverted echo arrives at 190.
        const float direct = i >= 72 ? sat[i - 72] : 0.0f;
        const float echo = i >= 190 ? sat[i - 190] : 0.0f;
        lp = 0.6f * lp + 0.4f * direct;
        y[i] = 0.5f * lp - 0.2f * echo;
    }
    return y;
}

HitTrain makeHitTrain (const HitTrainSettings& s)
{
    HitTrain h;
    const int n = (int) std::lround (s.seconds * s.sampleRate);
    h.drumOnly.assign ((size_t) n, 0.0f);

    Rng drumRng (s.seed * 7919u + 3u);
    // intervalMs must be above 0 for this loop to end. Each onset is rounded from its time in ms,
    // so rounding errors do not add up along the train.
    for (double ms = s.firstHitMs; ms < s.seconds * 1000.0; ms += s.intervalMs)
    {
        const int start = (int) std::lround (ms * 0.001 * s.sampleRate);
        h.onsets.push_back (start);
        // A hit is cut off where the next begins, so tails do not overlap and drumOnly holds one
        // hit at a time.
        const int end = std::min (n, start + (int) (s.intervalMs * 0.001 * s.sampleRate));
        for (int i = start; i < end; ++i)
            h.drumOnly[(size_t) i] += s.hitLevel * drumSample (s.drum, (double) (i - start) / s.sampleRate, drumRng);
    }

    // Cymbal bleed, another seed on each channel.
    const auto bl = cymbal (n, 0.5f * s.bleedLevel, s.seed * 31u + 11u);
    // The different seed keeps the two channels' bleed from being copies of each other. Halving
    // the level offsets the doubling in cymbal: a bleedLevel of 0.2 stays within 0.2.
    const auto br = cymbal (n, 0.5f * s.bleedLevel, s.seed * 31u + 12u);
    h.left.resize ((size_t) n);
    h.right.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        h.left[(size_t) i] = h.drumOnly[(size_t) i] + bl[(size_t) i];
        h.right[(size_t) i] = 0.9f * h.drumOnly[(size_t) i] + br[(size_t) i];
    }
    return h;
}

float rms (const std::vector<float>& x, int begin, int end)
{
    // Bounds are clamped to the data, so a caller may pass an end past the last sample; an empty
    // window gives 0.
    begin = std::max (0, begin);
    end = std::min ((int) x.size(), end);
    if (end <= begin)
        return 0.0f;
    double sum = 0.0;
    for (int i = begin; i < end; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return (float) std::sqrt (sum / (end - begin));
}

float peak (const std::vector<float>& x, int begin, int end)
{
    float p = 0.0f;
    for (int i = std::max (0, begin); i < std::min ((int) x.size(), end); ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

float toDb (float linear)
{
    return linear > 0.0f ? 20.0f * std::log10 (linear) : -200.0f;
}

float dbOf (const std::vector<float>& x, const std::vector<float>& reference, int begin, int end)
{
    // Equal levels give 0 dB and half the level about -6 dB. The reference needs sound in the
    // window, as its RMS is the divisor.
    return toDb (rms (x, begin, end) / rms (reference, begin, end));
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
float toneLevel (const std::vector<float>& x, double sampleRate, double hz, int begin)
{
    // Correlates with a cosine and a sine, so the tone's phase does not matter. Over whole cycles
    // the result is its amplitude: 480 samples of a 1 kHz sine of 0.5 at 48 kHz sum to im = 120,
    // and 2 * 120 / 480 = 0.5. A window with a partial cycle gives an approximate value.
    double re = 0.0, im = 0.0;
    const int n = (int) x.size();
    for (int i = std::max (0, begin); i < n; ++i)
    {
        const double w = 2.0 * std::numbers::pi * hz * i / sampleRate;
        re += x[(size_t) i] * std::cos (w);
        im += x[(size_t) i] * std::sin (w);
    }
    return n > begin ? (float) (2.0 * std::sqrt (re * re + im * im) / (n - std::max (0, begin))) : 0.0f;
}
} // namespace ambrelo::test
