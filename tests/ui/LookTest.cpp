#include "UiTestSupport.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"
#include "ui/look/Modern.h"

namespace ambrelo::test
{
namespace
{
class LookTest : public UiTest
{
protected:
    look::Modern lookAndFeel;
};

/** A bare rotary slider over a range, drawn by the shared look in a pure accent. */
juce::Image renderRotary (look::Modern& lf, double min, double max, double value)
{
    juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    s.setLookAndFeel (&lf);
    s.setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    s.setRange (min, max);
    s.setValue (value, juce::dontSendNotification);
    s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFF00FF00));
    s.setBounds (0, 0, 80, 80);
    auto image = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
    s.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST_F (LookTest, PaperTextureIsFaintGrainOfFixedSize)
{
    const auto& tex = look::paperTexture();
    ASSERT_EQ (tex.getWidth(), 96);
    ASSERT_EQ (tex.getHeight(), 96);
    int dots = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
        {
            const auto a = tex.getPixelAt (x, y).getFloatAlpha();
            if (a <= 0.0f)
                continue;
            ++dots;
            EXPECT_GE (a, 0.02f);
            EXPECT_LE (a, 0.065f);
        }
    // 2400 dots on 9216 pixels: some land on each other, most do not.
    EXPECT_GT (dots, 2000);
    EXPECT_LE (dots, 2400);
    EXPECT_EQ (&tex, &look::paperTexture()); // built once
}

TEST_F (LookTest, SpacedTextWidthAddsSpacingBetweenCharacters)
{
    const auto f = look::font (10.0f);
    const auto plain = look::spacedTextWidth (f, "GATE", 0.0f);
    EXPECT_GT (plain, 10.0f);
    EXPECT_NEAR (look::spacedTextWidth (f, "GATE", 2.0f), plain + 3 * 2.0f, 1e-3);
    EXPECT_EQ (look::spacedTextWidth (f, "", 2.0f), 0.0f);
    EXPECT_EQ (look::spacedTextWidth (f, "AB", -50.0f), 0.0f); // never below 0
}

TEST_F (LookTest, TooWideTextClosesItsSpacingThenNarrows)
{
    const auto f = look::font (8.0f);
    const juce::String label ("CRACK TUNE");
    const auto natural = look::spacedTextWidth (f, label, 1.4f);

    // Text that fits is left alone.
    auto font = f;
    auto spacing = 1.4f;
    look::fitSpacedText (font, spacing, label, natural + 0.5f);
    EXPECT_EQ (spacing, 1.4f);
    EXPECT_EQ (font.getHorizontalScale(), f.getHorizontalScale());

    // A little too wide: only the spacing closes, to exactly the room there is.
    look::fitSpacedText (font, spacing, label, natural - 4.5f);
    EXPECT_NEAR (spacing, 1.4f - 4.5f / 9.0f, 1e-5f);
    EXPECT_NEAR (look::spacedTextWidth (font, label, spacing), natural - 4.5f, 0.01f);
    EXPECT_EQ (font.getHorizontalScale(), f.getHorizontalScale());

    // Far too wide: no spacing left and narrower letters, within the room.
    font = f;
    spacing = 1.4f;
    const auto closed = look::spacedTextWidth (f, label, 0.0f);
    look::fitSpacedText (font, spacing, label, 0.8f * closed);
    EXPECT_EQ (spacing, 0.0f);
    EXPECT_LT (font.getHorizontalScale(), f.getHorizontalScale());
    EXPECT_LE (look::spacedTextWidth (font, label, spacing), 0.8f * closed + 0.5f);
}

TEST_F (LookTest, BipolarKnobArcGrowsFromTheTop)
{
    const juce::Colour accent (0xFF00FF00);
    // Outside the rounded cap at the top centre.
    const juce::Rectangle<int> left (0, 0, 34, 40), right (46, 0, 34, 40);

    const auto neg = renderRotary (lookAndFeel, -1.0, 1.0, -0.5);
    EXPECT_GT (countNear (neg, left, accent, 8), 20);
    EXPECT_EQ (countNear (neg, right, accent, 8), 0);

    const auto pos = renderRotary (lookAndFeel, -1.0, 1.0, 0.5);
    EXPECT_EQ (countNear (pos, left, accent, 8), 0);
    EXPECT_GT (countNear (pos, right, accent, 8), 20);

    // At zero the arc start and the value coincide: no arc at all.
    EXPECT_EQ (countNear (renderRotary (lookAndFeel, -1.0, 1.0, 0.0), { 0, 0, 80, 80 }, accent, 8), 0);
    // A unipolar knob at its minimum likewise.
    EXPECT_EQ (countNear (renderRotary (lookAndFeel, 0.0, 1.0, 0.0), { 0, 0, 80, 80 }, accent, 8), 0);
}

TEST_F (LookTest, NarrowSwitchShowsOnlyThePill)
{
    auto inkInCaption = [this] (int width) {
        juce::ToggleButton b ("DEEP");
        b.setLookAndFeel (&lookAndFeel);
        b.setBounds (0, 0, width, 24);
        const auto image = render (b);
        b.setLookAndFeel (nullptr);
        // The caption area: left of the pill.
        return countNear (image, { 0, 0, width - 34, 24 }, palette::inkSoft, 40);
    };
    EXPECT_EQ (inkInCaption (48), 0);
    EXPECT_GT (inkInCaption (86), 5);
}

TEST_F (LookTest, SwitchThumbMovesWithState)
{
    juce::ToggleButton b ("IN");
    b.setLookAndFeel (&lookAndFeel);
    b.setColour (juce::TextButton::buttonOnColourId, palette::blue);
    b.setBounds (0, 0, 48, 20);
    const auto off = render (b);
    b.setToggleState (true, juce::dontSendNotification);
    const auto on = render (b);
    b.setLookAndFeel (nullptr);

    // The pill sits at the right edge: x 14..48. Off: the grey thumb on its left end; on: white on the right.
    const juce::Colour offThumb (0xFF9AA1AA);
    EXPECT_GT (countNear (off, { 16, 4, 12, 12 }, offThumb, 6), 20);
    EXPECT_GT (countNear (on, { 34, 4, 12, 12 }, juce::Colours::white, 6), 20);
    EXPECT_GT (countNear (on, { 16, 4, 12, 12 }, palette::blue, 30), 10);
}

TEST_F (LookTest, LogosAreSilhouettesWithAlpha)
{
    const auto& header = look::headerLogo();
    ASSERT_TRUE (header.isValid());
    EXPECT_TRUE (header.hasAlphaChannel());
    EXPECT_GT (header.getWidth(), header.getHeight());

    const auto& data = look::creditLogoData();
    const auto credit = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    ASSERT_TRUE (credit.isValid());
    EXPECT_TRUE (credit.hasAlphaChannel());
}

TEST_F (LookTest, HeaderAndBadgeDrawLogoCaptionAndLabel)
{
    juce::Image image (juce::Image::ARGB, 900, 160, true);
    {
        juce::Graphics g (image);
        look::drawPanelBackground (g, { 0.0f, 0.0f, 900.0f, 160.0f });
        look::drawHeaderTitle (g, { 20.0f, 31.0f, 600.0f, 80.0f }, "KICK CHANNEL");
        look::drawCreditBadge (g, { 18.0f, 120.0f, 864.0f, 32.0f });
    }
    saveForInspection (image, "header");
    // The logo silhouette at the left in ink, the caption after it, the badge label in flag red at the right.
    EXPECT_GT (countNear (image, { 20, 31, 100, 80 }, palette::ink, 30), 200);
    EXPECT_GT (countNear (image, { 350, 31, 270, 80 }, palette::inkSoft, 30), 30);
    EXPECT_GT (countNear (image, { 700, 120, 182, 32 }, palette::flagRed, 40), 20);
    EXPECT_GT (countNear (image, { 700, 120, 182, 32 }, palette::flagBlue, 40), 20);
    EXPECT_EQ (countNear (image, { 0, 120, 600, 40 }, palette::flagRed, 40), 0);
}

TEST_F (LookTest, StarfieldIsTheSameOnEveryKnob)
{
    auto draw = [] {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        look::drawStarfieldFace (g, { 0.0f, 0.0f, 60.0f, 60.0f });
        return image;
    };
    const auto a = draw(), b = draw();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB());
}
} // namespace ambrelo::test
