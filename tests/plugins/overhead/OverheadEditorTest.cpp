/*
 * Opens the Overhead's editor on a processor and checks both directions between them: parameters
 * and meters reaching the widgets, and clicks and macro moves reaching the parameters. The editor
 * picks up processor changes in its timer callback, so the tests call that by hand between a
 * change and the check. Clicks and slider moves are run synchronously, and their parameters can be
 * read straight away. Where a test needs a clean start or another role from the outset, it makes
 * its own processor instead of using the fixture's.
 */
#include "../../ui/EditorTest.h"

#include "OverheadEditor.h"
#include "OverheadProcessor.h"
#include "support/ParameterSetup.h"

#include <cstring>
#include <set>

namespace ambrelo::test
{
namespace
{
class OverheadEditorTest : public EditorTest<OverheadProcessor, OverheadEditor>
{
};
} // namespace

TEST_F (OverheadEditorTest, SizeTableInEveryView)
{
    const View views[] = { { "normal", 1676, 468 }, { "deep", 1676, 611 }, { "easy", 1356, 468 } };
    for (const auto& v : views)
        for (double scale : { 0.6, 1.0, 2.2 })
        {
            // A new processor for each combination, so no view or scale carries over from the one
            // before.
            OverheadProcessor p;
            auto e = openIn (p, v.name, scale);
            const auto where = viewAt (v.name, scale);
            EXPECT_EQ (e->getBaseWidth(), v.baseW) << where;
            EXPECT_EQ (e->getBaseHeight(), v.baseH) << where;
            // The base size stays unscaled while the real width is rounded: 1676 at 0.6 is 1005.6,
            // so 1006 pixels.
            EXPECT_EQ (e->getWidth(), juce::roundToInt (v.baseW * scale)) << where;
            expectOpaqueToTheCorner (*e, where);
        }
    auto e = open();
    EXPECT_EQ (e->getRow (1).size(), 7u);
    EXPECT_EQ (card (*e, "Overhead/Room")->extraWeight, 1.25f);
    EXPECT_EQ (card (*e, "Coast")->extraWeight, 0.0f);
    EXPECT_EQ (e->getRow (2).size(), 6u);
    EXPECT_EQ (e->getRow (3).size(), 8u);
}

// Both role choosers apply the chosen role's table, also for the role already chosen; the
// tooltips follow the role at the next tick, also when the host automates it (without the table).
TEST_F (OverheadEditorTest, RoleChoosersApplyThePresetsAndTheTooltipsFollowTheRole)
{
    auto e = open();
    auto* normalChooser = card (*e, "Overhead/Room")->getChoiceRow();
    ASSERT_NE (normalChooser, nullptr);
    // The Super Easy page has three cards of its own, and the first holds the second role chooser.
    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 3u);
    auto* easyChooser = extra[0]->getChoiceRow();
    ASSERT_NE (easyChooser, nullptr);

    EXPECT_EQ (knob (*e, "slam")->getTooltip(), juce::String (overheadHelpTexts().at ("slam")));
    // The button's index is the role's number, 1 for Room. Calling onClick directly runs the
    // handler at once.
    normalChooser->getButtons()[1]->onClick();
    EXPECT_EQ (value ("role"), 1.0f);
    EXPECT_NEAR (value ("slam"), 70.0f, 1e-3f);
    EXPECT_EQ (value ("satSlot"), 3.0f);
    // The click has already changed the parameters, but the tooltips are exchanged only in this
    // tick.
    e->timerCallback();
    EXPECT_TRUE (e->showsRoomTexts());
    EXPECT_EQ (knob (*e, "slam")->getTooltip(), juce::String (overheadRoomHelpTexts().at ("slam")));
    EXPECT_EQ (knob (*e, "satSlot")->getTooltip(), juce::String (overheadRoomHelpTexts().at ("satSlot")));

    // Overhead on the Super Easy page: the twenty back to their defaults.
    setPlain (processor, "west", 99);
    // The role is Room here and "west" was just moved to 99, so both have to change for the checks
    // below to pass.
    easyChooser->getButtons()[0]->onClick();
    EXPECT_EQ (value ("role"), 0.0f);
    EXPECT_NEAR (value ("west"), 35.0f, 1e-3f);
    EXPECT_NEAR (value ("slam"), 25.0f, 1e-3f);

