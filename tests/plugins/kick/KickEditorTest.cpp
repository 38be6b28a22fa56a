/*
 * Opens the Kick's editor on a live processor without a host and checks its sizes, layout, knobs,
 * macros, help texts and meters. A test usually opens the editor, which starts in the Super Easy
 * view, clicks to another view if it needs the cards, then changes a parameter, slider or meter
 * value and reads the widgets back. Timers are stepped by calling timerCallback or tick by hand,
 * so a result depends on a number of ticks and not on elapsed time. View and scale travel through
 * the processor's state as uiNakyma and uiSkaala, which is how a new editor finds them. The
 * satellite lamp's test also writes to the bus shared by the whole process, so it first resets
 * what it relies on and later sets its slot inactive.
 */
#include "../../ui/EditorTest.h"

#include "KickEditor.h"
#include "KickProcessor.h"
#include "bus/Vayla.h"
#include "ui/EditorState.h"
#include "ui/Palette.h"

#include <cmath>
#include <set>

namespace ambrelo::test
{
namespace
{
// Adds nothing to the shared fixture; it binds the Kick's processor and editor types and gives the
// tests their suite name.
class KickEditorTest : public EditorTest<KickProcessor, KickEditor>
{
};
} // namespace

//==============================================================================
TEST_F (KickEditorTest, NewInstanceOpensSuperEasyAtScaleOne)
{
    auto e = open();
    EXPECT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getWidth(), 1356);
    EXPECT_EQ (e->getHeight(), 468);
    EXPECT_TRUE (e->getNakyma()->isVisible());
    for (auto* m : cards (*e))
        EXPECT_FALSE (m->isVisible()) << m->getTitle();
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiSkaala")); // nothing to store at 1.0
}

// A stored scale outside 0.6 to 2.2 is shown at the nearer limit: 0.3 opens at 0.6 and 3.0 at 2.2.
// The scales between them are shown as stored.
TEST_F (KickEditorTest, SizeTableAtEveryScaleInEveryView)
{
    // Deep is the normal view plus one row: 468 + 143 = 611 high at the same width. Easy is 100
    // narrower.
    const View views[] = { { "normal", 1456, 468 }, { "deep", 1456, 611 }, { "easy", 1356, 468 } };
    const std::pair<double, double> scales[] = { { 0.3, 0.6 }, { 0.6, 0.6 }, { 1.0, 1.0 }, { 1.5, 1.5 }, { 2.2, 2.2 }, { 3.0, 2.2 } };

    for (const auto& v : views)
    {
        for (auto [stored, shown] : scales)
        {
            // Each combination gets its own processor, since view and scale live in its state and
            // would otherwise carry over from the previous round.
            KickProcessor p;
            auto e = openIn (p, v.name, stored);
            const auto where = viewAt (v.name, stored);
            expectSize (*e, v, shown, where);
            expectScaledCanvas (*e, p, v, shown, where);
        }
    }
}

// Every view is its base size times the kept scale of 1.5: 1356 gives 2034, 1456 gives 2184 and
// 468 gives 702.
TEST_F (KickEditorTest, ViewChangesKeepTheScaleAndDeepAddsItsRow)
{
    processor.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    auto e = open();
    ASSERT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getWidth(), 2034);

    clickSuperEasy (*e, false);
    EXPECT_EQ (e->getWidth(), 2184);
    EXPECT_EQ (e->getHeight(), 702);
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("uiNakyma"), 0);

    clickDeep (*e, true);
    // The row's 143 * 1.5 = 214.5 rounds to the even 214, which makes 916. The whole height, 611 *
    // 1.5 = 916.5, also rounds to 916, so this sum and the direct product further down agree.
    EXPECT_EQ (e->getHeight(), 702 + juce::roundToInt (143 * 1.5));
    for (const auto& m : e->getRow (3))
        EXPECT_TRUE (m->isVisible()) << m->getTitle();

    // Super Easy switches DEEP off; DEEP from there opens the normal view with the fine row.
    clickSuperEasy (*e, true);
    EXPECT_FALSE (e->getDeepButton().getToggleState());
    EXPECT_EQ (e->getWidth(), 2034);
    EXPECT_EQ (e->getHeight(), 702);
    clickDeep (*e, true);
    EXPECT_FALSE (e->isSuperEasyView());
    EXPECT_EQ (e->getHeight(), juce::roundToInt (611 * 1.5));
    EXPECT_NEAR ((double) processor.apvts.state.getProperty ("uiSkaala"), 1.5, 0.001);
}

