#include "UiTestSupport.h"

#include "KickEditor.h"
#include "KickProcessor.h"
#include "ui/EditorFrame.h"
#include "ui/Palette.h"

namespace ambrelo::test
{
namespace
{
/** The shared frame with nothing but a bar source the test sets, over a real processor. */
class BarFrame : public EditorFrame
{
public:
    BarFrame (KickProcessor& p, float& reduction)
        : EditorFrame (p, kickFrameDef(), { [&reduction] { return reduction; }, {}, {}, {}, {}, {}, {} })
    {
        finishFrame ({}, {}, easy::NakymaDef {}, {});
        stopTimer();
    }
};

class EditorFrameTest : public UiTest
{
protected:
    EditorFrameTest()
    {
        processor.apvts.state.setProperty ("uiNakyma", 0, nullptr);
        frame = std::make_unique<BarFrame> (processor, reduction);
    }

    /** Lit pixels of the bar under the meter, in canvas pixels at scale 1. */
    int barPixels()
    {
        const auto image = frame->getKangas().createComponentSnapshot (frame->getKangas().getLocalBounds(), true, 1.0f);
        return countNear (image, gateBarArea (1456, 468), palette::blue, 10);
    }

    KickProcessor processor;
    float reduction = 0.0f;
    std::unique_ptr<BarFrame> frame;
};
} // namespace

TEST_F (EditorFrameTest, GateBarFillsFortyDecibelsAndIgnoresTinyReductions)
{
    ASSERT_EQ (frame->getWidth(), 1456);
    EXPECT_EQ (barPixels(), 0);

    reduction = -0.04f; // within the 0.1 dB the timer ignores: nothing to show
    frame->timerCallback();
    EXPECT_EQ (frame->getShownGateReduction(), 0.0f);
    EXPECT_EQ (barPixels(), 0);

    reduction = -80.0f;
    frame->timerCallback();
    EXPECT_EQ (frame->getShownGateReduction(), -80.0f);
    const auto full = barPixels();
    EXPECT_GT (full, 268 * 9 * 9 / 10);

    reduction = -20.0f;
    frame->timerCallback();
    EXPECT_NEAR ((double) barPixels() / full, 0.5, 0.03);

    // Just above the empty threshold the bar keeps a visible stub.
    reduction = -0.07f;
    frame->timerCallback();
    EXPECT_EQ (frame->getShownGateReduction(), -0.07f);
    EXPECT_GT (barPixels(), 7 * 9 / 2);
    EXPECT_LT (barPixels(), 8 * 9);
}

TEST_F (EditorFrameTest, InputStatusIsDrawnInItsColourUnderTheSwitches)
{
    const auto area = inputStatusArea (frame->getBypassButton().getBounds(), frame->getOutButton().getBounds());
    auto shown = [&] (juce::Colour c) {
        const auto image = frame->getKangas().createComponentSnapshot (frame->getKangas().getLocalBounds(), true, 1.0f);
        return countNear (image, area, c, 30);
    };
    EXPECT_EQ (shown (palette::hot), 0);
    processor.inputPeak = 1.0f;
    frame->timerCallback();
    EXPECT_EQ (frame->getInputStatus(), 2);
    EXPECT_GT (shown (palette::hot), 20);
    EXPECT_EQ (shown (palette::green), 0);
}
} // namespace ambrelo::test
