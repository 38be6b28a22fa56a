#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// The kit's run as a page a mixing engineer reads: a Markdown file with plots drawn by JUCE's
// own graphics to PNG.
namespace ambrelo::host
{
struct LockSample
{
    double seconds;
    bool locked;
    int lagAt48k;
    int polarity;
};

struct ChannelHistory
{
    std::string name;
    std::vector<LockSample> samples;
};

/** Draws every channel's lag (samples at 48 kHz) over time, a line per channel, dashed where
    the polarity is inverted, nothing where it is not locked. */
juce::Image drawLagPlot (const std::vector<ChannelHistory>& channels, double seconds, int width = 900, int height = 420);

bool writePng (const juce::Image& image, const juce::File& file);
} // namespace ambrelo::host