TEST_F (KickEditorTest, ViewAndScaleSurviveTheStateAndANewEditor)
{
    {
        // The inner scope closes the editor before the state is read, so the view and scale must
        // already be in the processor by then.
        auto e = open();
        clickSuperEasy (*e, false);
        // Whole pixels cannot hold the scale exactly: 1456 * 1.8 = 2620.8 becomes 2621, which
        // reads back as about 1.8001. The later comparison of the scale therefore allows 0.001.
        e->setSize (juce::roundToInt (1456 * 1.8), juce::roundToInt (468 * 1.8));
        clickDeep (*e, true); // DEEP is not saved
    }
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    KickProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ ((int) restored.apvts.state.getProperty ("uiNakyma"), 0);
    EXPECT_NEAR (readEditorScale (restored.apvts.state), 1.8f, 0.001f);

    auto e = open (restored);
    EXPECT_FALSE (e->isSuperEasyView());
    EXPECT_FALSE (e->getDeepButton().getToggleState());
    EXPECT_EQ (e->getWidth(), juce::roundToInt (1456 * 1.8));
    EXPECT_EQ (e->getHeight(), juce::roundToInt (468 * 1.8));

    // The same processor opens its editor again as it was left.
    auto again = open();
    EXPECT_EQ (again->getWidth(), juce::roundToInt (1456 * 1.8));
    EXPECT_EQ (again->getHeight(), juce::roundToInt (468 * 1.8));
}

TEST_F (KickEditorTest, TinyResizesDoNotRewriteTheScale)
{
    processor.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    auto e = open();
    // Value tree listeners are called synchronously, so the count is up to date as soon as setSize
    // returns. A property set to the value it already has sends no call, so this counts changes of
    // the scale.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            if (id.toString() == "uiSkaala")
                ++writes;
        }
        int writes = 0;
    } counter;
    processor.apvts.state.addListener (&counter);

    e->setSize (e->getWidth() + 1, e->getHeight()); // 1/1356 of a scale step: below 0.001
    EXPECT_EQ (counter.writes, 0);
    // From 2035 the width goes to 2038, and 2038 / 1356 is about 1.503. That is 0.003 away from
    // the stored 1.5 and so past the 0.001 limit, which the first pixel (about 0.0007) was not.
    e->setSize (e->getWidth() + 3, e->getHeight());
    EXPECT_EQ (counter.writes, 1);
    // The tree keeps a plain pointer to the counter, which lives on this stack frame, so it has to
    // be removed before the test returns.
    processor.apvts.state.removeListener (&counter);
}

