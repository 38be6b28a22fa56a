/*
 * Draws the pictures for the host's reports and measures the spectra that one of them shows. Lock
 * readings become a plot of lag against time. Separately, audio is averaged over FFT frames into
 * sixth-octave bands, and spectra of that form, three to a channel, become a page of panels. The
 * finished images are returned to the caller, who can hand them to writePng. The functions don't
 * call each other and share no state, so each depends on its arguments alone.
 */
#include "KitReport.h"

#include <algorithm>
#include <cmath>

#include <juce_dsp/juce_dsp.h>

namespace ambrelo::host
{
// Goes over the readings twice: first to find the lag range, then to draw each channel in its own
// colour. Times are scaled by `seconds`, so a reading at that time lands on the right edge of the
// plot.
juce::Image drawLagPlot (const std::vector<ChannelHistory>& channels, double seconds, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181c));

    // The range starts at -10 to 10 and only widens, keeping 10 samples of space around each
    // locked lag. Zero is therefore always in view, and hi - lo is at least 20, so y() cannot
    // divide by zero. Readings that are not locked don't count.
    int lo = -10, hi = 10;
    for (const auto& c : channels)
        for (const auto& s : c.samples)
            if (s.locked)
            {
                lo = std::min (lo, s.lagAt48k - 10);
                hi = std::max (hi, s.lagAt48k + 10);
            }
    // The 200 pixels taken from the width leave room for the lag labels on the left and the
    // channel names on the right.
    const juce::Rectangle<float> plot (60.0f, 20.0f, (float) width - 200.0f, (float) height - 60.0f);
    auto x = [&] (double t) { return plot.getX() + (float) (t / std::max (seconds, 1e-9)) * plot.getWidth(); };
    auto y = [&] (double lag) { return plot.getBottom() - (float) ((lag - lo) / (double) (hi - lo)) * plot.getHeight(); };

    g.setFont (13.0f);
    g.setColour (juce::Colour (0xff3a3f47));
    // Integer division rounds the step down to a multiple of ten: a range of 200 gives 25, then
    // 20. Ranges under 80 come out as 0 and are raised to 1, since a step of 0 would never end the
    // loop.
    const int step = std::max (1, (hi - lo) / 8 / 10 * 10);
    // lo is at most -10 and integer division rounds toward zero, so the first line lies inside the
    // plot: lo = -25 with a step of 10 starts at -20.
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
        // Colours repeat after the table's eight, so a ninth channel looks like the first.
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
                // The point where the polarity flips is added before the run ends, and the next
                // run starts from that same point. The line therefore has no gap where it changes
                // between solid and dashed.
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
            // After a flip, j is a locked reading and begins the next run. Otherwise j is an
            // unlocked reading, which can be skipped, or the end of the list. For normal, normal,
            // inverted, unlocked, the runs start at 0 and 2, and k then moves on to 4.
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

// Averages the power of half-overlapping, Hann-windowed frames of 4096 samples, then sums the bins
// into bands a sixth of an octave apart. A signal shorter than one frame returns an empty
// Spectrum, which the drawing code skips.
Spectrum powerSpectrum (const float* signal, int numSamples, double sampleRate, double lowHz)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size, although only the first
    // `size` values are filled with signal.
    std::vector<float> work (2 * size), window (size);
    double windowPower = 0.0;
    for (int k = 0; k < size; ++k)
    {
        window[(size_t) k] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) k / (float) size);
        // The window lowers the power of each frame; its summed squares are kept so the scale can
        // make up for that.
        windowPower += (double) window[(size_t) k] * window[(size_t) k];
    }
    std::vector<double> power (size / 2 + 1, 0.0);
    int frames = 0;
    // Only whole frames are used and the rest of the signal is ignored: 10000 samples give frames
    // at 0, 2048 and 4096, as one at 6144 would run past the end.
    for (int start = 0; start + size <= numSamples; start += size / 2, ++frames)
    {
        // The last transform left its results in the buffer, so all of it is cleared, including
        // the half that the signal does not overwrite.
        std::fill (work.begin(), work.end(), 0.0f);
        for (int k = 0; k < size; ++k)
            work[(size_t) k] = window[(size_t) k] * signal[start + k];
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) work[(size_t) k] * work[(size_t) k];
    }
    Spectrum s;
    if (frames == 0)
        return s;
    // Scaled so that a full-scale sine's bins add up to 0 dB (its power 1/2, both sides).
    const double scale = 2.0 / ((double) frames * windowPower) * 2.0;
    const double binHz = sampleRate / size;
    // Six bands to the octave, up to just below half the sample rate. lowHz must be above zero,
    // because multiplying zero would never move on.
    for (double hz = lowHz; hz < 0.45 * sampleRate; hz *= std::pow (2.0, 1.0 / 6.0))
    {
        // Band edges lie a twelfth of an octave either side of the centre, widened to whole bins.
        // At 48000 Hz a bin is 11.7 Hz, so the 40 Hz band takes bins 3 and 4, and neighbouring low
        // bands share bins. Bin 0, the constant offset, is never included.
        const int lo = std::max (1, (int) std::floor (hz * std::pow (2.0, -1.0 / 12.0) / binHz));
        const int hi = std::min (size / 2, std::max (lo, (int) std::ceil (hz * std::pow (2.0, 1.0 / 12.0) / binHz)));
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];
        s.hz.push_back (hz);
        // The floor of 1e-20 keeps the logarithm finite for silence, which comes out as -200 dB.
        s.db.push_back (10.0 * std::log10 (std::max (sum * scale / 2.0, 1e-20)));
    }
    return s;
}

