/*
 * Opens the Tom's editor on a live processor and compares what it shows with tables written out
 * here: sizes, cards, knob IDs, influence lights, help texts and macros. Control is followed in
 * both directions: a button or macro slider has to write its parameters, and a parameter written
 * from outside has to move the buttons. Those changes are sent synchronously, so the next line can
 * already read the result. A card, knob or parameter added to the editor needs its entry here, and
 * the counts of help texts and shown parameters move with it.
 */
#include "../../ui/EditorTest.h"

#include "TomEditor.h"
#include "TomProcessor.h"
#include "support/ParameterSetup.h"
#include "ui/EditorState.h"
#include "ui/Palette.h"

#include <set>

namespace ambrelo::test
{
namespace
{
// Empty on purpose: it gives TEST_F a name for the shared fixture bound to this processor and
// editor.
class TomEditorTest : public EditorTest<TomProcessor, TomEditor>
{
};
} // namespace

TEST_F (TomEditorTest, SizeTableAtEveryScaleInEveryView)
{
    // Deep differs from normal only in the second number (611 against 468), easy only in the first
    // (1356 against 1516).
    const View views[] = { { "normal", 1516, 468 }, { "deep", 1516, 611 }, { "easy", 1356, 468 } };
    for (const auto& v : views)
        for (const double scale : { 0.6, 1.0, 2.2 })
        {
            // A processor of its own for each view and scale, so nothing one pass sets can reach
            // the next.
            TomProcessor p;
            auto e = openIn (p, v.name, scale);
            const auto where = viewAt (v.name, scale);
            expectSize (*e, v, scale, where);
            const auto image = expectOpaqueToTheCorner (*e, where);
            saveForInspection (image, juce::String ("tom-") + v.name + "-" + juce::String (scale));
        }

    // A new instance opens the Super Easy view.
    auto e = open();
    EXPECT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getFrameDef().caption, "TOM CHANNEL");
    EXPECT_EQ (e->getFrameDef().barCaption, "GATE");
}

TEST_F (TomEditorTest, RowsHoldTheTablesAndTheTomTypeIsAChoiceRow)
{
    // A new instance starts in Super Easy, so that view is left first and deep is turned on before
    // the three rows are read.
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    // What one card must show: title, accent, the parameter ID of its switch ("" for a card
    // without one) and its knobs' IDs from first to last.
    struct Card { const char* title; juce::Colour colour; const char* in; std::vector<const char*> knobs; };
    const std::vector<std::vector<Card>> rows {
        { { "Tom", palette::grey, "", { "input", "bleed" } }, { "Gate", palette::blue, "gateOn", { "gateThr", "gateTail" } },
          { "Tone", palette::red, "eqOn", { "tune", "body" } }, { "Nevada", palette::blue, "nevadaOn", { "florDepth", "florWidth" } } },
        { { "Stick", palette::green, "stickOn", { "stick", "attack", "excite", "air" } },
          { "Hit", palette::amber, "transOn", { "dynamite", "violence", "slam" } },
          { "Room", palette::violet, "revOn", { "revVolume", "revGate", "nasa", "orgasm" } },
          { "America", palette::red, "ameOn", { "america" } },
          { "Satellite", palette::violet, "satOn", { "satSlot", "satAmount" } },
          { "Out", palette::grey, "limOn", { "output", "ceiling", "mix", "pan" } } },
        { { "Gate Fine", palette::blue, "", { "gateRange", "gateHold" } }, { "Comp", palette::red, "dynOn", { "squeeze", "ratio" } },
          { "Attack Fine", palette::green, "", { "clickDrive" } },
          { "Detail", palette::grey, "", { "revPre", "revSustain", "kanava" } }, { "Sync", palette::green, "syncOn", {} } },
    };
    for (int row = 1; row <= 3; ++row)
    {
        const auto& r = e->getRow (row);
        // Rows count from 1 and the table from 0, so row 3 is checked against rows[2].
        const auto& expected = rows[(size_t) row - 1];
        // Has to stop the test on a mismatch: the loop below indexes the expected cards by the
        // editor's count and would read past their end. The knob count is asserted for the same
        // reason.
        ASSERT_EQ (r.size(), expected.size()) << "row " << row;
        for (size_t i = 0; i < r.size(); ++i)
        {
            const auto& m = *r[i];
            EXPECT_EQ (m.getTitle(), expected[i].title);
            EXPECT_EQ (m.getAccent(), expected[i].colour) << expected[i].title;
            EXPECT_EQ (m.getOnParamID(), expected[i].in) << expected[i].title;
            ASSERT_EQ (m.getKnobs().size(), expected[i].knobs.size()) << expected[i].title;
            for (size_t k = 0; k < m.getKnobs().size(); ++k)
                EXPECT_EQ (m.getKnobs()[k]->getParamID(), expected[i].knobs[k]) << expected[i].title;
            EXPECT_GE (m.getWidth(), m.minimumWidth()) << m.getTitle() << " would cut its title";
        }
    }
    // Comparing two bools catches both faults: a choice row missing from Tom or Satellite, and one
    // that turns up on another card.
    for (auto* m : cards (*e))
        EXPECT_EQ (m->getChoiceRow() != nullptr, m->getTitle() == "Tom" || m->getTitle() == "Satellite") << m->getTitle();

    // Choosing "Floor" sets the tom type; both choice rows follow the parameter.
    auto* tomRow = card (*e, "Tom")->getChoiceRow();
    // Guards the index 2 used next. The buttons stand in the order of the parameter's choices, so
    // the third one writes 2, Floor.
    ASSERT_EQ (tomRow->getButtons().size(), 3u);
    tomRow->getButtons()[2]->setToggleState (true, juce::sendNotification); // a click, synchronously
    EXPECT_EQ (value ("tomType"), 2.0f);
    // These cards are held apart from the three rows. The first is a second Tom card with a choice
    // row of its own for the same parameter.
    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 3u);
    EXPECT_EQ (extra[0]->getTitle(), "Tom");
    EXPECT_EQ (extra[1]->getTitle(), "Level");
    EXPECT_EQ (extra[2]->getTitle(), "America");
    ASSERT_NE (extra[0]->getChoiceRow(), nullptr);
    // The type is 2 at this point, so button 0 can only be on in both rows if each of them
    // followed the parameter back.
    setPlain (processor, "tomType", 0.0f);
    EXPECT_TRUE (extra[0]->getChoiceRow()->getButtons()[0]->getToggleState());
    EXPECT_TRUE (tomRow->getButtons()[0]->getToggleState());
}