//==============================================================================
TEST_F (KickEditorTest, HeaderLayoutAtBaseSize)
{
    auto e = open();
    clickSuperEasy (*e, false);

    // The right margin is 18: 1170 + 268 = 1438 = 1456 - 18. The gate bar shares the meter's left
    // edge and width and starts 3 below it, at 34 + 62 + 3 = 99.
    EXPECT_EQ (meterArea (1456, 468), juce::Rectangle<int> (1170, 34, 268, 62));
    EXPECT_EQ (gateBarArea (1456, 468), juce::Rectangle<int> (1170, 99, 268, 9));
    EXPECT_EQ (e->getMeter().getBounds(), meterArea (1456, 468));

    // The buttons run leftwards from x 1144 with gaps of 18: OUT starts at 1068, so DEEP ends at
    // 1050, Super Easy at 946 and Bypass at 804.
    EXPECT_EQ (e->getOutButton().getBounds(), juce::Rectangle<int> (1068, 59, 76, 24));
    EXPECT_EQ (e->getDeepButton().getBounds(), juce::Rectangle<int> (964, 59, 86, 24));
    EXPECT_EQ (e->getSuperEasyButton().getBounds(), juce::Rectangle<int> (822, 59, 124, 24));
    EXPECT_EQ (e->getBypassButton().getBounds(), juce::Rectangle<int> (722, 59, 82, 24));
    // The satellite lamp ends at 1144 like the OUT button below it, and the sync lamp ends 8
    // before it starts.
    EXPECT_EQ (e->getSatelliteLamp().getBounds(), juce::Rectangle<int> (954, 31, 190, 22));
    EXPECT_EQ (e->getSyncLamp().getBounds(), juce::Rectangle<int> (862, 31, 84, 22));
    // The status line spans from Bypass's left edge to OUT's right edge, 1144 - 722 = 422, and
    // starts 3 below the buttons.
    EXPECT_EQ (inputStatusArea (e->getBypassButton().getBounds(), e->getOutButton().getBounds()),
               juce::Rectangle<int> (722, 86, 422, 12));
    // With an empty Bypass rectangle the line shrinks to the OUT button's own width instead of
    // stretching to x 0.
    EXPECT_EQ (inputStatusArea ({}, e->getOutButton().getBounds()), juce::Rectangle<int> (1068, 86, 76, 12));

    EXPECT_EQ (e->getRow (1).front()->getBounds().getY(), 135);
    EXPECT_EQ (e->getRow (1).front()->getHeight(), 132);
    EXPECT_EQ (e->getRow (2).front()->getBounds().getY(), 278);
    // The easy page covers exactly the two normal rows: it starts with row 1 at 135 and ends at
    // 410, where row 2 ends (278 + 132).
    EXPECT_EQ (e->getNakyma()->getBounds(), juce::Rectangle<int> (18, 135, 1420, 275));

    // A canvas smaller than the margins gives empty areas, never negative ones.
    EXPECT_TRUE (meterArea (20, 20).isEmpty());
    EXPECT_GE (gateBarArea (20, 20).getHeight(), 0);
}

TEST_F (KickEditorTest, RowsHoldTheTablesAndEveryTitleFits)
{
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    EXPECT_EQ (e->getWidth(), 1456);
    EXPECT_EQ (e->getHeight(), 611);

    const std::vector<std::vector<const char*>> titles {
        { "In", "Gate", "Low", "Texas" },
        { "Click", "Hit", "Room", "America", "Satellite", "Out" },
        { "Gate Fine", "Duck", "Texas Fine", "Comp", "Click Fine", "Detail", "Sync" },
    };
    for (int row = 1; row <= 3; ++row)
    {
        const auto& r = e->getRow (row);
        // This has to stop the test on a mismatch, because the loop below uses the row's index to
        // read the title table.
        ASSERT_EQ (r.size(), titles[(size_t) row - 1].size());
        // Each card must start 11 after the previous one ends, from the left margin of 18. The
        // last one must then end at 1438, so a row that is too wide or too narrow fails even if
        // its gaps are right.
        int x = 18;
        for (size_t i = 0; i < r.size(); ++i)
        {
            const auto& m = *r[i];
            EXPECT_EQ (m.getTitle(), titles[(size_t) row - 1][i]);
            EXPECT_EQ (m.getX(), x) << m.getTitle();
            EXPECT_EQ (m.getY(), row == 1 ? 135 : row == 2 ? 278 : 421) << m.getTitle();
            EXPECT_GE (m.getWidth(), m.minimumWidth()) << m.getTitle() << " would cut its title";
            x = m.getRight() + 11;
        }
        EXPECT_EQ (r.back()->getRight(), 1438) << "row " << row;
    }

    // Special faces and the slot knob.
    EXPECT_TRUE ((bool) knob (*e, "nasa")->getSlider().getProperties()["nasa"]);
    EXPECT_TRUE (knob (*e, "america")->isLinearKnob());
    // Hosts exchange normalised values, so slot 8 is converted to 0..1 first. The slider is then
    // set to 8 without notification, so that valueText is read from a known position.
    param ("satSlot").setValueNotifyingHost (param ("satSlot").convertTo0to1 (8.0f));
    knob (*e, "satSlot")->getSlider().setValue (8.0, juce::dontSendNotification);
    EXPECT_EQ (knob (*e, "satSlot")->valueText(), 8);
    EXPECT_TRUE (card (*e, "Sync")->getKnobs().empty());
    EXPECT_NE (card (*e, "Sync")->getInSwitch(), nullptr);

    // The Satellite card's choice follows its IN switch.
    auto* sat = card (*e, "Satellite");
    EXPECT_TRUE (sat->getChoiceRow()->isEnabled());
    // The synchronous notification runs the switch's handlers before the next line, so the
    // parameter and the choice row can be checked without a message loop.
    sat->getInSwitch()->setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (value ("satOn"), 0.5f);
    EXPECT_FALSE (sat->getChoiceRow()->isEnabled());
}

