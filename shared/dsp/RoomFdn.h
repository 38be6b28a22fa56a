#pragma once

#include "dsp/AdaaTanh.h"
#include "dsp/DelayLine.h"
#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** Algorithmic room: per channel twelve delay lines in three cascaded groups of four, each group
    mixed into the next by a four-point Householder reflection, with pre-delay, an input high-pass,
    a peak cut at the drum's tuning, light damping, a low leak on line 0 and anti-aliased tanh in
    the feedback. The right channel's lines are 3.7 % longer, which decorrelates the sides. */
struct RoomFdn
{
    static constexpr int linesPerGroup = 4;
    static constexpr int numLines = 12;

    DelayLine lines[2][numLines];
    DelayLine preDelay[2];
    IirPair inputHighPass;
    IirPair tunePeak;
    AdaaTanh saturator[2][linesPerGroup];
    float highPassHz = 250.0f;
    float loopOut[2][linesPerGroup] {};
    float damped[2][linesPerGroup] {};
    float lowLeak[2] {};
    float inputSmooth[2] {};
    float inputCoef = 0.9f;
    float dampingCoef = 0.0f;
    float feedback = 0.0625f;
    float lowLeakCoef = 0.0f;
    double sampleRate = 44100.0;

    /** Sizes every line for sr (the only call that allocates), designs the filters, clears. */
    void prepare (double sr);
    /** Clears lines, loop and filter state without resizing. */
    void reset() noexcept;
    /** The peak cut (-6 dB) follows the drum's tuning: 40 Hz at least, 0.4 sr at most. */
    void setTunePeak (float hz) noexcept;
    /** s in 0..1: loop gain from 0.5 to 0.75, less low leak. */
    void setSustain (float s) noexcept;
    /** Pre-delay in samples, limited to what the line holds (150 ms). */
    void setPreDelay (int samples) noexcept;
    /** Flushes near-denormal filter and loop state; owners call it once per chunk. */
    void snapToZero() noexcept;

    /** Longest stretch (samples) the loop is worked out ahead of the input; prepare limits it
        to the shortest line (and a stretch longer than 64 goes in a multiple of 32), and
        lowering it (tests do) changes nothing but the cost. */
    static constexpr int maxAhead = 256;
    int aheadLimit = maxAhead;

    /** Every line's output for the next stretch of samples (no longer than its shortest delay)
        depends only on what went in before, and so do the later groups' inputs, the sum, the
        saturators and their output: all of that is worked out a stretch ahead, line by line.
        Per sample there remain the input filters, the damping and the first group's writes. The
        results and the state seen from outside are those of processSampleInOrder bit for bit. */
    float processSample (int c, float x) noexcept
    {
        auto& a = ahead[c];
        if (a.pos == a.size) [[unlikely]]
        {
            if (a.resetDue)
            {
                reset();
                return 0.0f;
            }
            if (std::min (aheadLimit, shortestDelay[c]) <= 0)
            {
                flushFirstGroup (c);
                return processSampleInOrder (c, x);
            }
            workAhead (c);
            if (a.resetDue && a.size == 0)
            {
                reset();
                return 0.0f;
            }
        }

        const float v = tunePeak.processSample (c, inputHighPass.processSample (c, preDelay[c].process (sanitize (x))));
        inputSmooth[c] = (1.0f - inputCoef) * inputSmooth[c] + inputCoef * v;
        return loopStep (c, inputSmooth[c]);
    }

    /** processSample on n samples of ch channels (1 or 2), both channels at each sample in turn
        as a caller's loop over samples and channels gives them: the same outputs and state bit
        for bit, with the pre-delay, the input filters and the smoother run over whole stretches,
        both channels in lockstep. in and out may be the same arrays. */
    void processRun (const float* const* in, float* const* out, int ch, int n) noexcept;

