#include "UiTestSupport.h"

#include "ui/Palette.h"
#include "ui/easy/NeonRuutu.h"
#include "ui/easy/StateShapes.h"

namespace ambrelo::test
{
namespace
{
const juce::Colour pink (0xFFFF4FB6);

class NeonTest : public UiTest
{
protected:
    static easy::NakymaDef page (juce::String state)
    {
        return { {},
                 { { "level", -1.1f, 0.36f, "place", 0.29f, 0.44f, "onA", state },
                   { "gain", 1.0f, 0.5f, "", 0.0f, 1.0f, "", "" } }, // no state name: not shown
                 "Kick tone" };
    }

    void move (const char* id, float normalised) { proc.param (id).setValueNotifyingHost (normalised); }

    ParamsProcessor proc;
};
} // namespace

TEST_F (NeonTest, NamesSelectOutlinesByWhatTheyContain)
{
    struct Case
    {
        const char* name;
        size_t points;
    };
    const Case cases[] = { { "Florida", 27 }, { "texas", 37 }, { "NEVADA", 6 }, { "Arizona", 14 },
                           { "Kansas", 6 },   { "Arkansas", 6 }, { "Mississippi", 14 }, { "Ohio", 0 }, { "", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (easy::statePolygon (c.name).size(), c.points) << c.name;
    EXPECT_EQ (&easy::statePolygon ("Arkansas"), &easy::statePolygon ("Kansas"));

    EXPECT_TRUE (easy::stateProfile ("Ohio").upper.empty());
    juce::Path p;
    easy::stateOutlinePath (p, "Ohio", { 0, 0, 100, 100 });
    EXPECT_TRUE (p.isEmpty());
}

TEST_F (NeonTest, OutlineIsProjectedNorthUpAndFittedCentred)
{
    juce::Path p;
    easy::stateOutlinePath (p, "Kansas", { 0.0f, 0.0f, 400.0f, 400.0f });
    const auto b = p.getBounds();
    // 7.45 degrees of longitude at the cosine of the mean latitude over 3 of latitude: wider than tall, fitted to the width.
    EXPECT_NEAR (b.getWidth(), 400.0f, 0.01f);
    EXPECT_NEAR (b.getHeight(), 400.0f * 3.0f / (7.45f * std::cos (juce::degreesToRadians (38.81667f))), 0.5f);
    EXPECT_NEAR (b.getCentreY(), 200.0f, 0.01f);
    // North up: the straight northern border (latitude 40) is the top edge.
    const auto& kansas = easy::stateProfile ("Kansas");
    ASSERT_EQ (kansas.upper.size(), 97u);
    EXPECT_NEAR (kansas.upper[20], 0.0f, 1e-4f);
    EXPECT_NEAR (kansas.lower[20], 1.0f, 1e-4f);
    EXPECT_NEAR (kansas.aspect, b.getHeight() / b.getWidth(), 1e-3f);
    // Texas: the panhandle in the western third reaches the top, the eastern border does not;
    // the southern tip lies at two thirds of the width.
    const auto& texas = easy::stateProfile ("Texas");
    EXPECT_NEAR (texas.upper[30], 0.0f, 1e-3f);
    EXPECT_GT (texas.upper[90], 0.2f);
    EXPECT_GT (texas.lower[66], 0.97f);
}

TEST_F (NeonTest, ChangeShowsTheItemForAboutTwoSecondsThenFadesBack)
{
    easy::NeonRuutu screen (proc.apvts, page ("Texas"));
    ASSERT_EQ (screen.getItems().size(), 1u); // the item without a state name is left out
    EXPECT_EQ (screen.getActiveItem(), -1);
    for (int i = 0; i < 10; ++i)
        screen.update (0.0f);
    EXPECT_EQ (screen.getItemFade(), 0.0f);

    move ("place", 0.8f); // the position parameter counts as a change too
    screen.update (0.0f);
    EXPECT_EQ (screen.getActiveItem(), 0);
    EXPECT_NEAR (screen.getItemFade(), 0.45f, 1e-6f);
    for (int i = 2; i <= 53; ++i)
        screen.update (0.0f);
    EXPECT_EQ (screen.getItemFade(), 1.0f);
    screen.update (0.0f); // tick 54: the item's time is up
    EXPECT_NEAR (screen.getItemFade(), 0.84f, 1e-6f);
    for (int i = 0; i < 40; ++i)
        screen.update (0.0f);
    EXPECT_EQ (screen.getItemFade(), 0.0f);
}

TEST_F (NeonTest, PulseFollowsTransientsAndDecays)
{
    easy::NeonRuutu screen (proc.apvts, page ("Texas"));
    for (int i = 0; i < 5; ++i)
        screen.update (0.0f);
    EXPECT_EQ (screen.getPulse(), 0.0f);
    screen.update (0.8f);
    EXPECT_EQ (screen.getPulse(), 1.0f);
    screen.update (0.0f);
    EXPECT_NEAR (screen.getPulse(), 0.86f, 1e-6f);
    for (int i = 0; i < 60; ++i)
        screen.update (0.0f);
    EXPECT_EQ (screen.getPulse(), 0.0f);
    // A steady level is no transient.
    for (int i = 0; i < 200; ++i)
        screen.update (0.5f);
    EXPECT_EQ (screen.getPulse(), 0.0f);
}

TEST_F (NeonTest, ItemDrawsItsOutlineOnlyWhenSwitchedOnAndKnown)
{
    auto pinkPixels = [this] (const juce::String& state, bool on) {
        move ("onA", on ? 1.0f : 0.0f);
        easy::NeonRuutu screen (proc.apvts, page (state));
        screen.setBounds (0, 0, 300, 275);
        move ("level", 0.95f);
        for (int i = 0; i < 12; ++i)
            screen.update (0.0f);
        const auto image = render (screen);
        saveForInspection (image, "neon-" + state + (on ? "-on" : "-off"));
        // Above the state name's band at the bottom.
        return countNear (image, { 0, 0, 300, 240 }, pink, 40);
    };
    EXPECT_GT (pinkPixels ("Texas", true), 100);
    EXPECT_EQ (pinkPixels ("Texas", false), 0);
    EXPECT_EQ (pinkPixels ("Ohio", true), 0);
}

TEST_F (NeonTest, IdleScreenShowsTheGlowingLogo)
{
    easy::NeonRuutu screen (proc.apvts, page ("Texas"));
    screen.setBounds (0, 0, 300, 275);
    const auto image = render (screen, 2.0f);
    saveForInspection (image, "neon-idle");
    EXPECT_GT (countNear (image, { 0, 0, 600, 550 }, palette::neon.interpolatedWith (juce::Colours::white, 0.45f), 40), 500);
}
} // namespace ambrelo::test