    // The host automates the role: texts follow, no presets.
    setPlain (processor, { { "west", 77 }, { "role", 1 } });
    // The tick may change texts only. The 77 set together with the role has to survive it.
    e->timerCallback();
    EXPECT_TRUE (e->showsRoomTexts());
    EXPECT_NEAR (value ("west"), 77.0f, 1e-3f);
}

TEST_F (OverheadEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    for (int role : { 0, 1 })
    {
        SCOPED_TRACE (role);
        OverheadProcessor p;
        setPlain (p, "role", (float) role);
        auto e = open (p);
        const auto& help = role == 1 ? overheadRoomHelpTexts() : overheadHelpTexts();
        EXPECT_EQ (help.size(), 73u); // 52 parameters and 21 cards
        HelpTextCheck check (help);
        for (auto* m : cards (*e))
            check.card (*m, true);
        // Called before the Super Easy cards are checked, so a text used by those alone would
        // still be reported as unused.
        check.expectEveryTextUsed();

        const auto& extra = e->getNakyma()->getExtraModules();
        check.card (*extra[0], true);
        check.card (*extra[1], false); // "Level"
        check.card (*extra[2], true);

        check.expectValidUtf8();
    }
    // The Room set differs in its seventeen entries only.
    int differing = 0;
    // Using at() throws for a key the Room set lacks. With both sets at 73 entries, getting
    // through the loop shows that their keys are the same.
    for (const auto& [key, t] : overheadHelpTexts())
        differing += std::strcmp (t, overheadRoomHelpTexts().at (key)) != 0 ? 1 : 0;
    EXPECT_EQ (differing, 17);
}

TEST_F (OverheadEditorTest, CentreLampAndHeaderReadTheProcessor)
{
    processor.prepareToPlay (48000, 512);
    auto e = open();
    auto& lamp = e->getCenterLamp();
    // The lamp has a timer of its own, apart from the editor's. Stopped, it changes only when the
    // test calls its callback.
    lamp.stopTimer();
    EXPECT_EQ (lamp.getShownState(), 0);
    // A restored lock gives state 2 without any audio being played or analysed.
    processor.centreAnalyser.restoreLock (12, 1.0f);
    lamp.timerCallback();
    EXPECT_EQ (lamp.getShownState(), 2);
    EXPECT_FALSE (lamp.getBounds().intersects (e->getSyncLamp().getBounds()));
    EXPECT_EQ (lamp.getRight() + 8, e->getSyncLamp().getX());

    processor.kansas.grMeterDb = 6.0f;
    e->timerCallback();
    // One meter value is read out twice with opposite signs: 6 dB of reduction is -6 as the gate
    // reading and +6 as the band reading.
    EXPECT_NEAR (e->getShownGateReduction(), -6.0f, 0.01f);
    EXPECT_NEAR (e->getShownBandReduction(), 6.0f, 0.01f);
}

