#pragma once

#include "dsp/CpuFeatures.h"

#include <cstddef>
#include <vector>

namespace ambrelo
{
/** A stereo convolution without latency for long responses, at the same cost per sample whatever
    the call size. The response's first firstBlock taps run directly in the time domain; the rest
    is cut into uniform partitions whose size grows along the response (firstBlock, then 8 or 16
    times more, up to largestBlock). Each size transforms a block of B inputs (the two channels in
    one complex transform) when it ends and sums its products with every partition of that size
    (frequency-domain delay line, all partitions of a bin in registers). The smaller sizes start B
    taps in and sum at the block's end; the largest starts 2 B in and spreads its sums over the
    block after, a share of the bins per call, so a boundary costs one forward and one inverse
    transform per size, never the products of the whole tail. Non-finite input enters as silence
    and nothing non-finite or denormal comes out. */
struct PartitionedConvolver
{
    /** Channel c convolves with response[min (c, numResponses - 1)] (length samples each); length
        0 makes a silent convolver. Allocates. */
    void prepare (const float* const* response, int numResponses, int length);

    /** Clears the inputs heard so far. */
    void reset() noexcept;

    /** out[c][i] = the convolution at that sample, for both channels; in and out may be the same
        arrays. Any n. */
    void process (const float* const* in, float* const* out, int n) noexcept;

    /** The response's length in samples (0 for none), under the name the engine it replaced gave
        it, so callers that read it stay as they are. */
    int getCurrentIRSize() const noexcept { return responseLength; }

    /** The direct taps and, per partition size, where it starts and how many partitions it has:
        for tests. */
    int directTaps() const noexcept { return direct; }
    int numStages() const noexcept { return (int) stages.size(); }
    int stageBlock (int s) const noexcept { return stages[(std::size_t) s].block; }
    int stageOffset (int s) const noexcept { return stages[(std::size_t) s].offset; }
    int stagePartitions (int s) const noexcept { return stages[(std::size_t) s].partitions; }

    /** The first partition size (also the number of direct taps); then each size is growth
        times the last up to largest: 8 up to 4096 for responses of up to 16 times 4096 taps (1.36 s
        at 48 kHz), 16 up to largestBlock for longer ones. Chosen by measuring the rooms' responses
        (1-1.4 s at 44.1-192 kHz): fewer sizes cost fewer transforms, fewer partitions fewer
        products. */
    static constexpr int firstBlock = 64;
    static constexpr int largestBlock = 8192;

private:
    /** A complex transform of a power-of-two size (16 or more) on split arrays (real parts,
        imaginary parts): forward in place from natural order to bit-reversed order; inverse
        (unscaled) back, of which only the second half is kept (overlap-save), written to outRe and
        outIm (re and im are overwritten). */
    struct Fft
    {
        int size = 0;
        /** cos and -sin of 2 pi j / len at [len / 2 + j], for each len from 2 to size. */
        std::vector<float> twRe, twIm;
        /** cos and -sin of 2 pi 3 j / (4 q) at [q + j], for each q from 1 to size / 2. */
        std::vector<float> tw3Re, tw3Im;

        void prepare (int n);
        /** width: the widest form of the passes to run (every form gives the same output bit for
            bit), as the processor allows. */
        void forward (float* re, float* im, cpu::Width width) const noexcept;
        /** The forward of the points whose halves lie at lo and hi, into re and im. */
        void forward (const float* loRe, const float* hiRe, const float* loIm, const float* hiIm, float* re,
                      float* im, cpu::Width width) const noexcept;
        void inverse (float* re, float* im, float* outRe, float* outIm, cpu::Width width) const noexcept;

    private:
        /** Transforms larger than this (in points) run each quarter span to the end on its own. */
        static constexpr int blockedSize = 2048;
        void forwardOf (int n, const float* loRe, const float* hiRe, const float* loIm, const float* hiIm, float* re,
                        float* im, cpu::Width width) const noexcept;
        /** outRe null: every pass in place, the last one whole (a quarter span of a larger one). */
        void inverseOf (int n, float* re, float* im, float* outRe, float* outIm, cpu::Width width) const noexcept;
    };

    /** Partitions of one size: spectra in split form, 16 bins (real parts, then imaginary parts) per
        group, in the transform's bit-reversed order; slot 0's imaginary part holds the Nyquist
        bin's real part. Both channels share one
        complex transform: left in its real part, right in its imaginary part. The responses and
        the ring of inputs keep a group's partitions side by side (per partition left's 32 floats,
        then right's), so the products of a group read straight on, in 4, 8 or 16 lanes. */
    struct Stage
    {
        int block = 0, partitions = 0, groups = 0, offset = 0;
        /** Summed over the block after (the size starts at twice itself in), or all at once at
            the block's end (it starts at its own size in). */
        bool sliced = false;
        Fft fft;
        // The spectra of the response and the ring of input spectra (the newest at slot newest,
        // older ones after it), both channels; per channel the sum for the next output block
        // (groups one after another) and the output block being played. The last two input
        // blocks are read from the convolver's input ring.
        std::vector<float> response, inputs;
        std::vector<float> sum[2], output[2];
        int newest = 0, pos = 0, groupsDone = 0;
    };

    /** Splits the transform of left + i right (bit-reversed in re/im) into the two channels'
        spectra (twice each, one bin of each conjugate pair), written grouped to left and right,
        groupStride floats from one group to the next; join puts two such spectra (groups one after
        another) back into one. width: their widest form to run (the same output bit for bit). */
    static void split (const Fft& fft, const float* re, const float* im, float* left, float* right,
                       std::size_t groupStride, cpu::Width width) noexcept;
    static void join (const Fft& fft, const float* left, const float* right, float* re, float* im,
                      cpu::Width width) noexcept;

    void accumulate (Stage& s, int groupsTo) noexcept;
    void endBlock (Stage& s) noexcept;
    void transformInput (Stage& s) noexcept;

    /** The widest forms of the kernels this call runs (asked once per call and prepare). */
    cpu::Width width = cpu::Width::sse2;
    int channelsOfResponse = 1;
    int responseLength = 0;
    int direct = 0;
    /** Per channel: the direct taps, reversed and each repeated 4 times. */
    std::vector<float> directTapsBroadcast[2];
    /** Per channel: the input history for the direct taps, direct - 1 past samples then the run. */
    std::vector<float> line[2];
    int lineFill = 0;
    /** Per channel: the last inputs, twice the largest size (0 without partitions), written at
        ringPos. Every size divides it and its blocks start at multiples of their size, so each
        size's last two blocks lie in it unbroken (one copy of the input for all sizes). */
    std::vector<float> ring[2];
    int ringPos = 0;
    std::vector<Stage> stages;
    std::vector<float> scratchRe, scratchIm;
    bool silent = true;

    static constexpr int lineRun = 256;
    /** The most partition sizes (3 for every response length; the wide output pass keeps one
        pointer per size on the stack). */
    static constexpr int maxStages = 4;
    /** Bins per group of a spectrum (real parts, then imaginary parts): one AVX-512 register. */
    static constexpr int groupBins = 16;
};
} // namespace ambrelo
