#include "dsp/AdaaTanh.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
double AdaaTanh::antiderivative (double v) noexcept
{
    const double a = std::abs (v);
    return a + std::log1p (std::exp (-2.0 * a)) - (double) 0.6931472f;
}

float AdaaTanh::process (float x) noexcept
{
    // NaN becomes silence and infinities the clamp, so the state never holds either.
    if (std::isnan (x)) [[unlikely]]
        x = 0.0f;
    x = std::clamp (x, -inputLimit, inputLimit);

    const double fx = antiderivative (x);
    float y;
    if (std::abs (x - lastX) < minStep)
        y = std::tanh (0.5f * (x + lastX));
    else
        y = (float) ((fx - lastF) / ((double) x - (double) lastX));

    lastX = x;
    lastF = fx;
    return y;
}
} // namespace ambrelo
