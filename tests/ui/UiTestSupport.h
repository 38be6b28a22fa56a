/*
 * Gives UI tests a processor with a fixed parameter set, a counter of parameter notifications and
 * a fixture that starts JUCE without a window. A test binds a widget to the processor's apvts,
 * changes a parameter or the widget, and then compares parameter values, counts or the pixels of a
 * rendered image. The counter keeps a reference to the processor and unregisters in its
 * destructor, so the processor has to be created first and destroyed last.
 */
#pragma once

#include "frame/Parameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrelo::test
{
/** A processor with nothing but a small parameter set, for binding widgets. */
class ParamsProcessor : public juce::AudioProcessor
{
public:
    ParamsProcessor() : apvts (*this, nullptr, "PARAMS", layout()) {}

    // Static, so it needs no finished object while apvts is being constructed. Tests calculate
    // with these ranges and defaults: as gain defaults to 40, a link from 0 to 75 gives 20 at
    // position 0.25 and 57.5 at 0.75. Changing a number here shifts such expected results.
    static ParameterLayout layout()
    {
        ParameterLayout l;
        addFloatParam (l, "gain", "Gain", { 0.0f, 100.0f, 0.1f }, 40.0f, "%");
        addFloatParam (l, "bipolar", "Bipolar", { -12.0f, 12.0f, 0.01f }, 0.0f, "dB");
        addFloatParam (l, "skewed", "Skewed", { 20.0f, 600.0f, 1.0f, 0.6f }, 325.0f, "ms");
        addFloatParam (l, "slot", "Link", { 1.0f, 8.0f, 1.0f }, 1.0f, "");
        addFloatParam (l, "tail", "Tail", { -100.0f, 100.0f, 0.1f }, -4.8f, "%");
        addFloatParam (l, "level", "Level", { 0.0f, 18.0f, 0.01f }, 12.67f, "dB");
        addFloatParam (l, "place", "Place", { -12.0f, 12.0f, 0.1f }, -5.3f, "st");
        addChoiceParam (l, "listen", "Listen", { "Off", "Sat", "Bleed" }, 0);
        addBoolParam (l, "onA", "A", true);
        addBoolParam (l, "onB", "B", false);
        return l;
    }

    // Returns the value in the parameter's own units, whereas setValueNotifyingHost() on param()
    // takes 0 to 1. Both look-ups dereference their result at once, so the id must be one from
    // layout().
    float value (const char* id) { return apvts.getRawParameterValue (id)->load(); }
    juce::RangedAudioParameter& param (const char* id) { return *apvts.getParameter (id); }

    const juce::String getName() const override { return "Params"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

/** Counts every parameter write, so a fit can be shown to write nothing. */
struct WriteCounter : juce::AudioProcessorParameter::Listener
{
    explicit WriteCounter (juce::AudioProcessor& p) : proc (p)
    {
        for (auto* param : proc.getParameters())
            param->addListener (this);
    }
    ~WriteCounter() override
    {
        for (auto* param : proc.getParameters())
            param->removeListener (this);
    }
    // Counts notifications rather than differences: JUCE also calls this when a parameter is set
    // to the value it already has.
    void parameterValueChanged (int, float) override { ++writes; }
    void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }

    juce::AudioProcessor& proc;
    int writes = 0, begins = 0, ends = 0;
};

/** The GUI side of JUCE, without a window; widgets render into images. */
class UiTest : public ::testing::Test
{
protected:
    /** Renders a component into an image at its own size. */
    static juce::Image render (juce::Component& c, float scale = 1.0f)
    {
        // The image measures the component's size times scale, so areas given to countNear() must
        // be scaled too: 268 by 62 at scale 2 becomes 536 by 124.
        return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    }

    /** Writes an image for a look by eye, when AMBRELO_UI_PNG_DIR names a folder. */
    static void saveForInspection (const juce::Image& image, const juce::String& name)
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("AMBRELO_UI_PNG_DIR", {});
        if (dir.isEmpty())
            return;
        juce::File file = juce::File (dir).getChildFile (name + ".png");
        // FileOutputStream continues at the end of an existing file, so an older image has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** A mouse event on c, for driving handlers directly (there is no real mouse here). */
    static juce::MouseEvent mouseEvent (juce::Component& c, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, {}, now, clicks, false);
    }

    /** Counts the pixels of image within area whose colour is close to colour. */
    static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        int n = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // Keeps the loops inside the pixel data; an area wholly outside the image becomes empty
        // and gives 0.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = data.getPixelColour (x, y);
                // The tolerance applies to each channel by itself: at 8 around (0, 255, 0), an
                // opaque (8, 247, 0) counts and (9, 255, 0) does not.
                if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                    && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() > 200)
                    ++n;
            }
        return n;
    }

    // As a base class member it starts JUCE before a derived fixture builds its widgets and shuts
    // it down after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace ambrelo::test
