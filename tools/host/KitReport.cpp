#include "KitReport.h"

#include <algorithm>
#include <cmath>

namespace ambrelo::host
{
juce::Image drawLagPlot (const std::vector<ChannelHistory>& channels, double seconds, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181c));

    int lo = -10, hi = 10;
    for (const auto& c : channels)
        for (const auto& s : c.samples)
            if (s.locked)
            {
                lo = std::min (lo, s.lagAt48k - 10);
                hi = std::max (hi, s.lagAt48k + 10);
            }
    const juce::Rectangle<float> plot (60.0f, 20.0f, (float) width - 200.0f, (float) height - 60.0f);
    auto x = [&] (double t) { return plot.getX() + (float) (t / std::max (seconds, 1e-9)) * plot.getWidth(); };
    auto y = [&] (double lag) { return plot.getBottom() - (float) ((lag - lo) / (double) (hi - lo)) * plot.getHeight(); };

    g.setFont (13.0f);
    g.setColour (juce::Colour (0xff3a3f47));
    const int step = std::max (1, (hi - lo) / 8 / 10 * 10);
    for (int v = (lo / step) * step; v <= hi; v += step)
    {
        g.drawHorizontalLine ((int) y (v), plot.getX(), plot.getRight());
        g.setColour (juce::Colour (0xffa0a6b0));
        g.drawText (juce::String (v), 0, (int) y (v) - 8, 54, 16, juce::Justification::centredRight);
        g.setColour (juce::Colour (0xff3a3f47));
    }
    for (int s = 0; s <= (int) seconds; ++s)
    {
        g.drawVerticalLine ((int) x (s), plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (0xffa0a6b0));
        g.drawText (juce::String (s) + " s", (int) x (s) - 20, (int) plot.getBottom() + 4, 40, 16, juce::Justification::centred);
        g.setColour (juce::Colour (0xff3a3f47));
    }
    g.setColour (juce::Colour (0xffa0a6b0));
    g.drawText ("lag (samples at 48 kHz)", (int) plot.getX(), 2, 300, 16, juce::Justification::centredLeft);

    const juce::Colour colours[] = { juce::Colour (0xffe0524c), juce::Colour (0xff4cc3e0), juce::Colour (0xffe0c04c),
                                     juce::Colour (0xff7be04c), juce::Colour (0xffc04ce0), juce::Colour (0xffe08a4c),
                                     juce::Colour (0xff4ce0a8), juce::Colour (0xffd0d0d0) };
    for (size_t i = 0; i < channels.size(); ++i)
    {
        const auto colour = colours[i % std::size (colours)];
        g.setColour (colour);
        // Runs of locked samples of one polarity, each drawn as one path so the dashes run on.
        const auto& samples = channels[i].samples;
        for (size_t k = 0; k < samples.size();)
        {
            if (! samples[k].locked)
            {
                ++k;
                continue;
            }
            juce::Path run;
            run.startNewSubPath (x (samples[k].seconds), y (samples[k].lagAt48k));
            const int polarity = samples[k].polarity;
            size_t j = k + 1;
            for (; j < samples.size() && samples[j].locked; ++j)
            {
                run.lineTo (x (samples[j].seconds), y (samples[j].lagAt48k));
                if (samples[j].polarity != polarity)
                    break;
            }
            juce::PathStrokeType stroke (2.5f);
            if (polarity < 0)
            {
                const float dashes[] = { 7.0f, 5.0f };
                juce::Path dashed;
                stroke.createDashedStroke (dashed, run, dashes, 2);
                g.fillPath (dashed);
            }
            else
                g.strokePath (run, stroke);
            k = j < samples.size() && samples[j].locked ? j : j + 1;
        }
        const float ly = plot.getY() + 18.0f * (float) i;
        g.fillRect (plot.getRight() + 14.0f, ly + 6.0f, 16.0f, 3.0f);
        g.drawText (channels[i].name, (int) plot.getRight() + 36, (int) ly, 110, 16, juce::Justification::centredLeft);
    }
    g.setColour (juce::Colour (0xffa0a6b0));
    g.drawText ("dashed: inverted", (int) plot.getRight() + 14, (int) plot.getBottom() - 16, 130, 16, juce::Justification::centredLeft);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::PNGImageFormat png;
    return stream != nullptr && png.writeImageToStream (image, *stream);
}
} // namespace ambrelo::host
