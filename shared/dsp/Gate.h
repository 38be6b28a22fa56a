#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/LastValue.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ambrelo
{
/** Stereo-linked expander gate whose threshold sits thresholdDb below the recent peak, so it
    follows the playing dynamics; publishes its gain for the editor's gate bar. */
struct Gate
{
    EnvFollower fast; // level: 0.2 ms / 8 ms
    EnvFollower slow; // peak memory: 5 ms / 2500 ms
    float thresholdDb = 26.0f;
    float rangeDb = 18.0f;
    float ratio = 4.0f;
    float gainDb = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    int holdCounter = 0;
    int holdSamples = 0;
    double sampleRate = 48000.0;
    std::atomic<float> grMeterDb { 0.0f };

    /** Envelope times for the rate, gain times 0.5 / 140 / 40 ms, then reset. */
    void prepare (double sampleRate) noexcept;
    /** Envelopes, gain, hold and meter back to 0. */
    void reset() noexcept;
    /** Gain smoothing (opening, closing) and hold; times of 0 or less are instant. */
    void setTimes (float attackMs, float releaseMs, float holdMs) noexcept;
    /** The per-chunk update: threshold (dB below the peak), range (dB, positive), ratio, tail and hold. */
    void setParameters (float newThresholdDb, float newRangeDb, float newRatio, float tailMs, float holdMs) noexcept;

    /** Sample i of every channel, in place. NaN and infinities leave as silence. */
    void processSample (float** channels, int numChannels, int i) noexcept;
    /** Samples 0 .. n - 1 of every channel, in place: processSample on each in turn, the meter
        written once, after the last. */
    void process (float** channels, int numChannels, int n) noexcept;
    /** Keyed from outside: the envelopes follow key (a rectified level the owner takes from a
        filtered or earlier copy of the signal) instead of the channels' own peak. */
    void processSample (float** channels, int numChannels, int i, float key) noexcept;
    /** The keyed form over samples 0 .. n - 1: what processSample (channels, numChannels, i,
        keys[i]) on each in turn leaves, the meter written once, after the last. */
    void processKeyed (float** channels, int numChannels, const float* keys, int n) noexcept;
    /** While switched off: only the envelopes follow, so the gate starts in step when switched on. */
    void followSample (const float* const* channels, int numChannels, int i) noexcept;
    /** followSample on samples 0 .. n - 1, the envelopes in locals. */
    void follow (const float* const* channels, int numChannels, int n) noexcept;
    /** The same for a gate keyed from outside. */
    void followKey (float key) noexcept;

    /** follow one sample at a time with the envelopes in locals, for an owner that runs the
        following inside a loop of its own (next to other work on the same samples); store()
        hands the envelopes back. */
    struct Following
    {
        Gate& gate;
        EnvFollower fast, slow;

        explicit Following (Gate& g) noexcept : gate (g), fast (g.fast), slow (g.slow) {}

        void sample (const float* const* channels, int numChannels, int i) noexcept
        {
            const float peak = peakOf (channels, numChannels, i);
            fast.process (peak);
            slow.process (peak);
        }

        void store() noexcept
        {
            gate.fast = fast;
            gate.slow = slow;
        }
    };

private:
    /** The gain target in dB from the two envelopes (see processSample). */
    float targetDb (float fastLevel, float slowLevel) noexcept;
    /** Threshold, range and ratio where the envelope ratios decide most targets. */
    bool ratioPathHolds() const noexcept;
    /** The bounds for the current threshold, range and ratio. */
    void updateBounds() noexcept;
    /** The target from the bounds, for fast below slow and slow above -70 dB. */
    float boundedTargetDb (float fastLevel, float slowLevel) const noexcept;
    /** Hold, smoothing and the linear gain for a target in dB. */
    float smoothedGain (float targetDb) noexcept;
    float exactTargetDb (float fastLevel, float slowLevel) const noexcept;

    /** Envelope ratios beyond which the target is known without logarithms, for the current
        threshold, range and ratio. */
    struct Bounds
    {
        float thresholdDb = -1.0f, rangeDb = -1.0f, ratio = 0.0f;
        float openRatio = 0.0f, fullRatio = 0.0f;
    };
    Bounds bounds;
    LastValue lastGain;

    static float peakOf (const float* const* channels, int numChannels, int i) noexcept
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, std::abs (channels[c][i])); // a NaN never wins this comparison
        return peak;
    }
    /** process and processKeyed: levels (level (i) for sample i), envelopes, targets, hold and
        smoothing, gains and scaling, each a stage over a piece of the block; the logarithms and
        the powers are taken four at a time. */
    template <typename Level>
    void processRun (float** channels, int numChannels, int n, Level&& level) noexcept;
    /** process and processKeyed through processRun, in SSE2, in the AVX encoding of the same
        operations (three-operand forms, fewer register copies) and in their EVEX encoding (32
        registers): the same output and state bit for bit. */
    void processOwn (float** channels, int numChannels, int n) noexcept;
    __attribute__ ((target ("avx"))) void processOwnAvx (float** channels, int numChannels, int n) noexcept;
    __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void processOwnAvx512 (float** channels, int numChannels, int n) noexcept;
    void processKeyedSse (float** channels, int numChannels, const float* keys, int n) noexcept;
    __attribute__ ((target ("avx"))) void processKeyedAvx (float** channels, int numChannels, const float* keys, int n) noexcept;
    __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl"))) void processKeyedAvx512 (float** channels, int numChannels, const float* keys, int n) noexcept;
    /** The ratio path's targets for a piece where the envelope ratios decide them, into tv; the
        others' indices into which and their envelope values into fastLeft and slowLeft, in order;
        returns their count. */
    static int ratioTargets (const float* fv, const float* sv, float* tv, int len, int* which, float* fastLeft,
                             float* slowLeft, float openRatio, float fullRatio, float rangeDb) noexcept;
    /** Envelopes, target, hold and smoothing for one level; returns the linear gain. */
    float gainFor (float level) noexcept;
    /** The same without the meter. */
    float nextGain (float level) noexcept;
};
} // namespace ambrelo
