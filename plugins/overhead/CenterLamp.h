#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The centre aligner's lamp, captioned "CENTER": green while locked, amber while measuring,
    dim otherwise. Polls its source at 10 Hz and repaints only on a change. */
class CenterLamp : public juce::Component, public juce::Timer
{
public:
    explicit CenterLamp (std::function<int()> stateSource);
    ~CenterLamp() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    int getShownState() const noexcept { return shown; }

private:
    std::function<int()> source;
    int shown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CenterLamp)
};
