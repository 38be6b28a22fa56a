#pragma once

#include "dsp/IirPair.h"
#include "dsp/SqueezeComp.h"

#include <array>

namespace ambrelo
{
/** The low end of the console channel: the band below the split is compressed and a saturated
    band around the saturation frequency (its harmonics only, without the linear part) is added.
    Everything scales with one amount, 0 to 1; at 0 the block does nothing. */
struct ChannelChain
{
    /** One row of a voicing EQ: frequency, Q, gain in dB at full amount, type. */
    struct Band
    {
        enum Type
        {
            peak = 0,
            lowShelf = 1,
            highShelf = 2
        };
        float hz;
        float q;
        float db;
        int type;
    };

    IirPair lowSplit;    // low-pass at the split, Q 0.7071
    IirPair satBand;     // band-pass at the saturation frequency, Q 1
    IirPair satHighPass; // 1.6 x the saturation frequency, Q 0.7071
    IirPair satLowPass;  // min(0.4 fs, 6 x the saturation frequency), Q 0.7071
    SqueezeComp lowComp; // fast 10 / 120 ms, slow 5 / 2000 ms, ratio 3
    float lowGain = 1.0f;
    float satMix = 0.55f;
    float satMixBase = 0.55f;
    float compBase = 5.0f;
    float amount = 1.0f;
    std::array<float, 2> dcIn {}, dcOut {};
    float dcCoefficient = 0.0f; // 10 Hz

    /** The Tom passes (fs, 90, 5, 80, 0.55, 0). Allocation-free. */
    void prepare (double fs, float splitHz, float compDb, float satHz, float satMixAtFull, float lowGainDb) noexcept;
    void reset() noexcept;
    /** The section amount a (0 .. 1): the compressor amount and the saturation mix follow. */
    void setAmount (float a) noexcept;

    /** One sample frame of up to two channels at index i, in place. */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** Samples 0..n of up to two channels, in place: exactly what process gives sample by sample. */
    void processBlock (float* const* channels, int numChannels, int n) noexcept;

    /** processBlock works in pieces of at most this many samples, its scratch on the stack. */
    static constexpr int piece = 128;

    /** sanitize() on x[0..n), four samples at a time in SSE lanes (the same result per sample). */
    static void sanitizeRun (float* x, int n) noexcept;
    /** x[j] = sanitize (x[j] * g[j]) on x[0..n), four samples at a time in SSE lanes. */
    static void scaleSanitizedRun (float* x, const float* g, int n) noexcept;
    /** to[j] = TransientShaper::peakOf (x, ch, j) on 0..n (up to two channels), four at a time. */
    static void peakRun (const float* const* x, int ch, float* to, int n) noexcept;

    /** Designs one voicing row at amount a into a pair (frequency 20 Hz .. nyq), in place. */
    static void setBand (IirPair& pair, const Band& row, float a, double fs, float nyq) noexcept;

    void snapToZero() noexcept;
};
} // namespace ambrelo
