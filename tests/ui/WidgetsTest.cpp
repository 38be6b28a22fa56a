/*
 * Builds the knob, choice row and module widgets on a test processor's parameter tree and drives
 * them with made-up mouse events, button toggles and host-side parameter writes. The tests read
 * back text, toggle states, parameter values and exact pixel bounds, so the numbers here have to
 * change together with the widgets' layout code. The last test renders a module to an image and
 * counts pixels near expected colours.
 */
#include "UiTestSupport.h"

#include "ui/Module.h"
#include "ui/Palette.h"
#include "ui/look/Modern.h"

namespace ambrelo::test
{
namespace
{
// GoogleTest makes a new fixture for each test, so parameter values do not carry over. The widgets
// are locals of the test bodies and are destroyed before the processor they refer to.
class WidgetsTest : public UiTest
{
protected:
    ParamsProcessor proc;
    look::Modern lookAndFeel;
};
} // namespace

TEST_F (WidgetsTest, KnobValueTextReadsZeroToTenOrTheSlot)
{
    struct Case
    {
        const char* id;
        const char* flags;
        float value;
        int shown;
    };
    // The skewed case tells two mappings apart: (305/580)^0.6 is about 0.68 and shows as 7, while
    // a linear one would give 0.526 and show 5.
    const Case cases[] = {
        { "bipolar", "", 0.0f, 5 },     // a bipolar knob at its middle default
        { "bipolar", "", -12.0f, 0 },
        { "bipolar", "", 12.0f, 10 },
        { "gain", "", 40.0f, 4 },
        { "skewed", "", 325.0f, 7 },    // follows the skew, not the raw value: (305/580)^0.6
        { "slot", "slot", 1.0f, 1 },
        { "slot", "slot", 8.0f, 8 },    // the slot number, not 0..10
        { "slot", "slot", 5.0f, 5 },
    };
    for (const auto& c : cases)
    {
        ParamKnob knob (proc.apvts, { c.id, "Label", c.flags }, palette::red);
        proc.param (c.id).setValueNotifyingHost (proc.param (c.id).convertTo0to1 (c.value));
        knob.getSlider().setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.valueText(), c.shown) << c.id << " at " << c.value;
    }
}

TEST_F (WidgetsTest, DoubleClickReturnsTheParameterToItsDefault)
{
    for (const char* id : { "gain", "bipolar", "skewed", "tail" })
    {
        ParamKnob knob (proc.apvts, { id, "Label" }, palette::red);
        auto& p = proc.param (id);
        p.setValueNotifyingHost (0.93f);
        // If 0.93 happened to be a default, the check after the double-click would pass with
        // nothing having moved, so the test stops here instead.
        ASSERT_NE (p.getValue(), p.getDefaultValue());
        knob.getSlider().mouseDoubleClick (mouseEvent (knob.getSlider(), 2));
        EXPECT_NEAR (p.getValue(), p.getDefaultValue(), 1e-4) << id;
    }
}

TEST_F (WidgetsTest, KnobWithoutParameterIsUnbound)
{
    ParamKnob knob (proc.apvts, { "missing", "Gone" }, palette::red);
    // With no parameter there is no default to return to, and the range is the 0 to 10 of a fresh
    // juce::Slider.
    EXPECT_FALSE (knob.getSlider().isDoubleClickReturnEnabled());
    EXPECT_EQ (knob.getSlider().getMinimum(), 0.0);
    EXPECT_EQ (knob.getSlider().getMaximum(), 10.0);
}

