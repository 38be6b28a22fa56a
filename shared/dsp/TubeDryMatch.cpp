#include "dsp/TubeDryMatch.h"

#include "dsp/IirPairRun.h"
#include "dsp/TubeStage.h"

#include <algorithm>

namespace ambrelo
{
void TubeDryMatch::prepare (double sampleRate) noexcept
{
    TubeStage::designFilters (post, oversamplers, sampleRate);
    dcCoef = TubeStage::dcCoefficient (sampleRate);
    reset();
}

void TubeDryMatch::restChannel (int c) noexcept
{
    // The output low-pass is not fed the bad sample, so it keeps its state.
    oversamplers[(size_t) c].reset();
    dcPrevIn[c] = 0.0f;
    dcPrevOut[c] = 0.0f;
    prevUp[c] = 0.0f;
}

void TubeDryMatch::reset() noexcept
{
    post.reset();
    for (int c = 0; c < 2; ++c)
        restChannel (c);
}

void TubeDryMatch::processRun (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, 2);
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int length = std::min (pieceLength, numSamples - start);
        // Silence takes processSample's rest shortcut, so a piece holding a sample that
        // sanitizes to zero goes sample by sample; without one every sample takes the full path.
        bool lanes = n == 2;
        for (int c = 0; c < n && lanes; ++c)
            for (int i = start; i < start + length && lanes; ++i)
                lanes = sanitize (channels[c][i]) != 0.0f;
        if (lanes && runPiece (channels, start, length))
            continue;
        for (int c = 0; c < n; ++c)
            for (int i = start; i < start + length; ++i)
                channels[c][i] = processSample (c, channels[c][i]);
    }
}

bool TubeDryMatch::runPiece (float* const* channels, int start, int length) noexcept
{
    using Lanes = IirPairRun<1>::Lanes;
    // Sections 0, 1 up-sample, 2, 3 down-sample, 4 is the output low-pass; channel c in lane c,
    // each lane doing the scalar arithmetic of processSample.
    const auto sectionOf = [this] (int c, int k) -> IirSection& { return TubeStage::section (post, oversamplers, c, k); };
    SectionLanes<5> lanes (sectionOf, true);
    const auto section = [&lanes] (int k, Lanes v) { return lanes.run (k, v); };
    const Lanes k { dcCoef, dcCoef, 0.0f, 0.0f };
    const Lanes half { 0.5f, 0.5f, 0.5f, 0.5f };
    const Lanes zero {};
    Lanes prev { prevUp[0], prevUp[1], 0.0f, 0.0f };
    Lanes dcIn { dcPrevIn[0], dcPrevIn[1], 0.0f, 0.0f };
    Lanes dcOut { dcPrevOut[0], dcPrevOut[1], 0.0f, 0.0f };
    // Any non-finite value makes its difference with itself NaN, and NaN stays NaN in the sum.
    Lanes check {};
    float out[2][pieceLength];
    float* const left = channels[0] + start;
    float* const right = channels[1] + start;
    for (int i = 0; i < length; ++i)
    {
        const Lanes x { left[i], right[i], 0.0f, 0.0f };
        const Lanes u0 = section (1, section (0, 2.0f * x));
        const Lanes u1 = section (1, section (0, zero));
        const Lanes m0 = half * (u0 + prev);
        const Lanes m1 = half * (u1 + u0);
        prev = u1;
        section (3, section (2, m0));
        const Lanes y = section (3, section (2, m1));
        const Lanes o = k * dcOut + (y - dcIn);
        dcIn = y;
        dcOut = o;
        const Lanes r = section (4, o);
        check += (u0 - u0) + (u1 - u1) + (o - o) + (r - r);
        out[0][i] = r[0];
        out[1][i] = r[1];
    }
    if (! (check[0] + check[1] == 0.0f)) [[unlikely]]
        return false;
    std::copy_n (out[0], length, left);
    std::copy_n (out[1], length, right);
    lanes.store (sectionOf);
    for (int c = 0; c < 2; ++c)
    {
        prevUp[c] = prev[c];
        dcPrevIn[c] = dcIn[c];
        dcPrevOut[c] = dcOut[c];
    }
    return true;
}

void TubeDryMatch::snapToZero() noexcept
{
    TubeStage::snapFilters (post, oversamplers, dcPrevOut);
}
} // namespace ambrelo
