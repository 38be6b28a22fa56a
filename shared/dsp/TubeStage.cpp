#include "dsp/TubeStage.h"

#include "dsp/IirPairRun.h"
#include "dsp/OverlappedBlocks.h"

#include <algorithm>
#include <array>
#include <numbers>

namespace ambrelo
{
float TubeStage::postCutoff (double sampleRate) noexcept
{
    return std::min ((float) (0.45 * sampleRate), postHz);
}

float TubeStage::dcCoefficient (double sampleRate) noexcept
{
    return (float) (1.0 - 2.0 * std::numbers::pi * dcHz / sampleRate);
}

void TubeStage::designFilters (IirPair& postFilter, std::array<Oversampler2x, 2>& os, double sampleRate) noexcept
{
    postFilter.reset();
    postFilter.setLowPass (sampleRate, postCutoff (sampleRate), 0.7071f);
    for (auto& o : os)
        o.prepare (sampleRate); // designs its two Butterworth sections in place and resets
}

void TubeStage::prepare (double sampleRate) noexcept
{
    designFilters (post, oversamplers, sampleRate);
    dcCoef = dcCoefficient (sampleRate);
    const double t = std::tanh ((double) bias);
    norm = (float) (1.0 / (1.0 - t * t));
    reset();
}

void TubeStage::processRun (float** channels, int numChannels, int numSamples) noexcept
{
    if (! (amount > 0.0f) || numSamples <= 0 || numChannels <= 0)
        return;
    using Lanes = IirPairRun<1>::Lanes;
    using Mask = int __attribute__ ((vector_size (16)));
    const bool stereo = numChannels > 1;
    const int n = stereo ? 2 : 1;
    const float outGain = norm / drive;

    // Sections 0, 1 up-sample, 2, 3 down-sample, 4 is the output low-pass; channel c in lane c,
    // each lane doing the scalar arithmetic of process. A missing channel 1 runs on zeros and
    // is never written back.
    const auto sectionOf = [this] (int c, int k) -> IirSection& { return TubeStage::section (post, oversamplers, c, k); };
    SectionLanes<5> lanes (sectionOf, stereo);
    auto& z1 = lanes.z1;
    auto& z2 = lanes.z2;
    const auto section = [&lanes] (int k, Lanes v) { return lanes.run (k, v); };
    const auto clearOversampler = [&] (int c)
    {
        for (int k = 0; k < 4; ++k)
            z1[k][c] = z2[k][c] = 0.0f;
    };
    const Lanes k = Lanes { dcCoef, dcCoef, 0.0f, 0.0f };
    Lanes dcIn { dcPrevIn[0], stereo ? dcPrevIn[1] : 0.0f, 0.0f, 0.0f };
    Lanes dcOut { dcPrevOut[0], stereo ? dcPrevOut[1] : 0.0f, 0.0f, 0.0f };
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;

    const auto frameByFrame = [&] (int begin, int end)
    {
        for (int i = begin; i < end; ++i)
        {
            const Lanes x { sanitize (left[i]), stereo ? sanitize (right[i]) : 0.0f, 0.0f, 0.0f };
            // Silence at rest (process's shortcut): every oversampler state of the lane is zero.
            const Lanes zero {};
            Mask still = x == zero;
            for (int s = 0; s < 4; ++s)
                still &= (z1[s] == zero) & (z2[s] == zero);
            bool rest[2] {}, overflow[2] {};
            for (int c = 0; c < n; ++c)
                rest[c] = still[c] != 0 && shaper[(size_t) c].lastX == bias;
            if (rest[0] && (! stereo || rest[1]))
            {
                // Every channel at rest: the oversamplers would give zeros and stay at rest.
                for (int c = 0; c < n; ++c)
                    shaper[(size_t) c].lastFPending = true;
                const Lanes out = k * dcOut + (zero - dcIn);
                dcIn = zero;
                dcOut = out;
                Lanes r = section (4, out);
                const Lanes d = r - r;
                if (! (d[0] + d[1] == 0.0f)) [[unlikely]]
                    for (int c = 0; c < n; ++c)
                        if (! std::isfinite (r[c]))
                        {
                            z1[4][c] = z2[4][c] = 0.0f;
                            r[c] = 0.0f;
                        }
                left[i] = r[0];
                if (stereo)
                    right[i] = r[1];
                continue;
            }

            const Lanes u0 = section (1, section (0, 2.0f * x));
            const Lanes u1 = section (1, section (0, zero));
            Lanes s0 {}, s1 {};
            for (int c = 0; c < n; ++c)
            {
                auto& s = shaper[(size_t) c];
                if (rest[c])
                {
                    s.lastFPending = true;
                    continue;
                }
                // The shaper maps a NaN to silence, which would leave a broken up-sampling state
                // unseen behind it: caught here instead.
                overflow[c] = ! std::isfinite (u0[c]);
                s0[c] = (s.process (drive * u0[c] + bias) - t0) * outGain;
                overflow[c] |= ! std::isfinite (u1[c]);
                s1[c] = (s.process (drive * u1[c] + bias) - t0) * outGain;
            }
            section (3, section (2, s0));
            Lanes y = section (3, section (2, s1));
            for (int c = 0; c < n; ++c)
            {
                if (rest[c])
                    y[c] = 0.0f; // the lane ran on zeros: its states stay zero
                else if (! std::isfinite (y[c])) [[unlikely]]
                {
                    // Oversampler2x::process starts clean.
                    clearOversampler (c);
                    y[c] = 0.0f;
                }
            }

            const Lanes out = k * dcOut + (y - dcIn);
            const Lanes held1 = z1[4], held2 = z2[4];
            dcIn = y;
            dcOut = out;
            Lanes r = section (4, out);
            for (int c = 0; c < n; ++c)
            {
                if (overflow[c]) [[unlikely]]
                {
                    // process rests the channel and gives silence without touching the low-pass.
                    z1[4][c] = held1[c];
                    z2[4][c] = held2[c];
                    clearOversampler (c);
                    dcIn[c] = dcOut[c] = 0.0f;
                    auto& s = shaper[(size_t) c];
                    s.lastX = bias;
                    s.lastF = AdaaTanh::antiderivative (bias);
                    r[c] = 0.0f;
                }
                else if (! std::isfinite (r[c])) [[unlikely]]
                {
                    // IirPair::processSample clears the channel and gives silence.
                    z1[4][c] = z2[4][c] = 0.0f;
                    r[c] = 0.0f;
                }
            }
            left[i] = r[0];
            if (stereo)
                right[i] = r[1];
        }
    };

    // Pieces without a silent sample (where process's shortcut can never apply) go in passes over
    // blocks of the piece: the up-sampling filters, the shapers (library calls, which would
    // otherwise force every lane register to memory on each frame), then the down-sampling
    // filters, DC blocker and low-pass.
    // Only a non-finite value couples a frame to the ones before it; if one shows, the piece is
    // done again frame by frame from the states at its start.
    constexpr int piece = 256, block = 32;
    for (int start = 0; start < numSamples; start += piece)
    {
        const int end = std::min (numSamples, start + piece), length = end - start;
        bool silent = false;
        for (int i = start; i < end; ++i)
            silent |= sanitize (left[i]) == 0.0f || (stereo && sanitize (right[i]) == 0.0f);
        if (silent)
        {
            frameByFrame (start, end);
            continue;
        }
        const std::array<AdaaTanh, 2> shapersAtStart = shaper;
        Lanes held1[5], held2[5];
        for (int s = 0; s < 5; ++s)
        {
            held1[s] = z1[s];
            held2[s] = z2[s];
        }
        const Lanes dcInAtStart = dcIn, dcOutAtStart = dcOut;
        alignas (16) float up[2][2][piece]; // [sub-sample][channel]
        alignas (16) float y[2][piece];
        const auto upFrame = [&] (int j)
        {
            const int i = start + j;
            const Lanes x { sanitize (left[i]), stereo ? sanitize (right[i]) : 0.0f, 0.0f, 0.0f };
            const Lanes u0 = section (1, section (0, 2.0f * x));
            const Lanes u1 = section (1, section (0, Lanes {}));
            up[0][0][j] = u0[0];
            up[0][1][j] = u0[1];
            up[1][0][j] = u1[0];
            up[1][1][j] = u1[1];
        };
        Lanes finite {};
        const auto downFrame = [&] (int j)
        {
            section (3, section (2, Lanes { up[0][0][j], up[0][1][j], 0.0f, 0.0f }));
            const Lanes v = section (3, section (2, Lanes { up[1][0][j], up[1][1][j], 0.0f, 0.0f }));
            finite += v - v; // 0 while every lane is finite, NaN for good after one is not
            // The DC blocker and the low-pass on the frame: the piece's inputs stay in the
            // channels until it is known that no frame needs doing again.
            const Lanes out = k * dcOut + (v - dcIn);
            dcIn = v;
            dcOut = out;
            Lanes r = section (4, out);
            const Lanes d = r - r;
            if (! (d[0] + d[1] == 0.0f)) [[unlikely]]
                for (int c = 0; c < n; ++c)
                    if (! std::isfinite (r[c]))
                    {
                        // IirPair::processSample clears the channel and gives silence.
                        z1[4][c] = z2[4][c] = 0.0f;
                        r[c] = 0.0f;
                    }
            y[0][j] = r[0];
            y[1][j] = r[1];
        };
        // The shaper on each sub-sample in turn, through its run form.
        bool broken = false;
        const auto shapeFrames = [&] (int from, int to)
        {
            for (int c = 0; c < n; ++c)
            {
                alignas (16) float driven[2 * block], shaped[2 * block];
                for (int j = from; j < to; ++j)
                    for (int h = 0; h < 2; ++h)
                    {
                        const float u = up[h][c][j];
                        broken |= ! std::isfinite (u);
                        driven[2 * (j - from) + h] = drive * u + bias;
                    }
                shaper[(size_t) c].processRun (driven, shaped, 2 * (to - from));
                for (int j = from; j < to; ++j)
                    for (int h = 0; h < 2; ++h)
                        up[h][c][j] = (shaped[2 * (j - from) + h] - t0) * outGain;
            }
        };
        // The up-sampling filter of the next block overlaps the down-sampling filter of this one.
        runOverlappedBlocks (length, block, upFrame, shapeFrames, downFrame);
        if (broken || ! (finite[0] + finite[1] == 0.0f)) [[unlikely]]
        {
            shaper = shapersAtStart;
            for (int s = 0; s < 5; ++s)
            {
                z1[s] = held1[s];
                z2[s] = held2[s];
            }
            dcIn = dcInAtStart;
            dcOut = dcOutAtStart;
            frameByFrame (start, end);
            continue;
        }
        std::copy_n (y[0], length, left + start);
        if (stereo)
            std::copy_n (y[1], length, right + start);
    }

    lanes.store (sectionOf);
    for (int c = 0; c < n; ++c)
    {
        dcPrevIn[c] = dcIn[c];
        dcPrevOut[c] = dcOut[c];
    }
}

void TubeStage::restChannel (int c) noexcept
{
    // The output low-pass only ever sees the bounded shaper output, so it keeps its state.
    // Resting on the bias point, so the first sample after a reset is no step on the curve.
    auto& s = shaper[(size_t) c];
    s.lastX = bias;
    s.lastF = AdaaTanh::antiderivative (bias);
    oversamplers[(size_t) c].reset();
    dcPrevIn[c] = 0.0f;
    dcPrevOut[c] = 0.0f;
}

void TubeStage::reset() noexcept
{
    post.reset();
    for (int c = 0; c < 2; ++c)
        restChannel (c);
}

void TubeStage::setDrivePercent (float percent) noexcept
{
    amount = percent > 0.0f ? std::min (percent / 100.0f, 1.0f) : 0.0f;
    drive = 1.0f + 7.0f * amount;
}

void TubeStage::snapFilters (IirPair& postFilter, std::array<Oversampler2x, 2>& os, float (&dcOut)[2]) noexcept
{
    postFilter.snapToZero();
    for (auto& o : os)
        o.snapToZero();
    // The blocker's output memory decays towards the denormal range after the signal stops.
    for (float& v : dcOut)
        if (std::abs (v) <= 1.0e-8f)
            v = 0.0f;
}

void TubeStage::snapToZero() noexcept
{
    snapFilters (post, oversamplers, dcPrevOut);
}
} // namespace ambrelo