    /** The room one sample at a time in the order of its signal flow: the reference for
        processSample, and what runs where a line is too short to work ahead. A room runs through
        one or the other between resets. */
    float processSampleInOrder (int c, float x) noexcept
    {
        const float v = tunePeak.processSample (c, inputHighPass.processSample (c, preDelay[c].process (sanitize (x))));
        inputSmooth[c] = (1.0f - inputCoef) * inputSmooth[c] + inputCoef * v;
        const float in = inputSmooth[c];

        float fb[linesPerGroup];
        for (int k = 0; k < linesPerGroup; ++k)
            fb[k] = damped[c][k] = (1.0f - dampingCoef) * loopOut[c][k] + dampingCoef * damped[c][k];
        lowLeak[c] = 0.99f * lowLeak[c] - fb[0] * lowLeakCoef;

        DelayLine* line = lines[c];
        float o[linesPerGroup];
        o[0] = line[0].process ((lowLeak[c] + fb[0]) * feedback + in);
        for (int k = 1; k < linesPerGroup; ++k)
            o[k] = line[k].process (fb[k] * feedback + in);

        for (int group = 1; group < 3; ++group)
        {
            const float s = o[0] + o[1] + o[2] + o[3];
            for (int k = 0; k < linesPerGroup; ++k)
                o[k] = line[group * linesPerGroup + k].process (2.0f * o[k] - s);
        }

        const float s2 = o[0] + o[1] + o[2] + o[3];
        if (! std::isfinite (s2)) [[unlikely]]
        {
            // Only an input at the edge of the float range gets here; start over from silence.
            reset();
            return 0.0f;
        }
        float drive[linesPerGroup], shaped[linesPerGroup];
        for (int k = 0; k < linesPerGroup; ++k)
            drive[k] = 2.2f * (2.0f * o[k] - s2);
        AdaaTanh::processFour (saturator[c], drive, shaped);
        for (int k = 0; k < linesPerGroup; ++k)
            loopOut[c][k] = shaped[k] / 2.2f;
        return 0.125f * s2;
    }

private:
    /** A channel's stretch worked out ahead: outputs, the saturators' outputs (scaled back) by
        sample, the first group's inputs so far, the next sample to hand out, and whether the sum
        turned non-finite right after the stretch (the room then starts over from silence). */
    struct Ahead
    {
        float out[maxAhead];
        float loop[maxAhead][linesPerGroup];
        float firstIn[linesPerGroup][maxAhead];
        int pos = 0, size = 0;
        bool resetDue = false;
    };
    Ahead ahead[2];
    /** Each channel's shortest line delay, the longest stretch its lines allow. */
    int shortestDelay[2] {};

    void workAhead (int c) noexcept;
    /** workAhead's work, compiled once for SSE2 and once for AVX (workAheadWide), where its
        loops over a stretch run eight floats at a time: exact operations, the same results. */
    inline void workAheadIn (int c) noexcept;
#if defined(__x86_64__) && defined(__GNUC__)
    __attribute__ ((target ("avx"))) void workAheadWide (int c) noexcept;
#endif

    /** processSample past its input filters, with the stretch worked out: the damping, the
        first group's inputs and the loop's outputs for the next sample of channel c. */
    [[gnu::always_inline]] float loopStep (int c, float in) noexcept
    {
        auto& a = ahead[c];
        float fb[linesPerGroup];
        for (int k = 0; k < linesPerGroup; ++k)
            fb[k] = damped[c][k] = (1.0f - dampingCoef) * loopOut[c][k] + dampingCoef * damped[c][k];
        lowLeak[c] = 0.99f * lowLeak[c] - fb[0] * lowLeakCoef;

        // The first group's inputs reach their lines when the next stretch is worked out.
        const int i = a.pos++;
        a.firstIn[0][i] = (lowLeak[c] + fb[0]) * feedback + in;
        for (int k = 1; k < linesPerGroup; ++k)
            a.firstIn[k][i] = fb[k] * feedback + in;
        for (int k = 0; k < linesPerGroup; ++k)
            loopOut[c][k] = a.loop[i][k];
        return a.out[i];
    }

    /** loopStep for n samples of channel c in a row, within its stretch (n <= size - pos), with
        the damping and the low leak in locals. */
    void loopRun (int c, const float* in, float* out, int n) noexcept;
#if defined(__x86_64__) && defined(__GNUC__)
    /** loopRun on both channels at once (each within its stretch), the two channels' four lines
        in the halves of one AVX register, and before it each channel's input smoother on in (the
        filtered input): each lane the arithmetic of the smoother's and loopRun's, the same
        results and state bit for bit. */
    __attribute__ ((target ("avx"))) void loopRunBoth (const float* const* in, float* const* out, int n) noexcept;
#endif

    /** Hands the first group's inputs of the stretch so far to their lines. */
    void flushFirstGroup (int c) noexcept;
};
} // namespace ambrelo
