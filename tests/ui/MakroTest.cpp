#include "UiTestSupport.h"

#include "ui/Palette.h"
#include "ui/easy/Nakyma.h"

namespace ambrelo::test
{
namespace
{
class MakroTest : public UiTest
{
protected:
    static easy::Makro macro()
    {
        return { "Punch", "hit harder", palette::amber,
                 { { "gain", 0.0f, 75.0f },
                   { "tail", 40.0f, -60.0f },           // runs backwards
                   { "level", -5.0f, 18.0f },           // from lies below the range: clamped to 0
                   { "bipolar", 0.0f, 0.0f, true, true }, // direct, inverted
                   { "missing", 0.0f, 1.0f } },         // no such parameter: skipped
                 "onB", "Makes every hit jump out." };
    }

    void setPosition (easy::MakroNuppi& knob, double x) { knob.getSlider().setValue (x, juce::sendNotificationSync); }

    ParamsProcessor proc;
};
} // namespace

TEST_F (MakroTest, KnobMovesItsParametersAlongTheCurves)
{
    easy::MakroNuppi knob (proc.apvts, macro());
    ASSERT_EQ (knob.getLinks().size(), 4u);
    EXPECT_EQ (knob.getSlider().getValue(), 0.5); // all at their defaults

    struct Row
    {
        double x;
        float gain, tail, level, bipolar;
    };
    // Halves run from the position-0 value to the default and on to the position-1 value.
    const Row rows[] = {
        { 0.0, 0.0f, 40.0f, 0.0f, 12.0f },
        { 0.25, 20.0f, 17.6f, 6.335f, 6.0f },
        { 0.5, 40.0f, -4.8f, 12.67f, 0.0f },
        { 0.75, 57.5f, -32.4f, 15.335f, -6.0f },
        { 1.0, 75.0f, -60.0f, 18.0f, -12.0f },
    };
    for (const auto& r : rows)
    {
        setPosition (knob, r.x > 0.4 && r.x < 0.6 ? 0.1 : 0.5); // move away first, so every row is a change
        setPosition (knob, r.x);
        EXPECT_NEAR (proc.value ("gain"), r.gain, 0.051f) << r.x;
        EXPECT_NEAR (proc.value ("tail"), r.tail, 0.051f) << r.x;
        EXPECT_NEAR (proc.value ("level"), r.level, 0.006f) << r.x;
        EXPECT_NEAR (proc.value ("bipolar"), r.bipolar, 0.006f) << r.x;

        // Fitting back finds the same position and writes nothing.
        WriteCounter counter (proc);
        knob.getSlider().setValue (0.9, juce::dontSendNotification);
        knob.fitToParameters();
        EXPECT_NEAR (knob.getSlider().getValue(), r.x, 1e-6) << r.x;
        EXPECT_EQ (counter.writes, 0);
    }
}

TEST_F (MakroTest, TurningTheKnobSwitchesItsBlockOnInsideGestures)
{
    easy::MakroNuppi knob (proc.apvts, macro());
    ASSERT_EQ (proc.value ("onB"), 0.0f);
    WriteCounter counter (proc);
    setPosition (knob, 0.8);
    EXPECT_EQ (proc.value ("onB"), 1.0f);
    EXPECT_GT (counter.writes, 0);
    EXPECT_EQ (counter.begins, counter.ends);
    EXPECT_EQ (counter.begins, 1 + 4); // the switch, then each linked parameter once
}

TEST_F (MakroTest, ClosingTheViewMidDragClosesTheOpenGestures)
{
    WriteCounter counter (proc);
    {
        easy::MakroNuppi knob (proc.apvts, macro());
        knob.getSlider().onDragStart();
        setPosition (knob, 0.8);
        EXPECT_EQ (counter.begins - counter.ends, 4); // the linked parameters, still held by the drag
        // The editor goes away here without the mouse-up.
    }
    EXPECT_EQ (counter.begins, counter.ends);
}

TEST_F (MakroTest, ParametersMovedElsewhereMoveTheKnobWithinOneTick)
{
    easy::NakymaDef def { { macro() }, {}, "Kick tone" };
    easy::Nakyma view (proc.apvts, def);
    view.setBounds (0, 0, 1320, 275);
    auto& knob = *view.getNuppis()[0];
    EXPECT_EQ (knob.getSlider().getValue(), 0.5);

    // As the normal view or the host would: each parameter to its position-0.25 value.
    proc.param ("gain").setValueNotifyingHost (proc.param ("gain").convertTo0to1 (20.0f));
    proc.param ("tail").setValueNotifyingHost (proc.param ("tail").convertTo0to1 (17.6f));
    proc.param ("level").setValueNotifyingHost (proc.param ("level").convertTo0to1 (6.335f));
    proc.param ("bipolar").setValueNotifyingHost (proc.param ("bipolar").convertTo0to1 (6.0f));

    WriteCounter counter (proc);
    view.tick();
    EXPECT_NEAR (knob.getSlider().getValue(), 0.25, 1e-6);
    EXPECT_EQ (counter.writes, 0);
}

TEST_F (MakroTest, UnmatchableParametersSettleOnLeastSquaredError)
{
    // Two direct links: the best compromise of 0.2 and 0.6 is their mean.
    easy::MakroNuppi pair (proc.apvts, { "Pair", "", palette::red, { { "gain", 0, 0, true }, { "skewed", 0, 0, true } } });
    proc.param ("gain").setValueNotifyingHost (0.2f);
    proc.param ("skewed").setValueNotifyingHost (0.6f);
    pair.fitToParameters();
    EXPECT_NEAR (pair.getSlider().getValue(), 0.4, 1e-6);

    // A link whose both ends are its default fits every position equally: the middle wins.
    const auto def = proc.param ("place").convertFrom0to1 (proc.param ("place").getDefaultValue());
    easy::MakroNuppi flat (proc.apvts, { "Flat", "", palette::red, { { "place", def, def } } });
    proc.param ("place").setValueNotifyingHost (0.9f);
    flat.getSlider().setValue (0.1, juce::dontSendNotification);
    flat.fitToParameters();
    EXPECT_EQ (flat.getSlider().getValue(), 0.5);
}

TEST_F (MakroTest, DoubleClickReturnsEveryLinkToItsDefault)
{
    easy::MakroNuppi knob (proc.apvts, macro());
    setPosition (knob, 0.93);
    ASSERT_NE (proc.value ("gain"), 40.0f);

    // A double-click elsewhere on the knob does nothing.
    knob.mouseDoubleClick (mouseEvent (knob, 2));
    EXPECT_NEAR (knob.getSlider().getValue(), 0.93, 1e-9);

    knob.mouseDoubleClick (mouseEvent (knob.getSlider(), 2));
    EXPECT_NEAR (proc.value ("gain"), 40.0f, 1e-4f);
    EXPECT_NEAR (proc.value ("tail"), -4.8f, 1e-4f);
    EXPECT_NEAR (proc.value ("level"), 12.67f, 1e-4f);
    EXPECT_NEAR (proc.value ("bipolar"), 0.0f, 1e-4f);
    EXPECT_EQ (knob.getSlider().getValue(), 0.5);
}

TEST_F (MakroTest, ViewLaysOutScreenKnobsAndExtraCards)
{
    easy::NakymaDef def { { macro(), macro(), macro() }, {}, "Kick tone" };
    easy::Nakyma view (proc.apvts, def);
    view.setBounds (0, 0, 1320, 275);
    EXPECT_EQ (view.getRuutu().getBounds(), juce::Rectangle<int> (0, 0, 300, 275));
    // (1320 - 311 - 20) / 3 = 329 each, from x 321.
    EXPECT_EQ (view.getNuppis()[1]->getBounds(), juce::Rectangle<int> (650, 6, 329, 263));

    view.addModule (std::make_unique<Module> (proc.apvts, "Level", palette::grey, palette::grey, "",
                                              std::vector<ParamDef> { { "gain", "Input" } }, ""));
    EXPECT_EQ (view.getNuppis()[1]->getBounds(), juce::Rectangle<int> (650, 6, 329, 120));
    EXPECT_EQ (view.getExtraModules()[0]->getBounds(), juce::Rectangle<int> (311, 143, 1009, 132));
}
} // namespace ambrelo::test
