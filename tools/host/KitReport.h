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

/** A power spectrum on a log-frequency grid: Hann windows of 4096 samples, half overlapping,
    averaged, then each point the mean power of a sixth of an octave around its frequency. */
struct Spectrum
{
    std::vector<double> hz;
    std::vector<double> db; // power per band in dB (a full-scale sine reads -3 dB at its band)
};
Spectrum powerSpectrum (const float* signal, int numSamples, double sampleRate, double lowHz = 40.0);

/** One drum channel's bleed: what is not its drum with cancelling off and on, and its drum. */
struct BleedSpectra
{
    std::string name;
    Spectrum off, on, drum;
};

/** A panel per channel: the bleed with cancelling off (solid) and on (bright), the drum itself
    (faint) for scale; frequency on a log axis, level in dB. */
juce::Image drawBleedSpectra (const std::vector<BleedSpectra>& channels, int width = 1200, int height = 760);

bool writePng (const juce::Image& image, const juce::File& file);
} // namespace ambrelo::host
