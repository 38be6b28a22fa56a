#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ambrelo
{
/** Shows the state of the time alignment against the Snare and whether the polarity is flipped. */
class SyncLamp : public juce::Component, public juce::Timer
{
public:
    /** stateSupplier: 0 off, 1 measuring, 2 locked, 3 hub (this instance is the reference);
        polaritySupplier: +1 or -1. Both must be set. Read at 10 Hz. */
    SyncLamp (std::function<int()> stateSupplier, std::function<float()> polaritySupplier);
    ~SyncLamp() override;

    int getState() const noexcept { return state; }
    bool isFlipped() const noexcept { return flipped; }
    juce::String getText() const;
    juce::Colour dotColour() const;

    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    std::function<int()> stateSupplier;
    std::function<float()> polaritySupplier;
    int state = 0;
    bool flipped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncLamp)
};
} // namespace ambrelo
