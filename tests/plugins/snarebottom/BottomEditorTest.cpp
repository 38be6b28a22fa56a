/*
 * Opens the Snare Bottom editor on a processor and drives it as a user would, through its view
 * buttons, knobs and switches, then reads sizes, positions, lights, texts and parameter values.
 * The shared fixture supplies the processor and the helpers that open the editor, click its
 * buttons and find its knobs and cards. A new editor starts in the Super Easy view, so tests of
 * the card rows or the header leave that view first. Changes are sent synchronously, which lets a
 * check follow directly on the action it belongs to.
 */
#include "../../ui/EditorTest.h"

#include "BottomEditor.h"
#include "BottomProcessor.h"
#include "support/ParameterSetup.h"
#include "ui/Palette.h"

#include <set>

namespace ambrelo::test
{
namespace
{
class BottomEditorTest : public EditorTest<BottomProcessor, BottomEditor>
{
};
} // namespace

TEST_F (BottomEditorTest, SizeTableAtEveryScaleInEveryView)
{
    // Width and height at scale 1. "deep" is 143 taller than "normal": one more row of 132 and the
    // gap of 11 above it.
    const View views[] = { { "normal", 1736, 325 }, { "deep", 1736, 468 }, { "easy", 1356, 468 } };
    for (const auto& v : views)
        for (const double scale : { 0.6, 1.0, 2.2 })
        {
            // Each of the nine combinations gets its own processor. It is declared before the
            // editor so that it is destroyed after it, since an editor must not outlive its
            // processor.
            BottomProcessor p;
            auto e = openIn (p, v.name, scale);
            const auto where = viewAt (v.name, scale);
            expectSize (*e, v, scale, where);
            expectOpaqueToTheCorner (*e, where);
        }

    // A new instance opens in the Super Easy view.
    auto e = open();
    EXPECT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getWidth(), 1356);
    EXPECT_EQ (e->getHeight(), 468);
}

TEST_F (BottomEditorTest, DeepShowsTheSecondRowAtTheSameScale)
{
    auto e = open();
    clickSuperEasy (*e, false);
    EXPECT_EQ (e->getWidth(), 1736);
    EXPECT_EQ (e->getHeight(), 325);
    const std::vector<juce::String> main { "In", "Steps", "Overhead", "Air", "Gate", "Drive", "Hit", "Satellite", "Out" };
    const std::vector<juce::String> deep { "Gate Fine", "Honk", "Glue Fine", "Sync" };
    const auto titles = [&] (int row)
    {
        std::vector<juce::String> t;
        for (const auto& m : e->getRow (row))
            t.push_back (m->getTitle());
        return t;
    };
    EXPECT_EQ (titles (1), main);
    EXPECT_EQ (titles (2), deep);
    EXPECT_TRUE (e->getRow (3).empty());
    // The second row's cards exist from the start and are only hidden, so their titles can be read
    // before Deep is on.
    for (const auto& m : e->getRow (2))
        EXPECT_FALSE (m->isVisible()) << m->getTitle();

    clickDeep (*e, true);
    EXPECT_EQ (e->getWidth(), 1736);
    EXPECT_EQ (e->getHeight(), 468);
    // The first row starts at 18 + 117 = 135 and the second at 135 + 132 + 11 = 278, ending at
    // 410. Both must hold in unscaled pixels, as Deep makes the window taller and does not shrink
    // the cards.
    const int rowTop = 18 + 117, secondRowTop = rowTop + 132 + 11;
    for (const auto& m : e->getRow (1))
    {
        EXPECT_TRUE (m->isVisible()) << m->getTitle();
        EXPECT_EQ (m->getY(), rowTop) << m->getTitle();
    }
    for (const auto& m : e->getRow (2))
    {
        EXPECT_TRUE (m->isVisible()) << m->getTitle();
        EXPECT_EQ (m->getY(), secondRowTop) << m->getTitle();
        EXPECT_EQ (m->getBottom(), secondRowTop + 132) << m->getTitle();
    }

    // Deep is still on here: Super Easy has to hide the cards of both rows regardless.
    clickSuperEasy (*e, true);
    for (auto* m : cards (*e))
        EXPECT_FALSE (m->isVisible()) << m->getTitle();
}

