/*
 * Holds the hi-hat editor's sizes, card rows, macro curves, influence lights and help texts
 * against tables written out here. The fixture opens and renders the editor on a processor; a test
 * then reads its accessors or counts pixels in the image. A fresh editor starts in the Super Easy
 * view, so the tests of the influence lights and the header click that view off first. The header
 * test feeds the meters by writing processor fields, then calls timerCallback() to carry them into
 * the shown values.
 */
#include "../../ui/EditorTest.h"

#include "HihatEditor.h"
#include "HihatProcessor.h"
#include "ui/Palette.h"

#include <set>

namespace ambrelo::test
{
namespace
{
class HihatEditorTest : public EditorTest<HihatProcessor, HihatEditor>
{
protected:
    static void click (juce::ToggleButton& b, bool on)
    {
        // The state is set silently and the handler called by hand, so it runs exactly once and
        // before click() returns. The button must have an onClick handler, as calling an empty
        // std::function throws.
        b.setToggleState (on, juce::dontSendNotification);
        b.onClick();
    }
};
} // namespace

TEST_F (HihatEditorTest, SizeTableInEveryViewAndScale)
{
    const View views[] = { { "normal", 1356, 468 }, { "deep", 1356, 611 }, { "easy", 1356, 468 } };
    for (const auto& v : views)
        for (double scale : { 0.6, 1.0, 2.2 })
        {
            // A new processor for each of the nine combinations keeps the view and scale stored by
            // one from leaking into the next.
            HihatProcessor p;
            auto e = openIn (p, v.name, scale);
            expectSize (*e, v, scale, viewAt (v.name, scale));
            saveForInspection (render (*e), juce::String ("hihat-") + v.name + "-" + juce::String (scale));
        }

    // A fresh instance opens the Super Easy view.
    auto e = open();
    EXPECT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getFrameDef().caption, "HIHAT + CYMBAL");
    EXPECT_EQ (e->getFrameDef().barCaption, "GLUE");
    EXPECT_EQ (e->getNakyma()->getNuppis().size(), 7u);
}

TEST_F (HihatEditorTest, RowsHoldTheTables)
{
    auto e = open();
    // Titles in display order; nullptr ends a row of fewer than six cards.
    const char* const expected[3][6] = {
        { "In", "Arizona", "Shine", "Tame", "Nevada", nullptr },
        { "Duck", "Stick", "Glue", "Grit", "America", "Out" },
        { "Duck Fine", "Satellite", "Sync", nullptr, nullptr, nullptr },
    };
    for (int row = 1; row <= 3; ++row)
    {
        const auto& r = e->getRow (row);
        size_t k = 0;
        // The bound is tested before the title is read: the second row fills all six places and
        // has no nullptr to stop at.
        for (; k < 6 && expected[row - 1][k] != nullptr; ++k)
        {
            // Ends the test when the editor has fewer cards than the table, before r[k] would read
            // past the end.
            ASSERT_LT (k, r.size());
            EXPECT_EQ (r[k]->getTitle(), expected[row - 1][k]);
        }
        // k now holds the number of titles expected, so a surplus card fails too: the first row
        // must have exactly 5, the second 6.
        EXPECT_EQ (r.size(), k) << row;
    }
    // A card's title and its switch need not share a name: Arizona is switched by the EQ
    // parameter.
    EXPECT_EQ (card (*e, "Arizona")->getOnParamID(), "eqOn");
    EXPECT_EQ (card (*e, "Satellite")->getOnParamID(), "satOn");
    EXPECT_TRUE (card (*e, "Sync")->getKnobs().empty());
}

TEST_F (HihatEditorTest, MacrosMoveTheirParametersAlongTheCurves)
{
    auto e = open();
    auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 7u);
    // Each case is macro index, knob position, parameter and expected plain value. One macro may
    // move several parameters: index 3 drives harsh, sizzle and wash. The middle positions pin the
    // bend of the curves, as wash stands at 1.5 of 6 dB at half travel, a quarter and not a half.
    const MacroCase cases[] = {
        { 0, 0.0f, "cut", 20.0f }, { 0, 0.5f, "cut", 300.0f }, { 0, 1.0f, "cut", 800.0f },
        { 1, 0.0f, "scoop", 0.0f }, { 1, 0.5f, "scoop", 5.0f }, { 1, 1.0f, "scoop", 12.0f },
        { 2, 1.0f, "rise", 5.0f }, { 2, 1.0f, "air", 6.0f }, { 2, 0.5f, "air", 2.0f },
        { 3, 1.0f, "harsh", 10.0f }, { 3, 1.0f, "sizzle", 8.0f }, { 3, 1.0f, "wash", 6.0f }, { 3, 0.5f, "wash", 1.5f },
        { 4, 0.0f, "nevada", 0.0f }, { 4, 0.5f, "nevada", 30.0f }, { 4, 1.0f, "nevada", 80.0f },
        { 5, 1.0f, "duckSnare", 12.0f }, { 6, 1.0f, "stick", 60.0f }, { 6, 0.5f, "stick", 15.0f },
    };
    expectMacroCurves (*e, cases, 0.51f);
}

