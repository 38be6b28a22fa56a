#include "UiTestSupport.h"

#include "ui/HelpTooltips.h"
#include "ui/Palette.h"
#include "ui/Vaikutukset.h"

namespace ambrelo::test
{
namespace
{
/** Two rows of cards over the test parameters, an outside card, and a small influence table. */
class InfluenceTest : public UiTest
{
protected:
    InfluenceTest()
    {
        row1.push_back (card ("Low", palette::red, "onA", { { "gain", "Sub" }, { "bipolar", "Tune" } }));
        row1.push_back (card ("Gate", palette::blue, "onB", { { "skewed", "Tail" } }));
        row2.push_back (card ("Room", palette::violet, "", { { "tail", "Room" }, { "gain", "Again" }, { "gain", "Twice" } }));
        row2.push_back (card ("Satellite", palette::violet, "onA", { { "slot", "Link", "slot" } }, "listen"));
        outside.push_back (card ("Room", palette::grey, "", { { "bipolar", "Tune" } }));

        vaikutukset.asenna ({ &row1, &row2 }, { { "bipolar", { "gain", "tail", "#Room" } },
                                                { "skewed", { "bipolar", "#Nowhere", "missing" } },
                                                { "bipolar", { "skewed" } } });
    }

    std::unique_ptr<Module> card (const char* title, juce::Colour c, const char* on, std::vector<ParamDef> knobs,
                                  const char* choice = "")
    {
        return std::make_unique<Module> (proc.apvts, title, c, c, on, knobs, choice);
    }

    ParamKnob& knob (ModuleRow& row, size_t card, size_t k) { return *row[card]->getKnobs()[k]; }

    ParamsProcessor proc;
    ModuleRow row1, row2, outside;
    Vaikutukset vaikutukset;
};
} // namespace

TEST_F (InfluenceTest, HoveredKnobLightsItsTargetsInItsCardColour)
{
    EXPECT_EQ (vaikutukset.getModules().size(), 4u);
    auto& tune = knob (row1, 0, 1);
    tune.mouseDown (mouseEvent (tune));

    // "gain": the first knob with that ID in each card, so the Room card's third knob stays dark.
    EXPECT_TRUE (knob (row1, 0, 0).isHighlighted());
    EXPECT_EQ (knob (row1, 0, 0).getHighlightColour(), palette::red);
    EXPECT_TRUE (knob (row2, 0, 1).isHighlighted());
    EXPECT_FALSE (knob (row2, 0, 2).isHighlighted());
    EXPECT_TRUE (knob (row2, 0, 0).isHighlighted()); // "tail"
    EXPECT_TRUE (knob (row1, 1, 0).isHighlighted()); // "skewed", from the second entry of the same source
    EXPECT_TRUE (row2[0]->isGlowing());
    EXPECT_EQ (row2[0]->getGlowColour(), palette::red);
    EXPECT_FALSE (row1[0]->isGlowing());
    EXPECT_FALSE (row2[1]->isGlowing());
    // A card outside the rows never glows, whatever its title.
    EXPECT_FALSE (outside[0]->isGlowing());
    EXPECT_EQ (outside[0]->getKnobs()[0]->onInfluence, nullptr);
    EXPECT_FALSE (tune.isHighlighted());

    tune.mouseUp (mouseEvent (tune)); // released away from it
    EXPECT_FALSE (knob (row1, 0, 0).isHighlighted());
    EXPECT_FALSE (knob (row2, 0, 0).isHighlighted());
    EXPECT_FALSE (row2[0]->isGlowing());
}

TEST_F (InfluenceTest, MovingToAnotherKnobRelightsInItsColour)
{
    vaikutukset.light ("bipolar", true, palette::red);
    EXPECT_TRUE (knob (row1, 1, 0).isHighlighted());

    // The Gate card's knob: its targets light in the Gate card's blue; the names it gives that match nothing are ignored.
    vaikutukset.light ("bipolar", false, palette::red);
    auto& tail = knob (row1, 1, 0);
    tail.mouseDown (mouseEvent (tail));
    EXPECT_TRUE (knob (row1, 0, 1).isHighlighted());
    EXPECT_EQ (knob (row1, 0, 1).getHighlightColour(), palette::blue);
    EXPECT_FALSE (knob (row1, 0, 0).isHighlighted());
    EXPECT_FALSE (row2[0]->isGlowing());

    // Lit again in another colour while on: the colour follows.
    vaikutukset.light ("skewed", true, palette::green);
    EXPECT_EQ (knob (row1, 0, 1).getHighlightColour(), palette::green);
}

TEST_F (InfluenceTest, KnobThatIsNoSourceLightsNothing)
{
    auto& link = knob (row2, 1, 0);
    link.mouseDown (mouseEvent (link));
    for (auto* row : { &row1, &row2 })
        for (auto& m : *row)
        {
            EXPECT_FALSE (m->isGlowing());
            for (auto& k : m->getKnobs())
                EXPECT_FALSE (k->isHighlighted());
        }
}

TEST_F (InfluenceTest, HelpTooltipsFromTheTableWithGeneratedSwitchText)
{
    const std::map<juce::String, const char*> help = {
        { "#Low", "Low end \xc2\xb7 weight" },
        { "gain", "How much." },
        { "onA", "Switches the low end." },
        { "listen", "Monitoring only." },
    };
    applyHelpTooltips ({ &row1, &row2 }, help);

    EXPECT_EQ (row1[0]->getTooltip(), juce::String::fromUTF8 ("Low end \xc2\xb7 weight"));
    EXPECT_EQ (row1[0]->getTooltip().length(), 16); // the middle dot is one character
    EXPECT_EQ (knob (row1, 0, 0).getTooltip(), "How much.");
    EXPECT_EQ (knob (row1, 0, 0).getSlider().getTooltip(), "How much.");
    EXPECT_EQ (knob (row2, 0, 1).getTooltip(), "How much.");
    EXPECT_TRUE (knob (row1, 0, 1).getTooltip().isEmpty());
    EXPECT_TRUE (row1[1]->getTooltip().isEmpty());
    EXPECT_EQ (row1[0]->getInSwitch()->getTooltip(), "Switches the low end.");
    EXPECT_EQ (row1[1]->getInSwitch()->getTooltip(), "Switches the Gate module in or out.");
    for (auto& b : row2[1]->getChoiceRow()->getButtons())
        EXPECT_EQ (b->getTooltip(), "Monitoring only.");
    EXPECT_TRUE (outside[0]->getKnobs()[0]->getTooltip().isEmpty());
}
} // namespace ambrelo::test