TEST_F (BottomEditorTest, HeaderHasFiveSwitchesAndThePolaritySwitchFollowsTheParameter)
{
    auto e = open();
    clickSuperEasy (*e, false);
    // From right to left, 24 high, gaps of 10, starting left of the meter's 294.
    const int y = 18 + (106 - 24) / 2, right = 18 + 1700 - 294;
    // With right = 1424 and y = 59, the switches start at x = 1348, 1252, 1118, 1026 and 954. Each
    // sum carries the widths and gaps of the switches to its right, so a change to one width moves
    // all that stand further left.
    EXPECT_EQ (e->getOutButton().getBounds(), juce::Rectangle<int> (right - 76, y, 76, 24));
    EXPECT_EQ (e->getDeepButton().getBounds(), juce::Rectangle<int> (right - 76 - 10 - 86, y, 86, 24));
    EXPECT_EQ (e->getSuperEasyButton().getBounds().getX(), right - 76 - 10 - 86 - 10 - 124);
    EXPECT_EQ (e->getBypassButton().getBounds().getX(), right - 76 - 10 - 86 - 10 - 124 - 10 - 82);
    auto& pol = e->getPolarityButton();
    EXPECT_EQ (pol.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x98")));
    EXPECT_EQ (pol.getBounds(), juce::Rectangle<int> (right - 76 - 10 - 86 - 10 - 124 - 10 - 82 - 10 - 62, y, 62, 24));
    EXPECT_EQ (&pol, &e->getHeaderSwitch (0));

    // The link is tried both ways: first the parameter moves the button, then the button moves the
    // parameter, on and off.
    EXPECT_TRUE (pol.getToggleState()); // on by default
    setPlain (processor, "polarity", 0.0f);
    EXPECT_FALSE (pol.getToggleState());
    pol.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (value ("polarity"), 1.0f);
    pol.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (value ("polarity"), 0.0f);
}

TEST_F (BottomEditorTest, InfluenceTableLightsTheRightKnobsAndCards)
{
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    const auto table = bottomVaikutukset();
    ASSERT_EQ (table.size(), 19u);
    expectInfluenceLights (*e, table, false);
    // "overhead" glows three cards across both rows.
    knob (*e, "overhead")->onInfluence ("overhead", true);
    // Names with "#" are cards and the one without is the "glue" knob, so a single influence can
    // light a whole card or just one control.
    EXPECT_EQ (lit (*e), (std::set<juce::String> { "#Steps", "#Air", "glue", "#Honk" }));
    EXPECT_EQ (card (*e, "Honk")->getGlowColour(), palette::red);
    knob (*e, "overhead")->onInfluence ("overhead", false);
}

TEST_F (BottomEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = bottomHelpTexts();
    // The 41 parameters are the processor's 42 without the bypass, and the 13 cards are the nine
    // of the first row and the four of the second.
    EXPECT_EQ (help.size(), 54u); // 41 parameters and 13 cards
    HelpTextCheck check (help);
    for (auto* m : cards (*e))
        check.card (*m, true);
    EXPECT_EQ (e->getPolarityButton().getTooltip(), check.text ("polarity"));
    // Must come after the cards and the polarity switch have been looked up, because texts count
    // as used by being asked for through this checker.
    check.expectEveryTextUsed();

    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 2u);
    EXPECT_EQ (extra[0]->getTitle(), "Level");
    EXPECT_EQ (extra[1]->getTitle(), "Satellite");
    check.card (*extra[0], false);
    check.card (*extra[1], true);
    EXPECT_EQ (extra[1]->getTooltip(), check.text ("#Satellite"));
    EXPECT_EQ (knob (*e, "satSlot")->getTooltip(), check.text ("satSlot"));

    // Every host parameter but the bypass is shown somewhere; the polarity in the header.
    auto shown = shownParameterIDs (*e);
    shown.insert ("polarity");
    EXPECT_EQ (shown.size(), 41u);
    EXPECT_EQ (shown.count ("bypass"), 0u);

    // The glue's text names no product: it speaks of a classic console bus compressor.
    EXPECT_TRUE (juce::String (help.at ("glue")).contains ("classic console bus compressor"));
    EXPECT_TRUE (juce::String (help.at ("glue")).endsWith ("0 = off."));
    check.expectValidUtf8();
}

