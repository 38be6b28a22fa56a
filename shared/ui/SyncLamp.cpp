/*
 * Reads the alignment state and the polarity ten times a second and repaints when either has
 * changed. Text, dot and text colour all come from the stored pair, so they agree within one
 * frame.
 */
#include "ui/SyncLamp.h"

#include "ui/Palette.h"
#include "ui/SatelliteLamp.h"
#include "ui/look/Drawing.h"

namespace ambrelo
{
SyncLamp::SyncLamp (std::function<int()> s, std::function<float()> p)
    : stateSupplier (std::move (s)), polaritySupplier (std::move (p))
{
    jassert (stateSupplier && polaritySupplier);
    startTimerHz (10);
}

SyncLamp::~SyncLamp()
{
    stopTimer();
}

void SyncLamp::timerCallback()
{
    // jassert does nothing in a release build, so a supplier left unset still has to give a usable
    // value: state 0, not flipped.
    const auto newState = stateSupplier ? stateSupplier() : 0;
    const auto newFlipped = polaritySupplier ? polaritySupplier() < 0.0f : false;
    if (newState != state || newFlipped != flipped)
    {
        state = newState;
        flipped = newFlipped;
        repaint();
    }
}

juce::Colour SyncLamp::dotColour() const
{
    switch (state)
    {
        case 3: return palette::blue;
        case 2: return palette::green;
        case 1: return palette::amber;
        default: return palette::inkSoft.withAlpha (0.35f);
    }
}

juce::String SyncLamp::getText() const
{
    // State 3 with flipped polarity reads "HUB Ø"; every other state, off included, reads "SYNC".
    return juce::String (state == 3 ? "HUB" : "SYNC") + (flipped ? juce::String::fromUTF8 (" \xc3\x98") : juce::String());
}

void SyncLamp::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    drawLampDot (g, r, dotColour());
    g.setColour (state <= 0 ? palette::inkSoft : palette::ink);
    g.setFont (look::font (10.0f));
    g.drawText (getText(), lampTextArea (r), juce::Justification::centredLeft, true);
}
} // namespace ambrelo
