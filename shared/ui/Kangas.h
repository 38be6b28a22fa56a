#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ambrelo
{
/** The editor's full-size canvas: laid out and drawn in base coordinates by the editor's own
    functions, and scaled as a whole by a transform. */
class Kangas : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> paintHook;
    std::function<void()> resizedHook;

    void paint (juce::Graphics& g) override
    {
        if (paintHook)
            paintHook (g);
    }

    void resized() override
    {
        if (resizedHook)
            resizedHook();
    }
};
} // namespace ambrelo
