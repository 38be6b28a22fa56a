#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace ambrelo::test
{
/** Drum-like hits (a decaying noise burst over a falling low tone) at irregular spacing, with a
    quiet noise floor between them: what the sync analyser is meant to lock on. */
inline std::vector<float> hitTrain (int length, unsigned seed, double sampleRate = 48000.0, float noiseLevel = 1e-4f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::uniform_int_distribution<int> gap ((int) (0.3 * sampleRate), (int) (0.45 * sampleRate));
    std::uniform_real_distribution<float> level (0.4f, 1.0f);

    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = noiseLevel * noise (rng);
    for (int start = (int) (0.05 * sampleRate); start < length; start += gap (rng))
    {
        const float a = level (rng);
        const int hitLength = std::min (length - start, (int) (0.25 * sampleRate));
        float phase = 0.0f;
        for (int i = 0; i < hitLength; ++i)
        {
            const float t = (float) i / (float) sampleRate;
            const float f = 60.0f + 120.0f * std::exp (-t / 0.03f);
            phase += 6.2831853f * f / (float) sampleRate;
            x[(size_t) (start + i)] += a * std::exp (-t / 0.05f) * (0.6f * std::sin (phase) + 0.4f * noise (rng));
        }
    }
    return x;
}

/** x delayed by d samples (d < 0: earlier), times gain, plus its own quiet noise. */
inline std::vector<float> shifted (const std::vector<float>& x, int d, float gain, unsigned seed, float noiseLevel = 1e-4f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < y.size(); ++i)
    {
        const auto j = (long) i - d;
        y[i] = (j >= 0 && j < (long) x.size() ? gain * x[(size_t) j] : 0.0f) + noiseLevel * noise (rng);
    }
    return y;
}
} // namespace ambrelo::test
