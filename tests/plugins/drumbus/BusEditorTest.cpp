/*
 * Checks the Drum Bus editor against fixed expectations: window size, header and row geometry,
 * live readouts, macro curves, help texts and the influence table. Each test opens an editor, on
 * the fixture's own processor or on a local one prepared beforehand, and then reads positions and
 * shown values back through getters. Live readouts are driven by storing into the processor's
 * atomics and calling the timer callback by hand, so a stored value is expected in the editor only
 * after that call. Two tests also save rendered pictures for inspection by eye.
 */
#include "../../ui/EditorTest.h"

#include "BusEditor.h"
#include "BusProcessor.h"

#include <set>

namespace ambrelo::test
{
namespace
{
class BusEditorTest : public EditorTest<BusProcessor, BusEditor>
{
};
} // namespace

TEST_F (BusEditorTest, BothViewsAreOneSizeAtEveryScale)
{
    // The view and scale are written into the state before the editor opens, so this also covers
    // restoring them from a saved session.
    for (const int easy : { 1, 0 })
        for (const double scale : { 0.6, 1.0, 2.2 })
        {
            BusProcessor p;
            p.apvts.state.setProperty ("uiNakyma", easy, nullptr);
            p.apvts.state.setProperty ("uiSkaala", scale, nullptr);
            auto e = open (p);
            const auto where = juce::String (easy) + " at " + juce::String (scale);
            EXPECT_EQ (e->isSuperEasyView(), easy == 1) << where;
            EXPECT_EQ (e->getBaseWidth(), 1356) << where;
            EXPECT_EQ (e->getBaseHeight(), 468) << where;
            // The scaled size is rounded to whole pixels: at 0.6 the width is 813.6, so 814, and
            // the height 280.8, so 281.
            EXPECT_EQ (e->getWidth(), juce::roundToInt (1356 * scale)) << where;
            EXPECT_EQ (e->getHeight(), juce::roundToInt (468 * scale)) << where;
            // The second argument is the view wanted, here the opposite of the one opened, so the
            // stored property must flip as well.
            clickSuperEasy (*e, easy == 0);
            EXPECT_EQ (e->getWidth(), juce::roundToInt (1356 * scale)) << where << " after switching";
            EXPECT_EQ ((int) p.apvts.state.getProperty ("uiNakyma"), easy == 0 ? 1 : 0);
            // The picture is taken after the switch, hence the swapped names: a run that began in
            // the easy view saves "normal".
            saveForInspection (render (e->getKangas(), (float) scale),
                               "drumbus-" + juce::String (easy ? "normal" : "easy") + "-" + juce::String (scale));
        }
}

// From right to left: meter, OUT, SUPER EASY, BYPASS and the BD Thru indicator; no DEEP, no lamp.
TEST_F (BusEditorTest, HeaderLayoutAtBaseSize)
{
    auto e = open();
    clickSuperEasy (*e, false);
    EXPECT_EQ (e->getMeter().getBounds(), meterArea (1356, 468));
    EXPECT_EQ (e->getOutButton().getBounds(), juce::Rectangle<int> (968, 59, 76, 24));
    EXPECT_EQ (e->getSuperEasyButton().getBounds(), juce::Rectangle<int> (826, 59, 124, 24));
    EXPECT_EQ (e->getBypassButton().getBounds(), juce::Rectangle<int> (726, 59, 82, 24));
    // The indicator is 22 high at y 60 and the buttons 24 high at y 59, so all are centred on y
    // 71.
    EXPECT_EQ (BusEditor::bdThruArea (1356, 468), juce::Rectangle<int> (562, 60, 150, 22));
    EXPECT_FALSE (e->getDeepButton().isShowing());
    EXPECT_FALSE (e->getSatelliteLamp().isShowing());
    EXPECT_FALSE (e->getSyncLamp().isShowing());

    // These sizes are asserted, not just expected, because front() and back() below are undefined
    // on an empty row.
    ASSERT_EQ (e->getRow (1).size(), 4u);
    ASSERT_EQ (e->getRow (2).size(), 6u);
    EXPECT_TRUE (e->getRow (3).empty());
    for (const int row : { 1, 2 })
    {
        const auto& r = e->getRow (row);
        EXPECT_EQ (r.front()->getY(), row == 1 ? 135 : 278);
        EXPECT_EQ (r.front()->getHeight(), 132);
        EXPECT_EQ (r.front()->getX(), 18);
        EXPECT_EQ (r.back()->getRight(), 18 + 1320);
    }
    // The easy view covers exactly the two rows: it starts at 135 and ends at 410, where the
    // second row ends (278 + 132).
    EXPECT_EQ (e->getNakyma()->getBounds(), juce::Rectangle<int> (18, 135, 1320, 275));
}

TEST_F (BusEditorTest, TheBarShowsTheSquashReductionAndTheIndicatorTheTracker)
{
    auto e = open();
    processor.squash.grMeterDb.store (10.0f);
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->getShownGateReduction(), -10.0f); // the frame counts reduction below 0 dB
    EXPECT_EQ (busFrameDef().barFullScaleDb, 20.0f);      // so 10 dB fill half the bar

