/*
 * The lamp keeps the last state it read from its source in shown. paint draws from that copy and
 * the timer refreshes it, so painting never calls the source.
 */
#include "CenterLamp.h"

#include "ui/Palette.h"

CenterLamp::CenterLamp (std::function<int()> stateSource) : source (std::move (stateSource))
{
    setInterceptsMouseClicks (false, false);
    // An empty function would throw when called, so without a source shown stays 0.
    if (source)
        shown = source();
    startTimerHz (10);
}

CenterLamp::~CenterLamp()
{
    stopTimer();
}

void CenterLamp::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float h = b.getHeight();
    const float s = juce::jmin (b.getWidth(), h);
    const auto fill = shown == 2 ? palette::green : shown == 1 ? palette::amber : palette::inkSoft.withAlpha (0.35f);
    g.setColour (fill);
    // In a 96 by 20 area s is 20, so the dot is 8.8 wide and high and sits 5.6 in from the left
    // and the top.
    g.fillEllipse (b.getX() + 0.28f * h, b.getY() + 0.28f * h, juce::jmax (0.0f, s - 0.56f * h), juce::jmax (0.0f, 0.44f * h));

    g.setColour (shown <= 0 ? palette::inkSoft : palette::ink);
    g.setFont (juce::Font (juce::FontOptions (10.0f, juce::Font::bold)));
    g.drawText ("CENTER", juce::Rectangle<float> (b.getX() + s + 6.0f, b.getY(), juce::jmax (0.0f, b.getWidth() - s - 12.0f), h),
                juce::Justification::centredLeft, true);
}

void CenterLamp::timerCallback()
{
    if (! source)
        return;
    const int now = source();
    if (now != shown)
    {
        shown = now;
        repaint();
    }
}
