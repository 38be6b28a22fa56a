/*
 * Polls one slot fifteen times a second and draws a dot with a line of text beside it. Each tick
 * asks the supplier for the slot, lets the reader fetch its fields and stores the outcome, which
 * getText() and paint() then show without touching the reader.
 */
#include "ui/SatelliteLamp.h"

#include "frame/Utf8.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace ambrelo
{
void drawLampDot (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The inset goes by the height: a box of 100 by 16 gets a dot 4.48 in from the left and top
    // and 16 - 8.96 = 7.04 across.
    const auto h = r.getHeight();
    const auto s = juce::jmin (r.getWidth(), h);
    g.setColour (colour);
    g.fillEllipse (r.getX() + 0.28f * h, r.getY() + 0.28f * h, s - 0.56f * h, h - 0.56f * h);
}

juce::Rectangle<float> lampTextArea (juce::Rectangle<float> r)
{
    // Leaves 6 on both sides of the text: a box of 100 by 16 gives text from 22 to 94.
    const auto s = juce::jmin (r.getWidth(), r.getHeight());
    return { r.getX() + s + 6.0f, r.getY(), r.getWidth() - s - 12.0f, r.getHeight() };
}

SatelliteLamp::SatelliteLamp (juce::String lampName, std::function<int()> supplier, Reader r)
    : slotSupplier (std::move (supplier)), reader (std::move (r)), name (std::move (lampName))
{
    startTimerHz (15);
}

SatelliteLamp::~SatelliteLamp()
{
    stopTimer();
}

juce::String SatelliteLamp::trackNameFromBytes (const char* bytes64)
{
    unsigned char copy[64];
    std::memcpy (copy, bytes64, sizeof (copy));
    copy[63] = 0; // whatever the writer left there

    // Bytes from another library may be anything: keep the well-formed characters only.
    char clean[64];
    // Grows only together with i and never runs ahead of it, so what fits in copy also fits in
    // clean, terminator included.
    int length = 0;
    for (int i = 0; copy[i] != 0;)
    {
        const int n = wellFormedUtf8Length (copy + i, sizeof (copy) - (size_t) i);
        if (n == 0)
        {
            // Drop a single byte, so a good character right after a broken one is still found.
            ++i;
            continue;
        }
        std::memcpy (clean + length, copy + i, (size_t) n);
        length += n;
        i += n;
    }
    clean[length] = 0;
    return juce::String::fromUTF8 (clean, length);
}

void SatelliteLamp::timerCallback()
{
    slot = juce::jlimit (0, 7, slotSupplier ? slotSupplier() : 0);
    const auto reading = reader ? reader (slot) : SatelliteReading {};
    // A write up to 1499 ms old keeps the lamp lit, provided the slot is active and its peak is
    // above 1e-5 (-100 dB).
    const auto now = (juce::uint32) juce::Time::getMillisecondCounterHiRes();
    // Unsigned difference: a write time ahead of the clock reads as stale, not fresh.
    lit = reading.active && reading.peak > 1e-5f && now - reading.writeTimeMs <= 1499u;
    trackName = reading.trackName;
    // The track name may change at any time.
    repaint();
}

// Slots count from 0 but are shown from 1: name "RX", slot 2 and no track name give "RX 3 · Link
// 3".
juce::String SatelliteLamp::getText() const
{
    const auto shownName = trackName.isNotEmpty() ? trackName : "Link " + juce::String (slot + 1);
    return (name.isNotEmpty() ? name + " " : juce::String()) + juce::String (slot + 1)
           + juce::String::fromUTF8 (" \xc2\xb7 ") + shownName;
}

void SatelliteLamp::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    drawLampDot (g, r, lit ? palette::green : palette::inkSoft.withAlpha (0.35f));
    g.setColour (lit ? palette::ink : palette::inkSoft);
    g.setFont (look::font (10.0f));
    g.drawText (getText(), lampTextArea (r), juce::Justification::centredLeft, true);
}
} // namespace ambrelo