TEST_F (WidgetsTest, KnobFlagsSelectFaceAndStyle)
{
    ParamKnob flag (proc.apvts, { "level", "America", "flag" }, palette::red);
    EXPECT_TRUE (flag.isLinearKnob());
    EXPECT_EQ (flag.getSlider().getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_TRUE ((bool) flag.getSlider().getProperties()["flag"]);

    ParamKnob nasa (proc.apvts, { "gain", "Nasa", "nasa" }, palette::violet);
    EXPECT_FALSE (nasa.isLinearKnob());
    EXPECT_TRUE ((bool) nasa.getSlider().getProperties()["nasa"]);
    EXPECT_EQ (nasa.getSlider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (nasa.getSlider().findColour (juce::Slider::rotarySliderFillColourId), palette::violet);

    flag.setBounds (0, 0, 300, 120);
    // Both sliders end at y = 60, half of the 120 pixel height. The linear one leaves a tenth of
    // the width free on each side (30 of 300), the rotary one 3 pixels.
    EXPECT_EQ (flag.getSlider().getBounds(), juce::Rectangle<int> (30, 1, 240, 59));
    nasa.setBounds (0, 0, 70, 120);
    EXPECT_EQ (nasa.getSlider().getBounds(), juce::Rectangle<int> (3, 2, 64, 58));
}

TEST_F (WidgetsTest, KnobReportsInfluenceOnPressAndOffOnReleaseOutside)
{
    ParamKnob knob (proc.apvts, { "gain", "Gain" }, palette::red);
    std::vector<std::pair<juce::String, bool>> reports;
    knob.onInfluence = [&] (const juce::String& id, bool on) { reports.emplace_back (id, on); };

    // Entering starts the hover delay; no report before it has run.
    knob.mouseEnter (mouseEvent (knob));
    EXPECT_TRUE (reports.empty());
    // Leaving before the delay has run must cancel the pending report, and must not send an off
    // for an on that was never reported.
    knob.mouseExit (mouseEvent (knob));
    EXPECT_TRUE (reports.empty());

    knob.mouseDown (mouseEvent (knob));
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], std::make_pair (juce::String ("gain"), true));

    // Leaving while dragging keeps it on.
    knob.mouseExit (mouseEvent (knob));
    EXPECT_EQ (reports.size(), 1u);
    knob.mouseDown (mouseEvent (knob));
    EXPECT_EQ (reports.size(), 1u); // already on

    // Released with the mouse elsewhere (there is no mouse over it here).
    knob.mouseUp (mouseEvent (knob));
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[1], std::make_pair (juce::String ("gain"), false));
}

TEST_F (WidgetsTest, ChoiceRowFollowsAndSetsItsParameter)
{
    ChoiceRow row (proc.apvts, "listen", palette::violet);
    ASSERT_EQ (row.getButtons().size(), 3u);
    EXPECT_EQ (row.getName(), "Listen");
    EXPECT_EQ (row.getButtons()[1]->getButtonText(), "Sat");
    EXPECT_TRUE (row.getButtons()[0]->getToggleState());

    int changed = -1;
    row.onChange = [&] (int i) { changed = i; };
    // The buttons exclude each other, so turning on the third turns off the first; the button's
    // index is also the value written to the parameter.
    row.getButtons()[2]->setToggleState (true, juce::sendNotification); // a click, synchronously
    EXPECT_EQ (changed, 2);
    EXPECT_EQ (proc.value ("listen"), 2.0f);
    EXPECT_FALSE (row.getButtons()[0]->getToggleState());
    EXPECT_TRUE (row.getButtons()[2]->getToggleState());

    // A change from the host reaches the row.
    proc.param ("listen").setValueNotifyingHost (proc.param ("listen").convertTo0to1 (1.0f));
    EXPECT_TRUE (row.getButtons()[1]->getToggleState());
    EXPECT_FALSE (row.getButtons()[2]->getToggleState());

    row.setBounds (0, 0, 130, 90);
    // Three buttons of 42 fill the 126 pixels left by a 2 pixel margin on each side; the last one
    // runs from 86 to 128.
    EXPECT_EQ (row.getButtons()[0]->getBounds(), juce::Rectangle<int> (2, 6, 42, 62));
    EXPECT_EQ (row.getButtons()[2]->getBounds(), juce::Rectangle<int> (86, 6, 42, 62));
}

