#pragma once

#include "support/Signals.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ambrelo::test
{
/** A kick microphone's track: kick hits under snare bleed (snare hits between the kicks) and
    cymbal bleed, with the Snare's own clean stream beside it. */
struct KickTrack
{
    std::vector<float> left, right;
    std::vector<float> snareRef;
    std::vector<int> kickOnsets, snareOnsets;

    int size() const { return (int) left.size(); }
};

struct KickTrackSettings
{
    double sampleRate = 48000.0;
    double seconds = 2.0;
    double kickIntervalMs = 500.0;
    float kickLevel = 0.8f;
    /** Level of the snare in the kick microphone, relative to its own stream. */
    float snareBleed = 0.15f;
    float cymbalBleed = 0.01f;
    /** Above 0, each kick is damped to die away with this time constant, as a tight, muffled
        kick in a fast double-kick run does. */
    double kickDecayMs = 0.0;
};

KickTrack makeKickTrack (const KickTrackSettings& settings = {});

/** Runs the track through a block in chunks of at most maxBlock samples, as the chain does:
    fn (channels, numChannels, chunk start, chunk length), the channels pointing at the chunk. */
using ChunkFn = std::function<void (float* const* channels, int numChannels, int start, int n)>;
void runChunks (std::vector<float>& left, std::vector<float>& right, int maxBlock, const ChunkFn& fn);

/** The 48 kHz WAV file bytes (32-bit float, mono) of x, as a body sample is embedded. */
std::vector<char> wavBytes (const std::vector<float>& x, double sampleRate = 48000.0);

int ms (double milliseconds, double sampleRate = 48000.0);

/** The signal in a narrow band at the centre of the snare duck's 2.2 kHz band (48 kHz). */
std::vector<float> snareBand (const std::vector<float>& x);
} // namespace ambrelo::test
