#include "UiTestSupport.h"

#include "ui/ModuleRowLayout.h"
#include "ui/Palette.h"

namespace ambrelo::test
{
namespace
{
class ModuleRowLayoutTest : public UiTest
{
protected:
    void add (const char* title, const char* on, std::vector<ParamDef> knobs)
    {
        row.push_back (std::make_unique<Module> (proc.apvts, title, palette::blue, palette::blue, on, knobs, ""));
    }

    ParamsProcessor proc;
    ModuleRow row;
};
} // namespace

TEST_F (ModuleRowLayoutTest, SharesByWeightWhenEveryTitleFits)
{
    add ("Gain", "", { { "gain", "Gain" }, { "tail", "Tail" } }); // 2 + 0.85
    add ("Levels", "onA", { { "level", "Level" } });               // 1 + 0.85 + 0.85 + 1.2
    layoutModuleRow ({ 18, 135, 800, 132 }, row);
    const auto share = 800.0f - 11.0f;
    EXPECT_EQ (row[0]->getBounds(), juce::Rectangle<int> (18, 135, juce::roundToInt (2.85f * share / 6.75f), 132));
    EXPECT_EQ (row[1]->getX(), row[0]->getRight() + 11);
    EXPECT_EQ (row[1]->getRight(), 818);
}

TEST_F (ModuleRowLayoutTest, NarrowCardIsWidenedToShowItsTitle)
{
    add ("Big", "", { { "gain", "A" }, { "tail", "B" }, { "level", "C" }, { "place", "D" }, { "skewed", "E" } });
    add ("Sync", "onA", {});
    add ("Other", "", { { "gain", "A" }, { "tail", "B" }, { "level", "C" }, { "place", "D" } });
    layoutModuleRow ({ 0, 0, 420, 100 }, row);

    // By weight alone the switch-only card would get 2.6 / 13.9 of 398: too little for "SYNC".
    EXPECT_EQ (row[1]->getWidth(), row[1]->minimumWidth());
    EXPECT_GT (row[1]->minimumWidth(), juce::roundToInt (2.6f * 398.0f / 13.9f));
    // The others share the rest in their own proportion, and the row still ends at its edge.
    EXPECT_NEAR ((double) row[0]->getWidth() / row[2]->getWidth(), 5.85 / 5.45, 0.02);
    EXPECT_EQ (row[2]->getRight(), 420);

    // Where not even the titles fit, the plain shares stand.
    layoutModuleRow ({ 0, 0, 150, 100 }, row);
    EXPECT_NEAR (row[1]->getWidth(), 2.6 * 128.0 / 13.9, 1.0);
    EXPECT_EQ (row[2]->getRight(), 150);
}
} // namespace ambrelo::test