TEST_F (WidgetsTest, ModuleWeightsAndLayout)
{
    Module onlyChoice (proc.apvts, "Listen", palette::violet, palette::violet, "", {}, "listen");
    // A choice row weighs 2.4. The cases below add 0.9 for a module with neither knobs nor row, 1
    // for an ordinary or slot knob and 4.2 for a flag knob.
    EXPECT_FLOAT_EQ (onlyChoice.preferredWeight(), 2.4f);
    // The row stays 2 pixels inside its share on each side: a share of 180 from x = 10 gives x =
    // 12 and width 176.
    onlyChoice.setBounds (0, 0, 200, 132);
    // No knobs: the row takes the whole content width g = 196 - 16.
    EXPECT_EQ (onlyChoice.getChoiceRow()->getBounds(), juce::Rectangle<int> (12, 38, 176, 86));

    Module empty (proc.apvts, "Sync", palette::green, palette::green, "onA", {}, "");
    EXPECT_FLOAT_EQ (empty.preferredWeight(), 0.9f);

    Module mixed (proc.apvts, "Satellite", palette::violet, palette::violet, "onA",
                  { { "slot", "Link", "slot" }, { "gain", "Amount" }, { "level", "Flag", "flag" } }, "listen");
    EXPECT_FLOAT_EQ (mixed.preferredWeight(), 2.4f + 1.0f + 1.0f + 4.2f);
    mixed.setBounds (0, 0, 400, 132);
    // a = 396, g = 380, choice share round(0.52 g) = 198; the knobs share g - s = 182 from x = 208.
    EXPECT_EQ (mixed.getChoiceRow()->getBounds(), juce::Rectangle<int> (12, 38, 194, 86));
    // 182 / 3 is cut to a step of 60, so the third knob starts at 208 + 120 = 328. The flag knob's
    // 4.2 counts towards the module's weight, not towards its width inside the module.
    EXPECT_EQ (mixed.getKnobs()[0]->getBounds(), juce::Rectangle<int> (208, 34, 60, 94));
    EXPECT_EQ (mixed.getKnobs()[2]->getBounds(), juce::Rectangle<int> (328, 34, 60, 94));
    EXPECT_EQ (mixed.getInSwitch()->getBounds(), juce::Rectangle<int> (339, 7, 48, 20));
}

TEST_F (WidgetsTest, InSwitchOffDisablesTheChoiceRowButNotTheKnobs)
{
    Module m (proc.apvts, "Satellite", palette::violet, palette::violet, "onB", { { "gain", "Amount" } }, "listen");
    // The parameter has to start off: the row must pick up that state at construction, before any
    // switch event.
    EXPECT_FALSE (m.getInSwitch()->getToggleState());
    EXPECT_FALSE (m.getChoiceRow()->isEnabled());
    EXPECT_TRUE (m.getKnobs()[0]->isEnabled());

    m.getInSwitch()->setToggleState (true, juce::sendNotification);
    EXPECT_EQ (proc.value ("onB"), 1.0f);
    EXPECT_TRUE (m.getChoiceRow()->isEnabled());

    // Automation switching it off again reaches the row too.
    proc.param ("onB").setValueNotifyingHost (0.0f);
    EXPECT_FALSE (m.getChoiceRow()->isEnabled());
    EXPECT_TRUE (m.getKnobs()[0]->isEnabled());
}

TEST_F (WidgetsTest, CardRendersTitleGlowAndRings)
{
    Module m (proc.apvts, "Low", palette::red, palette::red, "onA",
              { { "gain", "Sub" }, { "bipolar", "Tune" }, { "level", "America", "flag" } }, "");
    m.setLookAndFeel (&lookAndFeel);
    m.setBounds (0, 0, 420, 132);
    // Without glow, over 10000 of the 420 x 132 = 55440 pixels must be close to the card colour,
    // enough to show that its body is painted.
    const auto plain = render (m);
    EXPECT_GT (countNear (plain, { 0, 0, 420, 132 }, palette::card, 4), 10000);

    m.setGlow (true, palette::green);
    m.getKnobs()[0]->setHighlight (true, palette::blue);
    const auto lit = render (m, 2.0f);
    saveForInspection (lit, "card");
    // The glow is looked for as green mixed 62 percent of the way towards the card colour, not as
    // pure green.
    EXPECT_GT (countNear (lit, { 0, 0, 840, 264 }, palette::green.interpolatedWith (palette::card, 0.62f), 30), 50);
    m.setLookAndFeel (nullptr);
}
} // namespace ambrelo::test