TEST_F (TomEditorTest, InfluenceTableLightsTheRightKnobsAndCards)
{
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    const auto table = tomVaikutukset();
    EXPECT_EQ (table.size(), 27u);
    expectInfluenceLights (*e, table, false);
    // Calls the knob's hover callback directly. In the lit set a plain name is a knob and a name
    // with # is a card; tune itself is not in it.
    knob (*e, "tune")->onInfluence ("tune", true);
    EXPECT_EQ (lit (*e), (std::set<juce::String> { "body", "florDepth", "florWidth", "gateThr", "bleed", "#Room", "#Stick" }));
    // Tune's lights go out before pan's come on, otherwise the two sets would mix and the exact
    // comparison below would fail.
    knob (*e, "tune")->onInfluence ("tune", false);
    knob (*e, "pan")->onInfluence ("pan", true);
    EXPECT_EQ (lit (*e), (std::set<juce::String> { "#Room" }));
}

TEST_F (TomEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = tomHelpTexts();
    EXPECT_EQ (help.size(), 62u); // 36 knobs and choices, 11 switches, 15 cards
    // Collects which texts the cards ask for, so expectEveryTextUsed has to come after the last
    // card, or texts not yet reached would count as unused.
    HelpTextCheck check (help);
    for (auto* m : cards (*e))
        check.card (*m, true);
    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 3u);
    check.card (*extra[0], true);
    check.card (*extra[1], false);
    check.card (*extra[2], true);
    check.expectEveryTextUsed();

    // Every host parameter but the bypass is shown somewhere in the normal view.
    EXPECT_EQ (shownParameterIDs (*e).size(), 47u);
    check.expectValidUtf8();
}

TEST_F (TomEditorTest, MacrosMoveTheirParametersAndSwitchTheirBlocks)
{
    auto e = open();
    auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 7u);
    // The switch is on by default. Turning it off first makes the check below prove that the macro
    // turned it on.
    setPlain (processor, "stickOn", 0.0f);
    // The macro's full end is not the knobs' own: stick stops at 9 of 12 dB, attack at 80 of 100 %
    // and air at 6 of 12 dB.
    nuppis[3]->getSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("stick"), 9.0f, 0.01f);
    EXPECT_NEAR (value ("attack"), 80.0f, 0.05f);
    EXPECT_NEAR (value ("air"), 6.0f, 0.01f);
    EXPECT_EQ (value ("stickOn"), 1.0f);

    // Tune sweeps the whole skewed range: the middle is the normalised middle, not the default.
    nuppis[0]->getSlider().setValue (0.5, juce::sendNotificationSync);
    // 55 + 225 x 0.5^(1 / 0.6) = 55 + 225 x 0.315 = 125.9 Hz, while the default is 110.
    EXPECT_NEAR (value ("tune"), 125.9f, 0.1f);
    // Here the middle is the default, 5 dB, and the end is 14. A straight line through both would
    // start at -4 dB, below the knob's range, so the two halves need different slopes.
    nuppis[2]->getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (value ("florDepth"), 5.0f, 0.01f);
    nuppis[2]->getSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("florDepth"), 14.0f, 0.01f);

    const auto def = tomNakymaDef();
    EXPECT_EQ (def.title, "Tom tone");
    ASSERT_EQ (def.neonItems.size(), 1u);
    // The parameter keeps the ID florDepth although the name shown is Nevada.
    EXPECT_EQ (def.neonItems[0].paramID, "florDepth");
    EXPECT_EQ (def.neonItems[0].onParamID, "nevadaOn");
    EXPECT_EQ (def.neonItems[0].stateName, "Nevada");
}
} // namespace ambrelo::test
