#pragma once

#include <cstdint>
#include <vector>

namespace ambrelo::test
{
/** Deterministic white noise, uniform in [-amplitude, amplitude]. */
std::vector<float> whiteNoise (int numSamples, float amplitude, std::uint32_t seed);

std::vector<float> sine (int numSamples, double sampleRate, double hz, float amplitude);

/** Cymbal-like signal: high-passed noise (first difference of white noise of that amplitude). */
std::vector<float> cymbal (int numSamples, float level, std::uint32_t seed);

/** A satellite microphone's signal as a drum microphone hears it: 1.5 ms later (at 48 kHz),
    darker and quieter, plus an echo. */
std::vector<float> acousticPath (const std::vector<float>& satellite);

enum class Drum
{
    kick,  // pitch-swept sine (160 to 55 Hz) with a short beater click
    snare, // 190 Hz body under a longer noise burst
    tom,   // 125 Hz settling to 110 Hz, a long ring, with a 2 ms stick noise
};

/** A drum track: hits at a steady interval, under continuous cymbal-like bleed (high-passed
    noise, another seed per channel), as a close drum microphone hears it. */
struct HitTrainSettings
{
    Drum drum = Drum::kick;
    double sampleRate = 48000.0;
    double seconds = 2.0;
    double firstHitMs = 50.0;
    double intervalMs = 500.0;
    float hitLevel = 0.8f;
    float bleedLevel = 0.02f;
    std::uint32_t seed = 1;
};

struct HitTrain
{
    std::vector<float> left, right;
    /** The first sample of every hit. */
    std::vector<int> onsets;
    /** The drum alone (left channel), to tell the hit from the bleed. */
    std::vector<float> drumOnly;

    int size() const { return (int) left.size(); }
};

HitTrain makeHitTrain (const HitTrainSettings& settings);

/** RMS of x over [begin, end). */
float rms (const std::vector<float>& x, int begin, int end);
float peak (const std::vector<float>& x, int begin, int end);
float toDb (float linear);
/** The level of x against reference over [begin, end), in dB (RMS over RMS). */
float dbOf (const std::vector<float>& x, const std::vector<float>& reference, int begin, int end);
bool allFinite (const std::vector<float>& x);
/** Amplitude of the hz component of x from sample begin on (a single-bin DFT). */
float toneLevel (const std::vector<float>& x, double sampleRate, double hz, int begin);
} // namespace ambrelo::test