    // BD Thru at Off: the indicator rests whatever the tracker shows.
    processor.bdThru.state.store (BdThruTracker::removing);
    processor.bdThru.residualDb.store (-6.3f);
    e->timerCallback();
    EXPECT_EQ (e->getShownBdThruState(), 0);
    // The value is normalised, so 1.0 selects the last choice, Full.
    param ("bdThru").setValueNotifyingHost (1.0f);
    e->timerCallback();
    EXPECT_EQ (e->getShownBdThruState(), 2);
    EXPECT_FLOAT_EQ (e->getShownResidualDb(), -6.3f);

    // Only state 2 adds a number: the residual without its sign, in whole dB, so -0.4 reads 0.
    EXPECT_EQ (BusEditor::bdThruText (2, -6.3f), "BD THRU 6 dB");
    EXPECT_EQ (BusEditor::bdThruText (2, -0.4f), "BD THRU 0 dB");
    EXPECT_EQ (BusEditor::bdThruText (1, -6.3f), "BD THRU");
    EXPECT_EQ (BusEditor::bdThruText (0, 0.0f), "BD THRU");
    clickSuperEasy (*e, false);
    saveForInspection (render (e->getKangas()), "drumbus-normal-removing");
}

// Every macro is a direct link over its parameter's whole range and switches its block on.
TEST_F (BusEditorTest, MacrosSweepTheirParametersWholeRanges)
{
    auto e = open();
    auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 5u);
    // Each case gives macro index, macro position, parameter and expected plain value. Floor
    // starts at 20, not 0, so its midpoint is 20 + 0.5 * 40 = 40.
    const MacroCase cases[] = {
        { 0, 0.5f, "swell", 10.0f }, { 0, 1.0f, "swell", 20.0f }, { 1, 0.25f, "dist", 25.0f },
        { 2, 1.0f, "tame", 12.0f },  { 3, 0.5f, "loud", 50.0f },  { 4, 0.0f, "floor", 20.0f },
        { 4, 0.5f, "floor", 40.0f }, { 4, 1.0f, "floor", 60.0f },
    };
    expectMacroCurves (*e, cases, 0.051f);
    EXPECT_GT (value ("compOn"), 0.5f); // Glue switched Squash on
    EXPECT_EQ (busNakymaDef().title, "Drum bus tone");
    EXPECT_TRUE (busNakymaDef().neonItems.empty());
}

TEST_F (BusEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = busHelpTexts();
    EXPECT_EQ (help.size(), 34u);
    EXPECT_EQ (help.count ("bypass"), 0u);
    HelpTextCheck check (help);
    for (auto* m : cards (*e))
        check.card (*m, true);
    // This runs before the extra modules are checked, so the cards alone must account for every
    // text.
    check.expectEveryTextUsed();

    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 2u);
    EXPECT_EQ (extra[0]->getTitle(), "Level");
    EXPECT_EQ (extra[1]->getTitle(), "America");
    check.card (*extra[1], true);
    for (auto* m : cards (*e))
    {
        if (m->getTitle() == "BD Thru")
        {
            EXPECT_EQ (m->getTooltip(), "Lets the Kick plugin's output bypass Squash, Dist, Tame and Loud: Off, Half or Full.");
        }
    }
}

TEST_F (BusEditorTest, InfluenceTableNamesOnlyWhatTheEditorShows)
{
    auto e = open();
    std::set<juce::String> ids, titles;
    for (auto* m : cards (*e))
    {
        titles.insert (m->getTitle());
        for (const auto& k : m->getKnobs())
            ids.insert (k->getParamID());
    }
    for (const auto& v : busVaikutukset())
    {
        EXPECT_TRUE (ids.count (v.source)) << v.source;
        // A target starting with # names a module by its title, compared without the #; any other
        // target must be the parameter ID of a knob on a card.
        for (const auto& t : v.targets)
            EXPECT_TRUE (t.startsWith ("#") ? titles.count (t.substring (1)) > 0 : ids.count (t) > 0) << v.source << " -> " << t;
    }
}
} // namespace ambrelo::test
