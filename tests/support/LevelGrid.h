#pragma once

#include <cmath>
#include <utility>
#include <vector>

namespace ambrelo::test
{
/** Slow levels over many decades, and ratios of fast to slow around every threshold the blocks
    decide on without a division (each with its float neighbours), up to above 1. */
inline std::vector<std::pair<float, float>> levelGrid()
{
    std::vector<std::pair<float, float>> grid;
    const float slows[] = { 0.0f, 1.0e-7f, 1.0e-6f, 1.1e-6f, 0.999e-3f, 1.0e-3f, 1.001e-3f, 0.003f, 0.05f, 0.7f, 3.0f };
    std::vector<float> ratios = { 0.0f, 1.0e-6f, 0.1f, 0.5f, 0.8f, 0.99f, 1.0f, 1.01f, 1.2f, 4.0f };
    for (float t : { 0.29f, 0.3f, 0.44f, 0.45f, 0.46f, 0.999f })
    {
        float up = t, down = t;
        for (int k = 0; k < 8; ++k)
        {
            ratios.push_back (up);
            ratios.push_back (down);
            up = std::nextafter (up, 2.0f);
            down = std::nextafter (down, 0.0f);
        }
    }
    for (float s : slows)
        for (float r : ratios)
        {
            grid.emplace_back (r * s, s);
            grid.emplace_back (std::nextafter (r * s, 0.0f), s);
            grid.emplace_back (std::nextafter (r * s, 1.0f), s);
        }
    return grid;
}
} // namespace ambrelo::test