// Each parameter is first pushed to 0.87 of its range, then the knob's slider gets an event with a
// click count of 2. The comparison is in normalised values, so one tolerance suits parameters with
// different units.
TEST_F (KickEditorTest, DoubleClickReturnsKnobsToTheirDefaults)
{
    auto e = open();
    clickSuperEasy (*e, false);
    for (const char* id : { "tune", "clickFreq", "violence", "america", "satSlot" })
    {
        auto& p = param (id);
        p.setValueNotifyingHost (0.87f);
        auto& s = knob (*e, id)->getSlider();
        s.mouseDoubleClick (mouseEvent (s, 2));
        EXPECT_NEAR (p.getValue(), p.getDefaultValue(), 1e-4) << id;
    }
}

//==============================================================================
TEST_F (KickEditorTest, MacrosMoveTheirParametersAlongTheCurves)
{
    auto e = open();
    auto& nuppis = e->getNakyma()->getNuppis();
    // The cases index macros 0 to 6, so the test must not go on with fewer.
    ASSERT_EQ (nuppis.size(), 7u);

    // Each case is macro index, knob position, parameter and expected value. Some curves bend at
    // the middle: BOX climbs 12.67 over its first half (6.335 at 0.25) but only 5.33 over the
    // second, to 18. TIGHT runs downwards, from 40 through -4.8 to -60. PUNCH appears with three
    // parameters and BLEED with two, because one move of such a macro drives them all.
    const MacroCase cases[] = {
        { 0, 0.0f, "tune", 50.0f }, { 0, 0.5f, "tune", 90.0f }, { 0, 1.0f, "tune", 130.0f },
        { 1, 0.25f, "thump", 3.0f }, { 1, 1.0f, "thump", 12.0f },
        { 2, 0.0f, "scoop", 0.0f }, { 2, 0.25f, "scoop", 6.335f }, { 2, 0.5f, "scoop", 12.67f }, { 2, 1.0f, "scoop", 18.0f },
        { 3, 0.75f, "click", 57.5f }, { 3, 1.0f, "click", 75.0f },
        { 4, 0.0f, "dynamite", 0.0f }, { 4, 0.0f, "slam", 0.0f }, { 4, 0.0f, "squeeze", 0.0f },
        { 4, 0.75f, "dynamite", 22.2f }, { 4, 0.75f, "slam", 60.0f }, { 4, 0.75f, "squeeze", 5.62f },
        { 4, 1.0f, "dynamite", 40.0f }, { 4, 1.0f, "slam", 80.0f }, { 4, 1.0f, "squeeze", 8.0f },
        { 5, 0.0f, "violence", 40.0f }, { 5, 0.25f, "violence", 17.6f }, { 5, 0.5f, "violence", -4.8f },
        { 5, 1.0f, "violence", -60.0f },
        { 6, 0.0f, "bleed", 0.0f }, { 6, 0.0f, "snareDuck", 0.0f }, { 6, 0.5f, "bleed", 50.2f },
        { 6, 1.0f, "bleed", 100.0f }, { 6, 1.0f, "snareDuck", 12.0f },
    };
    expectMacroCurves (*e, cases, 0.051f);
}