TEST_F (HihatEditorTest, NeonScreenShowsArizonaAndNevada)
{
    const auto page = hihatNakymaDef();
    EXPECT_EQ (page.title, "Hi-hat tone");
    ASSERT_EQ (page.neonItems.size(), 2u);
    EXPECT_EQ (page.neonItems[0].stateName, "Arizona");
    EXPECT_EQ (page.neonItems[0].paramID, "scoop");
    EXPECT_EQ (page.neonItems[0].onParamID, "eqOn");
    EXPECT_EQ (page.neonItems[1].stateName, "Nevada");
    EXPECT_EQ (page.neonItems[1].paramID, "nevada");
    EXPECT_EQ (page.neonItems[1].onParamID, "nevadaOn");
}

TEST_F (HihatEditorTest, InfluenceTableLightsTheRightKnobsAndCards)
{
    auto e = open();
    click (e->getSuperEasyButton(), false);
    // The name before the colon is the knob being moved, those after it are what lights up; a #
    // marks a whole card instead of a knob. Moving cut thus lights the scoop knob and the America
    // card.
    const char* const expectedTable[] = {
        "cut: scoop #America", "scoop: scoopWide cut rise", "scoopWide: scoop", "rise: air harsh scoop",
        "air: rise sizzle", "harsh: rise drive", "sizzle: air wash", "wash: sizzle open", "duckSnare: duckRel #Sync",
        "duckRel: duckSnare", "stick: open #Glue", "open: stick wash", "glue: #Shine #Stick", "drive: harsh #Glue",
        "america: #Arizona #Shine", "nevada: harsh sizzle #Shine", "input: #Glue #Grit", "output: ceiling mix",
        "mix: output #Out",
    };
    const auto table = hihatVaikutukset();
    expectInfluenceLines (table, expectedTable);
    expectInfluenceLights (*e, table, false);
}

TEST_F (HihatEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = hihatHelpTexts();
    // The exact count makes adding or removing a text a deliberate change here as well.
    EXPECT_EQ (help.size(), 47u);
    HelpTextCheck check (help);
    for (auto* m : cards (*e))
        check.card (*m, true);
    // Comes before the extra modules are checked, so a text that only they show does not count as
    // used.
    check.expectEveryTextUsed();

    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 2u);
    check.card (*extra[0], false); // "Level": no card text of its own
    check.card (*extra[1], true);

    // The Glue's texts describe the hardware it is modelled on in general words.
    for (const char* key : { "glue", "#Glue" })
        EXPECT_TRUE (juce::String (help.at (key)).startsWith ("Bus-style compressor")) << key;
    EXPECT_TRUE (juce::String (help.at ("glue")).endsWith ("0 = off."));
}

// The header's two bars: glue (red, 12 dB fill it) and the snare duck (violet), with the key lamp
// after the duck bar; each repaints only on a change of more than 0.1 dB or of the key.
TEST_F (HihatEditorTest, HeaderShowsGlueAndDuckAndTheSnaresKey)
{
    auto e = open();
    click (e->getSuperEasyButton(), false);
    // No audio is running, so nothing overwrites these values before the timer reads them.
    processor.glue.grMeterDb = 6.0f;
    processor.snareDuck.grMeterDb = 3.0f;
    processor.snareStreamOk = true;
    e->timerCallback();
    // The glue's reduction is shown as a negative number, the duck's as a positive one.
    EXPECT_EQ (e->getShownGateReduction(), -6.0f);
    EXPECT_EQ (e->getShownDuckReduction(), 3.0f);
    EXPECT_TRUE (e->getShownDuckKey());
    // A step of 0.05 dB is under the repaint threshold, so the shown value must stay at -6.
    processor.glue.grMeterDb = 6.05f;
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -6.0f);

    // At base size the bar is 268 wide: the glue's 131 half filled, a gap of 6, the duck's 119.
    const auto image = render (*e);
    saveForInspection (image, "hihat-header");
    const auto bar = gateBarArea (e->getBaseWidth(), e->getBaseHeight());
    ASSERT_EQ (bar.getWidth(), 268);
    // 6 of 12 dB fill about 65 of the glue's 131 pixels. The two sampled areas span 4 to 62 and 70
    // to 128, leaving the edge between them out, so rounding of the fill cannot upset the counts.
    const juce::Rectangle<int> glueFilled (bar.getX() + 4, bar.getY() + 2, 58, bar.getHeight() - 4);
    const juce::Rectangle<int> glueEmpty (bar.getX() + 70, bar.getY() + 2, 58, bar.getHeight() - 4);
    EXPECT_GT (countNear (image, glueFilled, palette::red, 30), glueFilled.getWidth() * glueFilled.getHeight() / 2);
    EXPECT_EQ (countNear (image, glueEmpty, palette::red, 30), 0);
    // The duck bar starts at 131 + 6 = 137.
    const juce::Rectangle<int> duckStart (bar.getX() + 137 + 2, bar.getY() + 2, 20, bar.getHeight() - 4);
    EXPECT_GT (countNear (image, duckStart, palette::violet, 30), 0);
    // The lamp is looked for past the duck bar's end at 137 + 119 = 256, in pixels 260 to 266 of
    // the 268.
    const juce::Rectangle<int> lamp (bar.getX() + 137 + 119 + 4, bar.getY(), 6, bar.getHeight());
    EXPECT_GT (countNear (image, lamp, palette::green, 40), 0);

    processor.snareStreamOk = false;
    e->timerCallback();
    EXPECT_FALSE (e->getShownDuckKey());
    EXPECT_EQ (countNear (render (*e), lamp, palette::green, 40), 0);
}
} // namespace ambrelo::test
