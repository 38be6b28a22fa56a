#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace ambrelo
{
/** A two-channel LED meter of 32 segments over -40..+3 dB with peak hold, fed by two consecutive
    atomic peaks that the audio thread raises and the meter takes by exchange with 0. */
class VuMeter : public juce::Component, public juce::Timer
{
public:
    explicit VuMeter (std::atomic<float>* source);
    ~VuMeter() override;

    /** Switches the peaks shown (and the input bracket) and starts the display afresh. */
    void setSource (std::atomic<float>* newSource, bool showInputBracket);
    /** Clears the displayed levels and holds. */
    void clear();

    float getLevel (int channel) const noexcept { return level[(size_t) channel]; }
    float getHold (int channel) const noexcept { return hold[(size_t) channel]; }
    bool isShowingInputBracket() const noexcept { return showInputBracket; }

    /** One 30 Hz step of the ballistics. */
    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    void drawBar (juce::Graphics&, juce::Rectangle<float> bar, float level, float hold) const;

    std::atomic<float>* source = nullptr;
    bool showInputBracket = false;
    std::array<float, 2> level {}, hold {};
    std::array<int, 2> holdTicks {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
} // namespace ambrelo