TEST_F (KickEditorTest, MacrosReadFiveAtDefaultsAndFollowTheParametersWithoutWriting)
{
    auto e = open();
    auto& view = *e->getNakyma();
    // The macros take their positions from the parameters on a tick, so one is needed before
    // reading them.
    view.tick();
    const char* names[] = { "TUNE", "THUMP", "BOX", "CLICK", "PUNCH", "TIGHT", "BLEED" };
    for (size_t i = 0; i < 7; ++i)
    {
        // The sliders run from 0 to 1 and are compared on the 0 to 10 scale of the face: 0.5 reads
        // as 5.
        const auto shown = juce::roundToInt (view.getNuppis()[i]->getSlider().getValue() * 10.0);
        // Tune and Thump sweep their whole range: their defaults sit at the bottom.
        EXPECT_EQ (shown, i < 2 ? 0 : 5) << names[i];
    }

    param ("scoop").setValueNotifyingHost (1.0f);
    param ("violence").setValueNotifyingHost (param ("violence").convertTo0to1 (-60.0f));
    param ("tune").setValueNotifyingHost (0.25f);
    {
        // The counter surrounds only the tick. Following must be one-way: a knob that wrote back
        // while following would change the parameter the host or user had just set.
        WriteCounter counter (processor);
        view.tick();
        EXPECT_EQ (counter.writes, 0);
    }
    // The curves are read backwards here: scoop at its maximum puts BOX at 1, and violence at -60
    // also puts TIGHT at 1, because that curve falls. Tune is linear over its whole range, so a
    // quarter of it reads 0.25.
    EXPECT_NEAR (view.getNuppis()[2]->getSlider().getValue(), 1.0, 1e-6);
    EXPECT_NEAR (view.getNuppis()[5]->getSlider().getValue(), 1.0, 1e-6);
    EXPECT_NEAR (view.getNuppis()[0]->getSlider().getValue(), 0.25, 1e-6);
}

TEST_F (KickEditorTest, MacrosSwitchTheirBlocksOnAndDoubleClickRestoresDefaults)
{
    auto e = open();
    auto& punch = *e->getNakyma()->getNuppis()[4];
    // Both blocks are switched off first, so finding them on afterwards can only come from moving
    // PUNCH.
    param ("transOn").setValueNotifyingHost (0.0f);
    param ("dynOn").setValueNotifyingHost (0.0f);
    punch.getSlider().setValue (0.8, juce::sendNotificationSync);
    EXPECT_GT (value ("transOn"), 0.5f);
    EXPECT_GT (value ("dynOn"), 0.5f);

    auto& bleed = *e->getNakyma()->getNuppis()[6];
    // BLEED is moved off its middle so that the double-click has something to restore.
    bleed.getSlider().setValue (0.9, juce::sendNotificationSync);
    bleed.mouseDoubleClick (mouseEvent (bleed.getSlider(), 2));
    punch.mouseDoubleClick (mouseEvent (punch.getSlider(), 2));
    for (const char* id : { "bleed", "snareDuck", "dynamite", "slam", "squeeze" })
        EXPECT_NEAR (param (id).getValue(), param (id).getDefaultValue(), 1e-6) << id;
    // The double-click must put the macros themselves back to exactly 0.5 at once, with no tick in
    // between to bring them there from the parameters.
    EXPECT_EQ (bleed.getSlider().getValue(), 0.5);
    EXPECT_EQ (punch.getSlider().getValue(), 0.5);

    EXPECT_EQ (punch.getTooltip(), "Makes every hit jump out and stay loud. 5 is the factory punch.");
}