// Draws one panel per channel, three to a row, above a shared legend. All panels use the same
// decibel range, so their curves can be compared directly.
juce::Image drawBleedSpectra (const std::vector<BleedSpectra>& channels, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181c));
    // Rounds up, so 7 channels take 3 rows. The minimum of 1 keeps panelH from dividing by zero
    // when there are no channels.
    const int columns = 3, rows = std::max (1, ((int) channels.size() + columns - 1) / columns);
    const float panelW = (float) width / (float) columns, panelH = ((float) height - 30.0f) / (float) rows;
    const juce::Colour grid (0xff3a3f47), text (0xffa0a6b0), offColour (0xffe0524c), onColour (0xff4cc3e0), drumColour (0xff6b6f78);
    constexpr double lowHz = 40.0, highHz = 20000.0;
    // The loudest curve sets the top, 120 dB of range below it.
    double loudest = -200.0;
    for (const auto& c : channels)
        for (const auto* s : { &c.off, &c.on, &c.drum })
            for (double v : s->db)
                loudest = std::max (loudest, v);
    // The top is rounded up to the next ten, so no curve is cut off above: a loudest value of -3.2
    // gives 0 at the top and -120 at the bottom.
    const double topDb = std::ceil (loudest / 10.0) * 10.0, bottomDb = topDb - 120.0;

    g.setFont (13.0f);
    g.setColour (offColour);
    g.fillRect (20.0f, (float) height - 19.0f, 16.0f, 3.0f);
    g.setColour (text);
    g.drawText ("bleed, cancelling off", 42, height - 26, 160, 16, juce::Justification::centredLeft);
    g.setColour (onColour);
    g.fillRect (210.0f, (float) height - 19.0f, 16.0f, 3.0f);
    g.setColour (text);
    g.drawText ("what is not the drum, cancelling on", 232, height - 26, 260, 16, juce::Justification::centredLeft);
    g.setColour (drumColour);
    g.fillRect (500.0f, (float) height - 19.0f, 16.0f, 3.0f);
    g.setColour (text);
    g.drawText ("the drum itself", 522, height - 26, 160, 16, juce::Justification::centredLeft);

    for (size_t i = 0; i < channels.size(); ++i)
    {
        const auto& c = channels[i];
        // Panels fill row by row: index 4 is the second panel of the second row.
        const float px = panelW * (float) (i % columns), py = panelH * (float) (i / columns);
        const juce::Rectangle<float> plot (px + 52.0f, py + 26.0f, panelW - 70.0f, panelH - 56.0f);
        // A logarithmic axis, so each octave has the same width: 200 Hz lies about 26 % of the way
        // from 40 Hz to 20 kHz. Values outside the range are clamped to the edge, which keeps the
        // curves inside their panel.
        auto x = [&] (double hz) { return plot.getX() + (float) (std::log (std::clamp (hz, lowHz, highHz) / lowHz) / std::log (highHz / lowHz)) * plot.getWidth(); };
        auto y = [&] (double db) { return plot.getY() + (float) ((topDb - std::clamp (db, bottomDb, topDb)) / (topDb - bottomDb)) * plot.getHeight(); };

        g.setColour (grid);
        for (double db = bottomDb; db <= topDb; db += 20.0)
        {
            g.drawHorizontalLine ((int) y (db), plot.getX(), plot.getRight());
            g.setColour (text);
            g.drawText (juce::String ((int) db), (int) plot.getX() - 48, (int) y (db) - 8, 42, 16, juce::Justification::centredRight);
            g.setColour (grid);
        }
        for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            g.drawVerticalLine ((int) x (hz), plot.getY(), plot.getBottom());
            g.setColour (text);
            g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz), (int) x (hz) - 20,
                        (int) plot.getBottom() + 2, 40, 14, juce::Justification::centred);
            g.setColour (grid);
        }
        g.setColour (juce::Colours::white);
        g.drawText (c.name + " (dB, Hz)", (int) plot.getX(), (int) py + 4, 300, 18, juce::Justification::centredLeft);

        auto curve = [&] (const Spectrum& s, juce::Colour colour, float thickness)
        {
            // An empty spectrum has no first point to start a path from.
            if (s.hz.empty())
                return;
            juce::Path p;
            p.startNewSubPath (x (s.hz[0]), y (s.db[0]));
            for (size_t k = 1; k < s.hz.size(); ++k)
                p.lineTo (x (s.hz[k]), y (s.db[k]));
            g.setColour (colour);
            g.strokePath (p, juce::PathStrokeType (thickness));
        };
        // Later curves cover earlier ones, so the thin reference goes in first and the curve with
        // cancelling on stays visible on top.
        curve (c.drum, drumColour, 1.5f);
        curve (c.off, offColour, 2.0f);
        curve (c.on, onColour, 2.0f);
    }
    return image;
}

// Returns false if the file cannot be opened or the image cannot be written. The old file is
// already gone by then.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE output stream on an existing file writes after its contents, so the old picture is
    // deleted first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::PNGImageFormat png;
    return stream != nullptr && png.writeImageToStream (image, *stream);
}
} // namespace ambrelo::host