// The header bar in two: the band compressors fill the left half in amber, the ducking the right
// one in violet, 12 dB each; with no Snare or Kick on the bus both key dots stay dim.
TEST_F (OverheadEditorTest, HeaderBarShowsBandCompressionAndDuckingApart)
{
    processor.prepareToPlay (48000, 512);
    auto e = open();
    auto& canvas = e->getKangas();
    const auto bar = gateBarArea (canvas.getWidth(), canvas.getHeight());
    // Each half stops 3 pixels short of the middle, and the right one also gives up its last 22
    // pixels to the key dots. A bar 200 wide would give 97 for the left, 75 for the right and 22
    // for the dots.
    const auto left = bar.withWidth (bar.getWidth() / 2 - 3);
    const auto right = bar.withTrimmedLeft (bar.getWidth() / 2 + 3).withTrimmedRight (22);
    const auto dots = bar.withTrimmedLeft (bar.getWidth() - 22);
    auto pixels = [&] (juce::Rectangle<int> area, juce::Colour c)
    {
        // The whole canvas is painted afresh on each call at scale 1, so the areas in canvas
        // coordinates are also pixel positions in the image.
        const auto image = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
        return countNear (image, area, c, 10);
    };
    // Baseline with all meters at rest: no amber, violet or green may be there already, or the
    // counts after the change would prove nothing.
    e->timerCallback();
    EXPECT_EQ (pixels (bar, palette::amber), 0);
    EXPECT_EQ (pixels (bar, palette::violet), 0);
    EXPECT_EQ (pixels (dots, palette::green), 0);

    processor.kansas.grMeterDb = 12.0f;
    // 3 of the 12 dB is a quarter of the right half. Only the Snare is marked alive, so any green
    // comes from its key.
    processor.snareDuck.grMeterDb = 3.0f;
    processor.snareAlive = true;
    e->timerCallback();
    const int bandFull = pixels (left, palette::amber);
    const int duckQuarter = pixels (right, palette::violet);
    EXPECT_GT (bandFull, 0);
    EXPECT_EQ (pixels (right, palette::amber), 0);
    EXPECT_GT (duckQuarter, 0);
    EXPECT_EQ (pixels (left, palette::violet), 0);
    EXPECT_GT (pixels (dots, palette::green), 0);
}

TEST_F (OverheadEditorTest, CaptionNamesTheRole)
{
    auto e = open();
    EXPECT_EQ (e->getFrameDef().caption, "OVERHEAD CHANNEL");
    setPlain (processor, "role", 1);
    e->timerCallback();
    EXPECT_EQ (e->getFrameDef().caption, "ROOM CHANNEL");
    OverheadProcessor room;
    setPlain (room, "role", 1);
    // No tick here: an editor opened on a processor already in the Room role must have the right
    // caption from its construction. The temporary editor is gone before the processor it refers
    // to.
    EXPECT_EQ (open (room)->getFrameDef().caption, "ROOM CHANNEL");
}
} // namespace ambrelo::test

namespace ambrelo::test
{
// Each macro switches on the blocks it moves (the Body both its switches) and moves its links
// along their curves; Width sweeps "nasa" over its whole range.
TEST_F (OverheadEditorTest, MacrosSwitchTheirBlocksOnAndMoveTheirParameters)
{
    auto e = open();
    const auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 7u);
    const char* switches[] = { "rockiesOn", "dynOn", "misOn", "ridgeOn", "harshOn", "transOn", "glueOn", "duckOn" };
    // "macro" is the knob's index, "on" the exact set of switches it may turn on, and "atTop" the
    // value "param" reaches with the knob at 1.
    struct Case
    {
        size_t macro;
        std::vector<const char*> on;
        const char* param;
        float atTop;
    };
    const Case cases[] = {
        { 0, { "rockiesOn", "dynOn" }, "rockies", 5 },   { 1, { "misOn" }, "mississippi", 14 },
        { 2, { "ridgeOn" }, "blueRidge", 8 },           { 3, { "harshOn" }, "harsh", 12 },
        { 4, { "transOn", "glueOn" }, "slam", 70 },      { 5, { "duckOn" }, "duckSnare", 10 },
        { 6, {}, "nasa", 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.macro);
        // All eight go off first, so a switch found on afterwards was turned on by this macro and
        // not by an earlier case.
        for (const char* id : switches)
            setPlain (processor, id, 0.0f);
        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // values can be read without a tick.
        nuppis[c.macro]->getSlider().setValue (1.0, juce::sendNotificationSync);
        for (const char* id : switches)
        {
            // The ids are compared by content, since equal string literals need not share an
            // address. Width has an empty list, so every switch must stay off for it.
            const bool expected = std::find_if (c.on.begin(), c.on.end(), [id] (const char* s) { return std::strcmp (s, id) == 0; })
                                  != c.on.end();
            EXPECT_EQ (value (id) > 0.5f, expected) << id;
        }
        EXPECT_NEAR (value (c.param), c.atTop, 1e-2f);
        nuppis[c.macro]->getSlider().setValue (0.5, juce::sendNotificationSync);
    }
    nuppis[6]->getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (value ("nasa"), 100.0f, 0.1f); // the middle is the pair as recorded
}
} // namespace ambrelo::test