TEST_F (KickEditorTest, NeonScreenShowsTheTexasCut)
{
    const auto page = kickNakymaDef();
    EXPECT_EQ (page.title, "Kick tone");
    ASSERT_EQ (page.neonItems.size(), 1u);
    const auto& item = page.neonItems.front();
    EXPECT_EQ (item.paramID, "scoop");
    EXPECT_EQ (item.gain, -1.1f);
    EXPECT_EQ (item.positionParamID, "scoopPlace");
    EXPECT_EQ (item.onParamID, "texOn");
    EXPECT_EQ (item.stateName, "Texas");

    auto e = open();
    auto& screen = e->getNakyma()->getRuutu();
    // The screen finds its active item on a tick by noticing that scoop has moved; 0 is the index
    // of the page's single neon item.
    param ("scoop").setValueNotifyingHost (0.9f);
    e->getNakyma()->tick();
    EXPECT_EQ (screen.getActiveItem(), 0);
}

//==============================================================================
TEST_F (KickEditorTest, InfluenceTableLightsTheRightKnobsAndCards)
{
    auto e = open();
    clickSuperEasy (*e, false);
    // The table as a mixing engineer would check it: hovered knob, then what lights.
    const char* const expectedTable[] = {
        "tune: thump scoop scoopPlace #Room", "thump: tune", "sub: #America", "scoop: scoopWide scoopPlace tune",
        "scoopWide: scoop", "scoopPlace: scoop tune", "click: clickFreq clickTight clickDrive clickFrom #Comp #Room",
        "clickFreq: click clickFrom", "clickTight: click snap", "clickDrive: click", "clickFrom: click clickFreq",
        "knock: #Click", "snap: clickTight", "gateThr: gateTail gateRange gateHold #Room", "gateTail: gateThr gateHold",
        "snareDuck: #Gate bleed #Sync", "bleed: #Click #Room", "squeeze: #Hit", "dynamite: violence",
        "violence: dynamite #Room", "slam: #Comp", "revVolume: revGate nasa revSustain #America", "revGate: revVolume",
        "revSustain: revVolume", "nasa: revVolume", "america: #Low #Texas #Click #Room", "kanava: #Low #Texas tune",
        "output: ceiling mix", "mix: output #Out", "satSlot: satAmount", "satAmount: #Gate",
    };
    const auto table = kickVaikutukset();
    expectInfluenceLines (table, expectedTable);
    expectInfluenceLights (*e, table, true);

    // The named cases: Tune lights in the Low card's red, Amount glows the Gate in violet.
    knob (*e, "tune")->onInfluence ("tune", true);
    EXPECT_EQ (card (*e, "Room")->getGlowColour(), palette::red);
    knob (*e, "tune")->onInfluence ("tune", false);
    knob (*e, "satAmount")->onInfluence ("satAmount", true);
    EXPECT_TRUE (card (*e, "Gate")->isGlowing());
    EXPECT_EQ (card (*e, "Gate")->getGlowColour(), palette::violet);
    knob (*e, "satAmount")->onInfluence ("satAmount", false);

    // No line of the table starts with "input", so hovering that knob must leave everything dark.
    expectSourceOfNoEntryLightsNothing (*e, "input");
}

// The check object gathers the texts it meets on the cards. It is asked whether every text was
// used before the easy page's extra modules are examined, so a text found only on those would
// still count as unused.
TEST_F (KickEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = kickHelpTexts();
    EXPECT_EQ (help.size(), 64u);
    HelpTextCheck check (help);
    check.sliders = true;
    for (auto* m : cards (*e))
        check.card (*m, true);
    check.expectEveryTextUsed();

    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 2u);
    EXPECT_EQ (extra[0]->getTitle(), "Level");
    EXPECT_EQ (extra[1]->getTitle(), "America");
    check.card (*extra[0], false);
    check.card (*extra[1], true);
    EXPECT_EQ (extra[1]->getInSwitch()->getTooltip(), "Switches America in or out.");
    EXPECT_EQ (card (*e, "Texas")->getInSwitch()->getTooltip(), "Switches the Texas cut in or out.");

    for (const auto& n : e->getNakyma()->getNuppis())
        EXPECT_TRUE (n->getTooltip().isNotEmpty());
    EXPECT_EQ (e->getDeepButton().getTooltip(), "Opens the fine controls.");
    EXPECT_TRUE (e->getBypassButton().getTooltip().startsWith ("Bypasses the whole plugin"));
    EXPECT_TRUE (e->getOutButton().getTooltip().startsWith ("Meter source."));
    EXPECT_TRUE (e->getSuperEasyButton().getTooltip().contains ("Same sound engine, same settings - switch back"));
}

