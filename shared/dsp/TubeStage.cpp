#include "dsp/TubeStage.h"

#include <algorithm>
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
