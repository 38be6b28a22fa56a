#pragma once

#include "dsp/IirPair.h"
#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
/** The layers work on the first two channels of the chain. */
inline int layerChannels (int numChannels) noexcept
{
    return std::clamp (numChannels, 0, 2);
}

/** Largest |x_c| of sample i; NaN and infinities read as silence. */
inline float peakOf (float* const* channels, int numChannels, int i) noexcept
{
    float p = 0.0f;
    for (int c = 0; c < layerChannels (numChannels); ++c)
        p = std::max (p, std::abs (sanitize (channels[c][i])));
    return p;
}

/** Largest |filter(x_c)| of sample i, each channel through its own filter of the pair. */
inline float peakThrough (IirPair& filter, float* const* channels, int numChannels, int i) noexcept
{
    float p = 0.0f;
    for (int c = 0; c < layerChannels (numChannels); ++c)
        p = std::max (p, std::abs (filter.processSample (c, sanitize (channels[c][i]))));
    return p;
}
} // namespace ambrelo