//==============================================================================
TEST_F (KickEditorTest, MeterFollowsOutOrInWithItsBallistics)
{
    auto e = open();
    auto& meter = e->getMeter();
    // Without its own timer the meter moves only on the calls below, which makes the tick counts
    // exact.
    meter.stopTimer();

    processor.outMeter[0] = 1.0f;
    processor.inMeter[0] = 0.5f;
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel (0), 1.0f);
    // Reading a peak also takes it: the source goes back to 0, so the next tick sees only what the
    // processor has written since.
    EXPECT_EQ (processor.outMeter[0].load(), 0.0f);
    EXPECT_EQ (processor.inMeter[0].load(), 0.5f); // not the source while OUT is on
    for (int i = 0; i < 30; ++i)
        meter.timerCallback();
    // The first tick caught full scale and 30 silent ones follow, so a level of -20 dB means a
    // fall of about 0.67 dB per tick.
    EXPECT_NEAR (20.0f * std::log10 (meter.getLevel (0)), -20.0f, 1e-3f);
    EXPECT_EQ (meter.getHold (0), 1.0f); // 31 ticks: the hold still stands

    auto& out = e->getOutButton();
    // The state is set without notification and onClick is then called directly, which runs the
    // handler as a real click would.
    out.setToggleState (false, juce::dontSendNotification);
    out.onClick();
    EXPECT_EQ (out.getButtonText(), "IN");
    EXPECT_TRUE (meter.isShowingInputBracket());
    // Changing the source clears level and hold, so the old source's peak does not linger. The
    // input's 0.5 was never taken while OUT was on, which is why the next tick still finds it.
    EXPECT_EQ (meter.getLevel (0), 0.0f);
    EXPECT_EQ (meter.getHold (0), 0.0f);
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel (0), 0.5f);

    out.setToggleState (true, juce::dontSendNotification);
    out.onClick();
    EXPECT_EQ (out.getButtonText(), "OUT");
    EXPECT_FALSE (meter.isShowingInputBracket());
    EXPECT_EQ (meter.getLevel (0), 0.0f);
}

// The statuses are -1 for no signal, 0 for low, 1 for good and 2 for hot. 0.12 is about -18.4 dB
// and still low; the next step, 10^-0.9, is -18 dB and already good. 10^-0.015 is -0.3 dB and
// still good, while 0.98, about -0.18 dB, is hot.
TEST_F (KickEditorTest, InputStatusThresholdsAndThreeSecondHold)
{
    auto e = open();
    // Rising peaks, one tick each: the hold always takes the new one.
    const std::pair<float, int> steps[] = {
        { 0.0f, -1 }, { 1e-4f, -1 }, { 0.12f, 0 }, { std::pow (10.0f, -0.9f), 1 },
        { 0.5f, 1 }, { std::pow (10.0f, -0.015f), 1 }, { 0.98f, 2 },
    };
    for (auto [peak, status] : steps)
    {
        processor.inputPeak = peak;
        e->timerCallback();
        EXPECT_EQ (e->getInputStatus(), status) << peak;
        EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    }

    // After one hot peak and silence: at least 3 s of IN HOT (72 ticks at 24 Hz), then nothing.
    int hotTicks = 1;
    // The tick that read the peak already showed IN HOT, so the count starts at 1. The limit of
    // 200 turns a hold that never ends into a failure instead of an endless loop.
    for (int i = 0; i < 200 && e->getInputStatus() == 2; ++i)
    {
        e->timerCallback();
        if (e->getInputStatus() == 2)
            ++hotTicks;
    }
    EXPECT_EQ (hotTicks, 72);
    EXPECT_EQ (e->getInputStatus(), -1);

    // A quieter peak during the hold does not lower it.
    processor.inputPeak = 0.98f;
    e->timerCallback();
    processor.inputPeak = 0.05f;
    e->timerCallback();
    EXPECT_EQ (e->getInputStatus(), 2);
}

