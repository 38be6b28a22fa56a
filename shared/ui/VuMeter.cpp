/*
 * Turns two atomic peaks into a falling level and a held peak per channel and draws them as rows
 * of segments. The timer does this in linear gain and asks for a repaint when something moves;
 * paint() shares out the height, and drawBar() converts to decibels. Reading a peak resets it to
 * zero, so two meters on one source would take peaks from each other.
 */
#include "ui/VuMeter.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

#include <cmath>

namespace ambrelo
{
namespace
{
constexpr int segments = 32;
constexpr float floorDb = -40.0f;
constexpr float spanDb = 43.0f;    // -40 .. +3 dB
constexpr int holdTicksFull = 36;  // 1.2 s at 30 Hz
// Applied once per tick: 30 ticks multiply to 0.1, which is 20 dB down.
const float fallPerTick = std::pow (10.0f, -1.0f / 30.0f); // 20 dB/s at 30 Hz
const float holdFallPerTick = std::pow (10.0f, -0.05f);    // 1 dB per tick

// Maps decibels to the bar's length: -40 gives 0, 0 dB gives 40 / 43 = 0.930, and +3 or more gives
// 1.
float fractionOf (float db)
{
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / spanDb);
}

// Zero has no logarithm, so it goes straight to the floor. A gain of 0.5 gives about -6 dB.
float toDb (float linear)
{
    return linear > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (linear)) : floorDb;
}
} // namespace

VuMeter::VuMeter (std::atomic<float>* src) : source (src)
{
    setOpaque (false);
    startTimerHz (30);
}

VuMeter::~VuMeter()
{
    stopTimer();
}

void VuMeter::setSource (std::atomic<float>* newSource, bool bracket)
{
    // Must point at two consecutive atomics, or be null, which the timer takes as silence.
    source = newSource;
    showInputBracket = bracket;
    // Without this the old source's levels would go on falling in the new source's display.
    clear();
}

void VuMeter::clear()
{
    level = {};
    hold = {};
    holdTicks = {};
    repaint();
}

void VuMeter::timerCallback()
{
    bool moved = false;
    for (size_t c = 0; c < 2; ++c)
    {
        // Exchange, so no peak between two reads is lost.
        const auto p = source != nullptr ? source[c].exchange (0.0f) : 0.0f;

        if (p > level[c])
        {
            level[c] = p;
            moved = true;
        }
        else if (level[c] > 0.0f)
        {
            level[c] *= fallPerTick;
            moved = true;
        }

        if (p >= hold[c] && p > 0.0f)
        {
            // A peak equal to the hold restarts the wait but changes nothing on screen, so it asks
            // for no repaint.
            moved = moved || p > hold[c];
            hold[c] = p;
            holdTicks[c] = holdTicksFull;
        }
        else if (holdTicks[c] > 0)
        {
            // The hold stands still for 36 ticks and starts to fall on the next one.
            --holdTicks[c];
        }
        else if (hold[c] > 0.0f)
        {
            hold[c] *= holdFallPerTick;
            moved = true;
        }
    }
    if (moved)
        repaint();
}

void VuMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float lvl, float hld) const
{
    const auto f = fractionOf (toDb (lvl));
    // A hold at 0 dB lands at 0.930 * 32 = 29.8, so segment 29; with no hold, -1 matches no
    // segment.
    const int holdSegment = hld > 0.0f ? (int) (fractionOf (toDb (hld)) * (float) segments) : -1;
    const auto step = bar.getWidth() / (float) segments;

    for (int i = 0; i < segments; ++i)
    {
        const juce::Rectangle<float> seg (bar.getX() + (float) i * step, bar.getY(), step - 2.4f, bar.getHeight());
        // A segment lights when the level reaches its middle. At -20 dB f is 20 / 43 = 0.465, so
        // segment 14 (0.453) is the last one lit and 15 (0.484) stays dark.
        const auto centre = ((float) i + 0.5f) / (float) segments;
        const bool lit = centre <= f;
        const bool isHold = i == holdSegment;
        if (! lit && ! isHold)
        {
            g.setColour (palette::screenUnlit);
            g.fillRoundedRectangle (seg, 1.0f);
            continue;
        }

        // 40 / 43 is 0 dB on this scale; segments 30 and 31 have their middles above it.
        const auto colour = centre > 40.0f / 43.0f ? palette::meterOver : palette::neon;
        const auto glowAlpha = lit ? 0.15f : 0.09f;
        // The widest and faintest layer goes first, so the glow grows stronger towards the
        // segment.
        for (int n = 3; n >= 1; --n)
        {
            const auto nf = (float) n;
            g.setColour (colour.withAlpha (glowAlpha / nf));
            g.fillRoundedRectangle (seg.expanded (1.9f * nf, 0.72f * 1.9f * nf), 0.76f * nf + 2.0f);
        }
        g.setColour (lit ? colour : colour.withAlpha (0.8f));
        g.fillRoundedRectangle (seg, 1.0f);
        if (lit)
        {
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            g.fillRoundedRectangle (seg.getX() + 0.28f * seg.getWidth(), seg.getY() + 0.34f * seg.getHeight(),
                                    0.44f * seg.getWidth(), 0.32f * seg.getHeight(), 0.8f);
        }
    }
}

void VuMeter::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (palette::screen);
    g.fillRoundedRectangle (r, 6.0f);

    const auto top = r.getY() + 6.0f;
    const auto b = juce::jmax (0.0f, r.getHeight() - 12.0f);
    const auto scaleBand = juce::jmin (b, 10.0f);
    const auto scaleTop = top + b - scaleBand;
    const auto d = b - scaleBand;
    // The bars share what the scale leaves. A height of 60 gives b = 48 and d = 38, so two bars of
    // 17.5 and a gap of 3. In a very low component the bars shrink to 0 before anything turns
    // negative.
    const auto barHeight = juce::jmax (0.0f, juce::jmin (d, (d - 3.0f) / 2.0f));
    const auto gap = juce::jmax (0.0f, juce::jmin (d - 2.0f * barHeight, 3.0f));
    const auto barX = r.getX() + 8.0f;
    const auto barW = juce::jmax (0.0f, r.getWidth() - 16.0f);

    drawBar (g, { barX, top, barW, barHeight }, level[0], hold[0]);
    drawBar (g, { barX, top + barHeight + gap, barW, barHeight }, level[1], hold[1]);

    // Uses the bars' own mapping, so the scale and bracket line up with the segments.
    auto xAt = [barX, barW] (float db) { return barX + barW * fractionOf (db); };

    if (showInputBracket)
    {
        // Where the loudest hits of a well-set input should land.
        const auto lineY = scaleTop - 1.5f;
        const auto x0 = xAt (-18.0f), x1 = xAt (-0.3f);
        g.setColour (juce::Colour (0xFF7EF0C2).withAlpha (0.75f));
        g.drawLine (x0, lineY, x1, lineY, 1.2f);
        g.drawLine (x0, scaleTop - 4.5f, x0, scaleTop, 1.2f);
        g.drawLine (x1, scaleTop - 4.5f, x1, scaleTop, 1.2f);
    }

    g.setFont (look::font (7.5f));
    for (const auto db : { -30, -20, -10, -5, 0 })
    {
        g.setColour (db < 0 ? palette::neon.withAlpha (0.5f) : palette::meterOver.withAlpha (0.8f));
        g.drawText (juce::String (db), juce::Rectangle<float> (xAt ((float) db) - 12.0f, scaleTop, 24.0f, 9.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.2f);
}
} // namespace ambrelo
