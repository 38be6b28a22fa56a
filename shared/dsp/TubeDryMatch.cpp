#include "dsp/TubeDryMatch.h"

#include "dsp/TubeStage.h"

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

void TubeDryMatch::snapToZero() noexcept
{
    TubeStage::snapFilters (post, oversamplers, dcPrevOut);
}
} // namespace ambrelo