TEST_F (BottomEditorTest, MacrosMoveTheirParametersAndSwitchTheirBlocksOn)
{
    auto e = open();
    const auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 7u);

    // The middle of every knob is the defaults.
    for (const auto& [id, v] : { std::pair { "eq500", -2.0f }, { "honkCut", 3.0f }, { "eq2k", 2.0f }, { "eq4k", 3.0f },
                                 { "air", 3.0f }, { "sizzle", 15.0f }, { "snap", 40.0f }, { "tube", 20.0f },
                                 { "glue", 3.0f }, { "gateRange", 18.0f } })
        EXPECT_NEAR (value (id), v, 1e-3f) << id;
    for (const auto& n : nuppis)
        EXPECT_NEAR (n->getSlider().getValue(), 0.5, 1e-3);

    // Both ends of every link.
    struct Link { size_t macro; const char* id; float at0, at1; };
    // The middle of a knob is not the mean of its ends: "eq500" runs from -10 to 4, whose mean is
    // -3, yet its middle is the default of -2. Knobs 2, 3 and 5 appear twice because each moves
    // two parameters.
    const Link links[] = { { 0, "eq500", -10, 4 }, { 1, "honkCut", 0, 12 }, { 2, "eq2k", 0, 7 }, { 2, "eq4k", 0, 8 },
                           { 3, "air", 0, 9 }, { 3, "sizzle", 0, 50 }, { 4, "snap", 0, 90 }, { 5, "tube", 0, 60 },
                           { 5, "glue", 0, 8 }, { 6, "gateRange", 0, 40 } };
    for (const auto& l : links)
    {
        nuppis[l.macro]->getSlider().setValue (0.0, juce::sendNotificationSync);
        // Some of these parameters move in steps of 0.1, so a value can be rounded by up to 0.05;
        // 0.06 leaves room for that.
        EXPECT_NEAR (value (l.id), l.at0, 0.06f) << l.id;
        nuppis[l.macro]->getSlider().setValue (1.0, juce::sendNotificationSync);
        EXPECT_NEAR (value (l.id), l.at1, 0.06f) << l.id;
        // Back to the middle, so the next link starts from the defaults and the last pass leaves
        // the knobs there for the checks below.
        nuppis[l.macro]->getSlider().setValue (0.5, juce::sendNotificationSync);
    }

    // "Thick" switches the tube and the glue on together.
    setPlain (processor, { { "tubeOn", 0 }, { "dynOn", 0 } });
    // The switches are on by default, so they had to be turned off first for this move to show
    // anything. The knob stood at 0.5, and 0.8 is a real change, without which the slider would
    // send no notification.
    nuppis[5]->getSlider().setValue (0.8, juce::sendNotificationSync);
    EXPECT_EQ (value ("tubeOn"), 1.0f);
    EXPECT_EQ (value ("dynOn"), 1.0f);

    // The neon screen keeps none of its items: it stays in its idle view whatever is turned.
    auto& view = *e->getNakyma();
    EXPECT_EQ (bottomNakymaDef().title, "Snare bottom tone");
    EXPECT_EQ (bottomNakymaDef().neonItems.size(), 7u);
    for (const auto& n : nuppis)
        n->getSlider().setValue (0.95, juce::sendNotificationSync);
    // Ten ticks give the view time to react to the turned knobs; an active item of -1 means that
    // none was picked.
    for (int i = 0; i < 10; ++i)
        view.tick();
    EXPECT_EQ (view.getRuutu().getActiveItem(), -1);
}
} // namespace ambrelo::test