TEST_F (KickEditorTest, SatelliteLampReadsTheBus)
{
    // Other tests in this process may have left a transmitter's name on link 1.
    auto* bus = satelliteVayla();
    ASSERT_NE (bus, nullptr);
    ASSERT_TRUE (bus->satellites[0].setTrackName (""));
    // The flag is a plain integer in the bus's shared record, so it is accessed through
    // atomic_ref, as are the other flags here.
    std::atomic_ref<std::int32_t> (bus->satellites[0].active).store (0);

    auto e = open();
    auto& lamp = e->getSatelliteLamp();
    lamp.stopTimer();
    lamp.timerCallback();
    // With no name set, the lamp falls back to the link number, which is the slot index plus one.
    // The escaped bytes are the UTF-8 middle dot.
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 1 \xc2\xb7 Link 1"));

    auto& slot = bus->satellites[2];
    float block[64];
    std::fill (std::begin (block), std::end (block), 0.25f);
    slot.write (0, block, 64, 0.25f);
    ASSERT_TRUE (slot.setTrackName ("Overheads"));

    // The lamp shows the slot the audio thread last read.
    param ("satSlot").setValueNotifyingHost (param ("satSlot").convertTo0to1 (3.0f));
    // Moving the parameter alone is not enough: satSlotIndex is looked at only after a processed
    // block, where slot 3 becomes index 2.
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    ASSERT_EQ (processor.satellite.satSlotIndex.load(), 2);
    lamp.timerCallback();
    EXPECT_TRUE (lamp.isLit());
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 3 \xc2\xb7 Overheads"));

    // A slot whose name lock is held keeps the name it had.
    std::atomic_ref<std::int32_t> (slot.nameLock).store (1);
    lamp.timerCallback();
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 3 \xc2\xb7 Overheads"));
    // The lock is given back before the slot is switched off, since the slot belongs to the shared
    // bus and outlives this test.
    std::atomic_ref<std::int32_t> (slot.nameLock).store (0);
    std::atomic_ref<std::int32_t> (slot.active).store (0);
    lamp.timerCallback();
    EXPECT_FALSE (lamp.isLit());
    processor.releaseResources();
}
} // namespace ambrelo::test

namespace ambrelo::test
{
TEST_F (KickEditorTest, SyncLampAndGateBarReadTheProcessor)
{
    auto e = open();
    // The first case has the state of a lock but its first flag is off, so the lamp stays at 0.
    // The second and third share state 1 and differ in the second flag, which alone turns the text
    // into HUB. A polarity of -1 adds the letter Ø, written as its UTF-8 bytes.
    const SyncLampCase cases[] = {
        { false, false, 2, 1.0f, 0, "SYNC" },
        { true, true, 1, 1.0f, 3, "HUB" },
        { true, false, 1, 1.0f, 1, "SYNC" },
        { true, false, 2, -1.0f, 2, "SYNC \xc3\x98" },
    };
    expectSyncLamp (*e, processor.sync, cases);

    processor.gate.grMeterDb = -12.5f;
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -12.5f);
    // The step from -12.5 is 0.05 dB, so the bar keeps the value it last showed, and the exact
    // comparison below can tell the two apart.
    processor.gate.grMeterDb = -12.45f; // within 0.1 dB: no repaint
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -12.5f);
}
} // namespace ambrelo::test
