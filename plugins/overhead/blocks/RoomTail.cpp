/*
 * Adds a short reverberant tail to one or two channels: the input is low-passed, run through the
 * feedback delay network and scaled down. Envelopes of input and tail drive a sleep state, so a
 * long silence stops the filter and network until the input returns. The frame method and the run
 * method share that state and apply the same rules, so calls to them can be mixed. Call prepare
 * first, since it sets the coefficients and the silence limit both rely on.
 */
#include "RoomTail.h"

#include "dsp/IirPairRun.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
    constexpr float silentInput = 1.0e-5f; // -100 dBFS
    constexpr float silentTail = 3.0e-5f;  // about -90 dBFS; also the level that wakes the room
    constexpr float tailLevel = 0.05f;
} // namespace

void RoomTail::prepare (double sampleRate)
{
    fdn.highPassHz = 100.0f;
    fdn.prepare (sampleRate);
    fdn.setPreDelay (0);
    // What a sustain of 0.2 gives: a short room.
    fdn.feedback = 0.06875f;
    fdn.lowLeakCoef = 0.0064f;
    fdn.setTunePeak (40.0f);
    fdn.inputCoef = 0.65f;
    // The 0.4 factor keeps the cutoff below half the sample rate: at 16 kHz it becomes 6400 Hz.
    inputLowPass.setLowPass (sampleRate, (float) std::min (0.4 * sampleRate, 7000.0), 0.7071f);
    envCoef = (float) std::exp (-1.0 / (0.05 * sampleRate));
    // One second of samples.
    silenceLimit = (std::int32_t) juce::roundToInt (sampleRate);
    reset();
}

void RoomTail::reset() noexcept
{
    fdn.reset();
    inputLowPass.reset();
    inEnv = tailEnv = 0.0f;
    silentSamples = 0;
    sleeping = false;
}

void RoomTail::snapToZero() noexcept
{
    fdn.snapToZero();
    inputLowPass.snapToZero();
}

void RoomTail::process (const float* x, float* tail, int channels) noexcept
{
    const int n = std::clamp (channels, 1, 2);
    float in = 0.0f;
    for (int c = 0; c < n; ++c)
        in = std::max (in, std::abs (x[c]));
    // A NaN or infinity would stay in the recursive envelope for good, so it counts as silence
    // there.
    if (! std::isfinite (in))
        in = 0.0f;
    inEnv = in > inEnv ? in : in + (inEnv - in) * envCoef;

    if (! sleeping)
    {
        if (inEnv < silentInput && tailEnv < silentTail)
        {
            if (++silentSamples > silenceLimit)
            {
                // The state is cleared once on falling asleep, so waking starts from an empty
                // room.
                fdn.reset();
                inputLowPass.reset();
                tailEnv = 0.0f;
                sleeping = true;
            }
        }
        else
        {
            silentSamples = 0;
        }
    }
    else if (inEnv > silentTail)
    {
        sleeping = false;
        silentSamples = 0;
    }

    if (sleeping)
    {
        for (int c = 0; c < n; ++c)
            tail[c] = 0.0f;
        return;
    }

    float out = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        tail[c] = fdn.processSample (c, inputLowPass.processSample (c, x[c])) * tailLevel;
        out = std::max (out, std::abs (tail[c]));
    }
    tailEnv = out > tailEnv ? out : out + (tailEnv - out) * envCoef;
}

void RoomTail::processRun (const float* const* x, float* const* tail, int channels, int n) noexcept
{
    const int ch = std::clamp (channels, 1, 2);
    const auto frameAt = [&] (int i)
    {
        float v[2] {}, t[2] {};
        for (int c = 0; c < ch; ++c)
            v[c] = x[c][i];
        process (v, t, ch);
        for (int c = 0; c < ch; ++c)
            tail[c][i] = t[c];
    };
    for (int i = 0; i < n;)
    {
        // Awake, a frame can only fall asleep once the silence count passes the limit: the frames
        // before that all reach the room, whatever the envelopes do.
        const int safe = sleeping ? 0 : std::min (n - i, silenceLimit - silentSamples);
        // With a limit of 48000, a count of 47990 and 64 frames left, 10 run as a block; the next
        // goes through process, which may put the room to sleep.
        if (safe <= 0)
        {
            frameAt (i++);
            continue;
        }
        // The input is read again below for its level, after the tail is written, so the two
        // buffers must not overlap. In mono both entries point at channel 0.
        const float* in[2] = { x[0] + i, x[ch - 1] + i };
        float* out[2] = { tail[0] + i, tail[ch - 1] + i };
        IirPair* lowPass[] = { &inputLowPass };
        IirPairRun<1>::run (lowPass, in, out, ch, safe);
        fdn.processRun (out, out, ch, safe);
        float inLevel = inEnv, tailLevelEnv = tailEnv;
        std::int32_t silent = silentSamples;
        for (int k = 0; k < safe; ++k)
        {
            float level = 0.0f;
            for (int c = 0; c < ch; ++c)
                level = std::max (level, std::abs (in[c][k]));
            if (! std::isfinite (level))
                level = 0.0f;
            inLevel = level > inLevel ? level : level + (inLevel - level) * envCoef;
            // Tests the tail envelope of the previous frame, as process does, so it must come
            // before the update below.
            silent = inLevel < silentInput && tailLevelEnv < silentTail ? silent + 1 : 0;
            float peak = 0.0f;
            for (int c = 0; c < ch; ++c)
            {
                out[c][k] *= tailLevel;
                peak = std::max (peak, std::abs (out[c][k]));
            }
            tailLevelEnv = peak > tailLevelEnv ? peak : peak + (tailLevelEnv - peak) * envCoef;
        }
        inEnv = inLevel;
        tailEnv = tailLevelEnv;
        silentSamples = silent;
        i += safe;
    }
}
} // namespace ambrelo
