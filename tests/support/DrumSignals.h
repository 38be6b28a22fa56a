#pragma once

#include <vector>

// Generated drum material for the block tests: hit trains that behave like close-miked drums
// (fast attack, pitched body, exponential decay) and cymbal noise for the bleed.
namespace ambrelo::test
{
/** Kick hits every intervalSamples, the first at sample 0: body falling from 150 to 55 Hz,
    a short beater click, peak about `peak`. Velocities vary a little from hit to hit. */
std::vector<float> kickHits (double sampleRate, int numSamples, int intervalSamples, float peak = 0.9f);

/** Snare hits: a 190 Hz shell tone and a band of wire noise. */
std::vector<float> snareHits (double sampleRate, int numSamples, int intervalSamples, float peak = 0.8f);

/** Cymbal wash: high-passed noise with crashes, RMS about `level`. Deterministic for a seed. */
std::vector<float> cymbalNoise (double sampleRate, int numSamples, float level, int seed = 1);

/** a + gain * b, element by element (the bleed mix). */
std::vector<float> mix (const std::vector<float>& a, const std::vector<float>& b, float gain);

/** RMS of x[from, to) in dB (-200 for silence). */
double rmsDb (const std::vector<float>& x, int from, int to);
} // namespace ambrelo::test
