/*
 * Opens the Snare editor on a live processor and checks it from three sides: component bounds and
 * properties, pixels counted in rendered snapshots, and parameter values written or read through
 * the knobs. Each test has the fixture's processor, while tests that need clean state build their
 * own. Timer-driven parts are stepped by hand through timerCallback or tick, so results do not
 * depend on a running message loop. View and scale live as properties in the processor's state
 * tree, which is why some tests set them before opening the editor. The last tests run real audio
 * blocks or set processor fields to see what the lamps show.
 */
#include "../../ui/EditorTest.h"

#include "AmbreloSnareEditor.h"
#include "AmbreloSnareProcessor.h"
#include "support/ParameterSetup.h"
#include "ui/EditorState.h"
#include "ui/Palette.h"

#include <cmath>
#include <set>

namespace ambrelo::test
{
namespace
{
// Adds the limiter bar measurement to the shared editor fixture, which supplies the processor and
// helpers such as open and cards. barPixels takes its snapshot of the canvas rather than the
// window, so the area from gateBarArea fits in base units whatever the window scale.
class SnareEditorTest : public EditorTest<AmbreloSnareProcessor, AmbreloSnareEditor>
{
protected:
    /** Pixels of the bar under the meter in the limiter's colour, canvas pixels at scale 1. */
    static int barPixels (AmbreloSnareEditor& e)
    {
        auto& canvas = e.getKangas();
        const auto image = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
        return countNear (image, gateBarArea (canvas.getWidth(), canvas.getHeight()), palette::hot, 10);
    }
};

/** Runs a few blocks of silence, as a host does between transport starts. */
void runBlocks (AmbreloSnareProcessor& p, int blocks = 4)
{
    // processBlock works in place, so the buffer is cleared before every block; otherwise the
    // output of one block would be the input of the next and the run would not be silence.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}
} // namespace

//==============================================================================
TEST_F (SnareEditorTest, NewInstanceOpensSuperEasyAtScaleOne)
{
    auto e = open();
    EXPECT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getWidth(), 1356);
    EXPECT_EQ (e->getHeight(), 468);
    EXPECT_TRUE (e->getNakyma()->isVisible());
    for (auto* m : cards (*e))
        EXPECT_FALSE (m->isVisible()) << m->getTitle();
    // Opening an editor must not store a scale by itself. The property should appear only once
    // there is a size to remember.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiSkaala"));
}

TEST_F (SnareEditorTest, SizeTableAtEveryScaleInEveryView)
{
    // DEEP adds 143 pixels of height, the distance from one card row to the next: 468 + 143 = 611.
    // The width is the same in all three views.
    const View views[] = { { "normal", 1356, 468 }, { "deep", 1356, 611 }, { "easy", 1356, 468 } };
    // Pairs of stored scale and scale shown. Stored values outside 0.6 to 2.2 are clamped, so 0.3
    // opens at 0.6 and 3.0 at 2.2.
    const std::pair<double, double> scales[] = { { 0.3, 0.6 }, { 0.6, 0.6 }, { 1.0, 1.0 }, { 1.5, 1.5 }, { 2.2, 2.2 }, { 3.0, 2.2 } };

    for (const auto& v : views)
    {
        for (auto [stored, shown] : scales)
        {
            // A new processor for each combination keeps the view and scale stored by the previous
            // one out of this one.
            AmbreloSnareProcessor p;
            auto e = openIn (p, v.name, stored);
            const auto where = viewAt (v.name, stored);
            EXPECT_EQ (e->isSuperEasyView(), juce::String (v.name) == "easy") << where;
            expectSize (*e, v, shown, where);
            expectScaledCanvas (*e, p, v, shown, where);

            // Rendered as a host would show it: the whole window, nothing left unpainted.
            const auto image = e->createComponentSnapshot (e->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (image.getWidth(), e->getWidth()) << where;
            EXPECT_EQ (image.getHeight(), e->getHeight()) << where;
            // The bottom right corner is where a canvas rounded down to too few pixels would leave
            // a transparent edge, so its alpha must be full.
            EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 255) << where;
        }
    }
}

TEST_F (SnareEditorTest, ViewSwitchesKeepTheWindowAndTheScale)
{
    // The scale is put into the state before open, because the editor reads it when it is created.
    // 1356 x 468 at 1.5 gives 2034 x 702.
    processor.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    auto e = open();
    ASSERT_TRUE (e->isSuperEasyView());
    EXPECT_EQ (e->getWidth(), 2034);
    EXPECT_EQ (e->getHeight(), 702);

    // Both views are 1356 x 468: without DEEP the window does not move.
    clickSuperEasy (*e, false);
    EXPECT_EQ (e->getWidth(), 2034);
    EXPECT_EQ (e->getHeight(), 702);
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("uiNakyma"), 0);

    // 611 * 1.5 is 916.5, exactly between two pixels, so the expected height goes through
    // juce::roundToInt instead of being written as a number.
    clickDeep (*e, true);
    EXPECT_EQ (e->getHeight(), juce::roundToInt (611 * 1.5));
    for (const auto& m : e->getRow (3))
        EXPECT_TRUE (m->isVisible()) << m->getTitle();

    // Going back to the super easy view has to undo DEEP completely: button off, third row hidden,
    // height back to 702. If the button stayed on, it would disagree with the window. The stored
    // scale must come through all the switches unchanged.
    clickSuperEasy (*e, true);
    EXPECT_FALSE (e->getDeepButton().getToggleState());
    EXPECT_EQ (e->getHeight(), 702);
    for (const auto& m : e->getRow (3))
        EXPECT_FALSE (m->isVisible()) << m->getTitle();
    EXPECT_NEAR ((double) processor.apvts.state.getProperty ("uiSkaala"), 1.5, 0.001);
}

TEST_F (SnareEditorTest, ViewAndScaleSurviveTheStateAndANewEditor)
{
    struct Case
    {
        bool superEasy;
        float scale;
    };
    for (const auto c : { Case { false, 1.8f }, Case { true, 0.75f }, Case { false, 2.2f } })
    {
        AmbreloSnareProcessor p;
        {
            // The inner scope closes the editor before the state is saved, so the blob holds what
            // the editor left in the processor. The size is set before DEEP is clicked, because it
            // is computed from the 468 pixel height of the view without the third row.
            auto e = open (p);
            clickSuperEasy (*e, c.superEasy);
            e->setSize (juce::roundToInt (1356 * c.scale), juce::roundToInt (468 * c.scale));
            if (! c.superEasy)
                clickDeep (*e, true); // DEEP is not saved
        }
        juce::MemoryBlock blob;
        p.getStateInformation (blob);

        AmbreloSnareProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto where = juce::String (c.superEasy ? "easy" : "normal") + " at " + juce::String (c.scale);
        EXPECT_EQ ((int) restored.apvts.state.getProperty ("uiNakyma"), c.superEasy ? 1 : 0) << where;
        // Whole-pixel sizes cannot hold each scale exactly: 1356 * 1.8 is 2440.8, and 2441 / 1356
        // gives 1.80015. The tolerance of 0.001 leaves room for that rounding.
        EXPECT_NEAR (readEditorScale (restored.apvts.state), c.scale, 0.001f) << where;

        auto e = open (restored);
        EXPECT_EQ (e->isSuperEasyView(), c.superEasy) << where;
        EXPECT_FALSE (e->getDeepButton().getToggleState()) << where;
        EXPECT_EQ (e->getWidth(), juce::roundToInt (1356 * c.scale)) << where;
        EXPECT_EQ (e->getHeight(), juce::roundToInt (468 * c.scale)) << where;
    }
}

//==============================================================================
TEST_F (SnareEditorTest, RowsHoldTheTablesAndEveryTitleFits)
{
    // A new instance opens in the super easy view, so the test first switches to the normal view
    // and then to DEEP. Only then are all three rows laid out at 1356 x 611.
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    EXPECT_EQ (e->getWidth(), 1356);
    EXPECT_EQ (e->getHeight(), 611);

    struct Card
    {
        const char* title;
        juce::Colour colour;
        const char* in;
        std::vector<std::pair<const char*, const char*>> knobs;
    };
    // The expected cards in screen order, one inner list per row. An empty switch id means the
    // card has no IN switch, and an empty knob list, as for Sync, means a card with a switch
    // alone.
    const std::vector<std::vector<Card>> rows {
        { { "In", palette::grey, "", { { "input", "Input" }, { "bleed", "Bleed" } } },
          { "Tone", palette::red, "eqOn", { { "lowFreq", "Tune" }, { "lowGain", "Body" } } },
          { "Florida", palette::blue, "florOn", { { "florFreq", "Place" }, { "florDepth", "Cut" } } },
          { "Crack", palette::green, "crackOn", { { "hiGain", "Crack" }, { "excite", "Excite" }, { "shelfGain", "Air" } } } },
        { { "Hit", palette::amber, "transOn", { { "dynamite", "Dynamite" }, { "violence", "Violence" }, { "slam", "Slam" } } },
          { "Room", palette::violet, "revOn",
            { { "revVolume", "Room" }, { "revGate", "Gate" }, { "nasa", "Nasa" }, { "orgasm", "Orgasm" } } },
          { "America", palette::red, "ameOn", { { "america", "America" } } },
          { "Satellite", palette::violet, "satOn", { { "satSlot", "Link" }, { "satAmount", "Amount" } } },
          { "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } } },
        { { "Florida Fine", palette::blue, "", { { "florSteep", "Wall" }, { "florTail", "Coast" } } },
          { "Body Comp", palette::red, "dynOn",
            { { "loDepth", "Squeeze" }, { "loRatio", "Ratio" }, { "loAtk", "Attack" }, { "loRel", "Release" } } },
          { "Crack Comp", palette::green, "hiDynOn",
            { { "hiDepth", "Squeeze" }, { "hiRatio", "Ratio" }, { "hiAtk", "Attack" }, { "hiRel", "Release" } } },
          { "Detail", palette::grey, "",
            { { "hiFreq", "Crack Tune" }, { "hiWidth", "Width" }, { "shelfFreq", "Air Start" }, { "revPre", "Pre-Delay" },
              { "revSustain", "Sustain" } } },
          { "Sync", palette::green, "syncOn", {} } },
    };
    for (int row = 1; row <= 3; ++row)
    {
        const auto& r = e->getRow (row);
        const auto& expected = rows[(size_t) row - 1];
        // Sizes are asserted, not just expected, because the loops below index both lists in step
        // and would run past the end of the shorter one. getRow counts from 1, the table from 0.
        ASSERT_EQ (r.size(), expected.size()) << "row " << row;
        // x walks along the row: the first card starts at the 18 pixel margin and each next one 11
        // pixels after the right edge of the card before. The last must end at 1338, which is 1356
        // - 18, so the widths have to fill the row exactly.
        int x = 18;
        for (size_t i = 0; i < r.size(); ++i)
        {
            const auto& m = *r[i];
            const auto& want = expected[i];
            EXPECT_EQ (m.getTitle(), want.title);
            EXPECT_EQ (m.getAccent(), want.colour) << want.title;
            EXPECT_EQ (m.getOnParamID(), want.in) << want.title;
            EXPECT_EQ ((m.getInSwitch() != nullptr), juce::String (want.in).isNotEmpty()) << want.title;
            ASSERT_EQ (m.getKnobs().size(), want.knobs.size()) << want.title;
            for (size_t k = 0; k < want.knobs.size(); ++k)
            {
                EXPECT_EQ (m.getKnobs()[k]->getParamID(), want.knobs[k].first) << want.title;
                EXPECT_EQ (m.getKnobs()[k]->getLabel(), want.knobs[k].second) << want.title;
            }
            EXPECT_EQ (m.getX(), x) << m.getTitle();
            EXPECT_EQ (m.getY(), row == 1 ? 135 : row == 2 ? 278 : 421) << m.getTitle();
            EXPECT_GE (m.getWidth(), m.minimumWidth()) << m.getTitle() << " would cut its title";
            x = m.getRight() + 11;
        }
        EXPECT_EQ (r.back()->getRight(), 1338) << "row " << row;
    }

    // Special faces, the slot knob and the one choice row.
    EXPECT_TRUE ((bool) knob (*e, "nasa")->getSlider().getProperties()["nasa"]);
    EXPECT_TRUE (knob (*e, "america")->isLinearKnob());
    setPlain (processor, "satSlot", 8.0f);
    knob (*e, "satSlot")->getSlider().setValue (8.0, juce::dontSendNotification);
    EXPECT_EQ (knob (*e, "satSlot")->valueText(), 8);
    for (auto* m : cards (*e))
        EXPECT_EQ (m->getChoiceRow() != nullptr, m->getTitle() == "Satellite") << m->getTitle();
    EXPECT_EQ (card (*e, "Satellite")->getChoiceParamID(), "satListen");

    // The Satellite card's choice follows its IN switch.
    auto* sat = card (*e, "Satellite");
    EXPECT_TRUE (sat->getChoiceRow()->isEnabled());
    // The synchronous notification runs the listeners before setToggleState returns, so both the
    // parameter and the choice row can be checked on the next lines without a message loop.
    sat->getInSwitch()->setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (value ("satOn"), 0.5f);
    EXPECT_FALSE (sat->getChoiceRow()->isEnabled());
}

TEST_F (SnareEditorTest, HeaderLayoutAtBaseSize)
{
    auto e = open();
    clickSuperEasy (*e, false);
    // The numbers hang together: meter and bar share x 1070 and end at the right margin, 1338,
    // with the bar 3 pixels below the meter. The satellite lamp and the OUT button both end at
    // 1044. The super easy view ends at y 410, 11 pixels above the third row's top at 421.
    EXPECT_EQ (e->getMeter().getBounds(), juce::Rectangle<int> (1070, 34, 268, 62));
    EXPECT_EQ (gateBarArea (1356, 468), juce::Rectangle<int> (1070, 99, 268, 9));
    EXPECT_EQ (e->getOutButton().getBounds(), juce::Rectangle<int> (968, 59, 76, 24));
    EXPECT_EQ (e->getBypassButton().getBounds(), juce::Rectangle<int> (622, 59, 82, 24));
    EXPECT_EQ (e->getSatelliteLamp().getBounds(), juce::Rectangle<int> (854, 31, 190, 22));
    EXPECT_EQ (e->getSyncLamp().getBounds(), juce::Rectangle<int> (762, 31, 84, 22));
    EXPECT_EQ (e->getNakyma()->getBounds(), juce::Rectangle<int> (18, 135, 1320, 275));
    EXPECT_EQ (e->getFrameDef().caption, "SNARE CHANNEL TOP");
    EXPECT_EQ (e->getFrameDef().barCaption, "LIMITER");
}

TEST_F (SnareEditorTest, LongCaptionStopsShortOfTheHeaderSwitches)
{
    for (const bool superEasy : { false, true })
    {
        // The view property is set before open, so each pass gets an editor that starts in the
        // wanted view instead of one that was switched to it.
        processor.apvts.state.setProperty ("uiNakyma", superEasy ? 1 : 0, nullptr);
        auto e = open();
        auto& canvas = e->getKangas();
        const auto image = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
        saveForInspection (image, superEasy ? "snare-header-easy" : "snare-header");

        // The strip just left of BYPASS, across the caption's height: paper only.
        const auto bypass = e->getBypassButton().getBounds();
        EXPECT_EQ (countNear (image, { bypass.getX() - 16, 50, 15, 30 }, palette::inkSoft, 40), 0);
        // The caption itself is drawn, to the right of the logo.
        EXPECT_GT (countNear (image, { 360, 50, bypass.getX() - 380, 30 }, palette::inkSoft, 40), 100);
    }
}

TEST_F (SnareEditorTest, KnobLabelsOfTheDetailCardAreNotCut)
{
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    for (const auto& k : card (*e, "Detail")->getKnobs())
    {
        // Rendered alone: the label's outermost ink stays inside the knob with a pixel to spare.
        const auto image = render (*k);
        const auto labelBand = juce::Rectangle<int> (0, 62 + 16, k->getWidth(), k->getHeight() - 78);
        EXPECT_EQ (countNear (image, labelBand.withWidth (1), palette::inkSoft, 40), 0) << k->getParamID();
        EXPECT_EQ (countNear (image, juce::Rectangle<int> (k->getWidth() - 1, 78, 1, k->getHeight() - 78),
                              palette::inkSoft, 40), 0)
            << k->getParamID();
        // Without this count the two checks above would also pass for a label that was never
        // drawn.
        EXPECT_GT (countNear (image, labelBand, palette::inkSoft, 40), 20) << k->getParamID();
    }
}

//==============================================================================
TEST_F (SnareEditorTest, LimiterBarFillsTwelveDecibels)
{
    processor.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    auto e = open();
    EXPECT_EQ (barPixels (*e), 0);

    // The reduction is written straight into the limiter's meter field and timerCallback is called
    // by hand, so the bar is tested without any audio. Reductions are negative decibels.
    processor.limiter.grMeterDb = -0.04f; // below the bar's threshold: only the track
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), 0.0f);
    EXPECT_EQ (barPixels (*e), 0);

    processor.limiter.grMeterDb = -20.0f; // 12 dB or more fill the bar
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -20.0f);
    const auto full = barPixels (*e);
    // The bar area is 268 x 9 = 2412 pixels, and 90 % of that, 2170, must have the limiter's
    // colour, leaving the rest for edges and rounding. This count then serves as the full scale:
    // -12 dB must give the same number, and -3 dB a quarter of it, 3 / 12.
    EXPECT_GT (full, 268 * 9 * 9 / 10);
    processor.limiter.grMeterDb = -12.0f;
    e->timerCallback();
    EXPECT_EQ (barPixels (*e), full);

    processor.limiter.grMeterDb = -3.0f;
    e->timerCallback();
    EXPECT_NEAR ((double) barPixels (*e) / full, 0.25, 0.03);

    // Changes of more than 0.05 dB show, smaller ones do not.
    processor.limiter.grMeterDb = -3.04f;
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -3.0f);
    // The comparison is with the value shown, not with the last reading. -3.04 was skipped, so
    // -3.0 is still on display and -3.07 differs from it by 0.07. Measured against the skipped
    // reading the step would be just 0.03, and a slow drift would never appear.
    processor.limiter.grMeterDb = -3.07f;
    e->timerCallback();
    EXPECT_EQ (e->getShownGateReduction(), -3.07f);
}

TEST_F (SnareEditorTest, LimiterBarFollowsTheRealLimiter)
{
    processor.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    // 12 dB of gain before and after the chain, against a ceiling of -12 dB, pushes the loud sine
    // far over the limit, so more than 1 dB of reduction is certain to be needed.
    setPlain (processor, { { "input", 12.0f }, { "output", 12.0f }, { "ceiling", -12.0f } });
    processor.prepareToPlay (48000.0, 512);
    auto e = open();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        // The phase counts on across blocks through b * 512 + i. Starting from 0 in every block
        // would put a jump at each boundary and feed the limiter clicks instead of a steady tone.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.9f * std::sin (0.05f * (float) (b * 512 + i)));
        processor.processBlock (buffer, midi);
    }
    e->timerCallback();
    EXPECT_LT (e->getShownGateReduction(), -1.0f);
    // No block runs between the timer callback and this line, so the shown value must equal the
    // meter exactly.
    EXPECT_EQ (e->getShownGateReduction(), processor.limiter.grMeterDb.load());
    EXPECT_GT (barPixels (*e), 0);
    processor.releaseResources();
}

//==============================================================================
TEST_F (SnareEditorTest, MacrosMoveTheirParametersAlongTheCurves)
{
    auto e = open();
    auto& nuppis = e->getNakyma()->getNuppis();
    ASSERT_EQ (nuppis.size(), 7u);

    // Each row gives macro index, knob place, parameter and expected value. Most curves are two
    // straight lines that meet at the parameter's default in the middle. lowGain runs from 0 to
    // 6.06 and on to 12, so 0.25 gives 3.03 and 0.75 gives (6.06 + 12) / 2 = 9.03. excite stays at
    // 0 up to the middle and then climbs to 35, so 0.75 gives 17.5. Tune and Bleed are one line
    // over the whole range.
    const MacroCase cases[] = {
        { 0, 0.0f, "lowFreq", 180.0f }, { 0, 0.5f, "lowFreq", 225.0f }, { 0, 1.0f, "lowFreq", 270.0f },
        { 1, 0.0f, "lowGain", 0.0f }, { 1, 0.0f, "loDepth", 0.0f }, { 1, 0.25f, "lowGain", 3.03f },
        { 1, 0.25f, "loDepth", 0.77f }, { 1, 0.75f, "lowGain", 9.03f }, { 1, 1.0f, "lowGain", 12.0f },
        { 1, 1.0f, "loDepth", 4.0f },
        { 2, 0.0f, "florDepth", 0.0f }, { 2, 0.25f, "florDepth", 2.355f }, { 2, 0.75f, "florDepth", 9.355f },
        { 2, 1.0f, "florDepth", 14.0f },
        { 3, 0.0f, "hiGain", 0.0f }, { 3, 0.0f, "shelfGain", 0.0f }, { 3, 0.0f, "excite", 0.0f },
        { 3, 0.25f, "hiGain", 3.77f }, { 3, 0.25f, "shelfGain", 5.52f }, { 3, 0.25f, "excite", 0.0f },
        { 3, 0.75f, "hiGain", 9.77f }, { 3, 0.75f, "shelfGain", 11.52f }, { 3, 0.75f, "excite", 17.5f },
        { 3, 1.0f, "hiGain", 12.0f }, { 3, 1.0f, "shelfGain", 12.0f }, { 3, 1.0f, "excite", 35.0f },
        { 4, 0.0f, "dynamite", 0.0f }, { 4, 0.0f, "slam", 0.0f }, { 4, 0.75f, "dynamite", 48.4f },
        { 4, 0.75f, "slam", 29.7f }, { 4, 1.0f, "dynamite", 70.0f }, { 4, 1.0f, "slam", 45.0f },
        { 5, 0.0f, "revVolume", 0.0f }, { 5, 0.25f, "revVolume", 15.4f }, { 5, 1.0f, "revVolume", 75.0f },
        { 6, 0.0f, "bleed", 0.0f }, { 6, 0.5f, "bleed", 50.0f }, { 6, 1.0f, "bleed", 100.0f },
    };
    expectMacroCurves (*e, cases, 0.051f);
}

TEST_F (SnareEditorTest, MacrosReadTheirPlaceAtDefaultsAndFollowTheParametersWithoutWriting)
{
    auto e = open();
    auto& view = *e->getNakyma();
    {
        // A tick moves the knobs to match the parameters. If that sent a notification, opening the
        // editor would already change the project, so the counter must stay at 0.
        WriteCounter counter (processor);
        view.tick();
        EXPECT_EQ (counter.writes, 0);
    }
    const char* names[] = { "Tune", "Weight", "Box", "Crack", "Punch", "Room", "Bleed" };
    // Tune and Bleed sweep their whole range: 194.1 Hz sits at 0.16 of 180 to 270 Hz, 100 % at the top.
    const int shown[] = { 2, 5, 5, 5, 5, 5, 10 };
    // The place is compared on the 0 to 10 scale after rounding: Tune at 0.157 becomes 1.57 and
    // rounds to 2.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (juce::roundToInt (view.getNuppis()[i]->getSlider().getValue() * 10.0), shown[i]) << names[i];
    EXPECT_NEAR (view.getNuppis()[0]->getSlider().getValue(), 14.1 / 90.0, 0.005);

    // Values the host sets move the knobs to the best-fitting place, with no write back.
    setPlain (processor, { { "florDepth", 14.0f }, { "lowFreq", 270.0f }, { "dynamite", 48.4f }, { "slam", 29.7f },
                           { "bleed", 0.0f }, { "hiGain", 3.77f }, { "shelfGain", 5.52f } });
    {
        // The second count includes gesture begins as well as writes. A begin without a user's
        // hand on the knob could make a host start recording automation.
        WriteCounter counter (processor);
        view.tick();
        EXPECT_EQ (counter.writes, 0);
        EXPECT_EQ (counter.begins, 0);
    }
    // A macro at the end of its range must land there exactly. Punch and Crack are found from
    // several parameters together, so they get a tolerance of 0.006: dynamite 48.4 with slam 29.7
    // is Punch at 0.75, and hiGain 3.77 with shelfGain 5.52 and excite at 0 is Crack at 0.25.
    EXPECT_NEAR (view.getNuppis()[2]->getSlider().getValue(), 1.0, 1e-6);
    EXPECT_NEAR (view.getNuppis()[0]->getSlider().getValue(), 1.0, 1e-6);
    EXPECT_NEAR (view.getNuppis()[4]->getSlider().getValue(), 0.75, 0.006);
    EXPECT_NEAR (view.getNuppis()[6]->getSlider().getValue(), 0.0, 1e-6);
    EXPECT_NEAR (view.getNuppis()[3]->getSlider().getValue(), 0.25, 0.006);
}

TEST_F (SnareEditorTest, MacrosSwitchTheirBlocksOnAndDoubleClickRestoresDefaults)
{
    auto e = open();
    const auto& nuppis = e->getNakyma()->getNuppis();
    struct Case
    {
        size_t macro;
        const char* swtch; // nullptr: switches nothing
    };
    // Weight also moves loDepth, a control of the body compressor, yet it may switch on eqOn alone
    // and must leave dynOn off. Bleed has no switch and may not turn any of them on.
    const Case cases[] = { { 0, "eqOn" }, { 1, "eqOn" }, { 2, "florOn" }, { 3, "crackOn" }, { 4, "transOn" },
                           { 5, "revOn" }, { 6, nullptr } };
    for (const auto& c : cases)
    {
        // All eight switches are cleared for each macro, including dynOn, satOn and ameOn, which
        // no row names. This way a switch turned on by mistake is caught, and nothing is left over
        // from the macro before.
        for (const char* id : { "eqOn", "florOn", "crackOn", "transOn", "revOn", "dynOn", "satOn", "ameOn" })
            setPlain (processor, id, 0.0f);
        nuppis[c.macro]->getSlider().setValue (0.8, juce::sendNotificationSync);
        for (const char* id : { "eqOn", "florOn", "crackOn", "transOn", "revOn", "dynOn", "satOn", "ameOn" })
            EXPECT_EQ (value (id) > 0.5f, c.swtch != nullptr && juce::String (id) == c.swtch)
                << "macro " << c.macro << ": " << id;
        nuppis[c.macro]->getSlider().setValue (0.5, juce::sendNotificationSync);
    }

    // Double-clicking Crack returns its three parameters to their defaults.
    auto& crack = *nuppis[3];
    // The knob is first moved away from the middle, to 0.9, so all three parameters differ from
    // their defaults and the double-click has something to restore. Afterwards the knob must be at
    // exactly 0.5, where the curves pass through the defaults.
    crack.getSlider().setValue (0.9, juce::sendNotificationSync);
    crack.mouseDoubleClick (mouseEvent (crack.getSlider(), 2));
    EXPECT_NEAR (value ("hiGain"), 7.54f, 1e-3f);
    EXPECT_NEAR (value ("shelfGain"), 11.04f, 1e-3f);
    EXPECT_NEAR (value ("excite"), 0.0f, 1e-6f);
    EXPECT_EQ (crack.getSlider().getValue(), 0.5);

    const char* help[] = {
        "Tunes the body to the drum. Turn until the low note of the snare gets loud and round.",
        "How heavy the drum is. Adds the body and holds it steady from hit to hit.",
        "Cuts the cardboard box out of the drum. The Florida shape on the screen lights up as you cut.",
        "The stick on the head and the air above it. Past the middle it also adds new harmonics.",
        "Makes every hit jump out and stay loud. 5 is the factory punch.",
        "The big gated room behind the drum. 0 is dry.",
        "Keeps the hi-hat and cymbals out of the crack and the room. 0 is off.",
    };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (nuppis[i]->getTooltip(), help[i]) << i;
}

TEST_F (SnareEditorTest, NeonScreenShowsTheFloridaCutOnly)
{
    // The page definition is checked by itself before an editor exists. Its single neon item takes
    // its strength from florDepth, its position from florFreq and its on state from florOn.
    const auto page = snareNakymaDef();
    EXPECT_EQ (page.title, "Snare tone");
    ASSERT_EQ (page.neonItems.size(), 1u);
    const auto& item = page.neonItems.front();
    EXPECT_EQ (item.paramID, "florDepth");
    EXPECT_EQ (item.gain, -1.5f);
    EXPECT_EQ (item.base, 0.38f);
    EXPECT_EQ (item.positionParamID, "florFreq");
    EXPECT_EQ (item.positionFrom, 0.27f);
    EXPECT_EQ (item.positionTo, 0.5f);
    EXPECT_EQ (item.onParamID, "florOn");
    EXPECT_EQ (item.stateName, "Florida");

    // Tune and Crack leave the idle screen; Box shows the outline.
    auto e = open();
    auto& view = *e->getNakyma();
    auto& screen = view.getRuutu();
    view.getNuppis()[0]->getSlider().setValue (0.9, juce::sendNotificationSync);
    view.getNuppis()[3]->getSlider().setValue (0.9, juce::sendNotificationSync);
    view.tick();
    // Active item -1 means no outline is selected. Tune and Crack have just been moved, and
    // neither belongs to the neon item, so the fade must not have started either.
    EXPECT_EQ (screen.getActiveItem(), -1);
    EXPECT_EQ (screen.getItemFade(), 0.0f);

    view.getNuppis()[2]->getSlider().setValue (0.9, juce::sendNotificationSync);
    view.tick();
    EXPECT_EQ (screen.getActiveItem(), 0);
    EXPECT_GT (screen.getItemFade(), 0.0f);
    EXPECT_GT (screen.intensityOf (screen.getItems().front()), 0.0f);
    // One tick only begins the fade. Ten more let it build up before the picture is taken, so the
    // count of neon pixels is not made on a nearly dark outline.
    for (int i = 0; i < 10; ++i)
        view.tick();
    const auto lit = render (screen);
    saveForInspection (lit, "snare-neon-florida");
    EXPECT_GT (countNear (lit, lit.getBounds(), palette::neon, 40), 200);
    setPlain (processor, "florOn", 0.0f);
    // No tick comes between switching florOn off and this check: the intensity is computed from
    // the current parameters, so it drops to 0 at once.
    EXPECT_EQ (screen.intensityOf (screen.getItems().front()), 0.0f);
}

//==============================================================================
TEST_F (SnareEditorTest, InfluenceTableLightsTheRightKnobsAndCards)
{
    auto e = open();
    clickSuperEasy (*e, false);
    clickDeep (*e, true);
    // Each line is a source parameter, a colon and what it lights. A name with # is a whole card,
    // which glows, and the others are single knobs. The relation has a direction: slam lights both
    // compressor cards, but neither loDepth nor hiDepth lights slam.
    const char* const expectedTable[] = {
        "lowFreq: lowGain florFreq loDepth #Room", "lowGain: lowFreq loDepth #Hit",
        "florFreq: florDepth florSteep florTail lowFreq", "florDepth: florFreq florSteep florTail lowGain",
        "florSteep: florDepth", "florTail: florDepth lowGain", "hiGain: hiFreq hiWidth hiDepth excite bleed",
        "excite: hiGain shelfGain bleed", "shelfGain: shelfFreq bleed", "bleed: #Crack #Room",
        "dynamite: violence slam", "violence: dynamite #Room", "slam: #Body Comp #Crack Comp",
        "revVolume: revGate nasa orgasm revPre revSustain #America", "revGate: revVolume orgasm",
        "orgasm: revVolume revGate #Crack", "nasa: revVolume", "america: #Tone #Florida #Crack #Room",
        "output: ceiling mix", "mix: output #Out", "satSlot: satAmount", "satAmount: bleed",
        "loDepth: loRatio loAtk loRel lowGain", "hiDepth: hiRatio hiAtk hiRel hiGain",
    };
    const auto table = snareVaikutukset();
    expectInfluenceLines (table, expectedTable);
    expectInfluenceLights (*e, table, true);

    // The named cases: Tune lights in the Tone card's red; Slam glows both DEEP compressors in amber.
    knob (*e, "lowFreq")->onInfluence ("lowFreq", true);
    // The set must match exactly, so an extra light fails as much as a missing one. The Room card
    // glows in red because the glow takes the colour of the source's card, Tone, and not its own
    // violet.
    EXPECT_EQ (lit (*e), (std::set<juce::String> { "lowGain", "florFreq", "loDepth", "#Room" }));
    EXPECT_EQ (card (*e, "Room")->getGlowColour(), palette::red);
    // Every true needs its false before the next source is tried; otherwise the lights of lowFreq
    // would still be on when slam is checked.
    knob (*e, "lowFreq")->onInfluence ("lowFreq", false);
    knob (*e, "slam")->onInfluence ("slam", true);
    EXPECT_TRUE (card (*e, "Body Comp")->isGlowing());
    EXPECT_TRUE (card (*e, "Crack Comp")->isGlowing());
    EXPECT_EQ (card (*e, "Crack Comp")->getGlowColour(), palette::amber);
    knob (*e, "slam")->onInfluence ("slam", false);

    expectSourceOfNoEntryLightsNothing (*e, "input");
}

TEST_F (SnareEditorTest, EveryWidgetHasItsHelpTextAndEveryTextIsUsed)
{
    auto e = open();
    const auto& help = snareHelpTexts();
    // 45 parameters and 14 cards.
    EXPECT_EQ (help.size(), 59u);
    HelpTextCheck check (help);
    check.sliders = true;
    // The switches without an entry of their own.
    check.generatedSwitches = { "florOn", "crackOn", "ameOn", "hiDynOn" };
    for (auto* m : cards (*e))
        check.card (*m, true);
    // Called before the extra modules of the super easy view are checked, so the normal view's
    // cards alone have to use up every text.
    check.expectEveryTextUsed();
    EXPECT_EQ (card (*e, "Florida")->getInSwitch()->getTooltip(), "Switches the Florida module in or out.");
    EXPECT_EQ (card (*e, "Crack Comp")->getInSwitch()->getTooltip(), "Switches the Crack Comp module in or out.");

    const auto& extra = e->getNakyma()->getExtraModules();
    ASSERT_EQ (extra.size(), 2u);
    EXPECT_EQ (extra[0]->getTitle(), "Level");
    EXPECT_EQ (extra[1]->getTitle(), "America");
    check.card (*extra[0], false);
    check.card (*extra[1], true);
    EXPECT_EQ (extra[1]->getInSwitch()->getTooltip(), "Switches the America module in or out.");

    // Every host parameter but the bypass is shown somewhere in the normal view.
    const auto shown = shownParameterIDs (*e);
    for (auto* p : processor.getParameters())
    {
        // The cast is to a reference, so a parameter that is not a RangedAudioParameter throws
        // std::bad_cast and fails the test instead of being skipped.
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
        if (id != "bypass")
        {
            EXPECT_EQ (shown.count (id), 1u) << id;
        }
    }
    // The total is 37 knobs, 11 IN switches and the satListen choice. Together with the loop above
    // it catches both a parameter with no widget and a widget added without changing this test.
    EXPECT_EQ (shown.size(), 49u);

    // Plain text, the system's own: no stray encodings.
    check.expectValidUtf8();
}

//==============================================================================
TEST_F (SnareEditorTest, SyncLampShowsHubOnTheRealBus)
{
    processor.prepareToPlay (48000.0, 512);
    auto e = open();
    auto& lamp = e->getSyncLamp();
    // The lamp's own timer is stopped so that it refreshes only when the test calls timerCallback,
    // after the blocks that change the sync state.
    lamp.stopTimer();

    runBlocks (processor);
    ASSERT_TRUE (processor.sync.isReference.load());
    lamp.timerCallback();
    EXPECT_EQ (lamp.getState(), 3);
    EXPECT_EQ (lamp.getText(), "HUB");

    {
        // A second Snare in the same process follows the first: no hub of its own.
        AmbreloSnareProcessor second;
        // The first processor is still prepared and holds the reference role, so the second one
        // finds it taken. The test only rules out state 3 for its lamp and does not fix which of
        // the other states it shows.
        second.prepareToPlay (48000.0, 512);
        auto other = open (second);
        auto& otherLamp = other->getSyncLamp();
        otherLamp.stopTimer();
        runBlocks (second);
        EXPECT_FALSE (second.sync.isReference.load());
        otherLamp.timerCallback();
        EXPECT_NE (otherLamp.getState(), 3);
        EXPECT_EQ (otherLamp.getText(), juce::String::fromUTF8 ("SYNC"));
        // Released inside the scope, before the second processor is destroyed, so that it has left
        // the bus by the time the first one is tested again.
        second.releaseResources();
    }

    // Sync off: the record is given back and the lamp is dark.
    setPlain (processor, "syncOn", 0.0f);
    // Changing the parameter is not enough: the sync state is updated while blocks are processed,
    // so some must run before the lamp is read.
    runBlocks (processor);
    lamp.timerCallback();
    EXPECT_EQ (lamp.getState(), 0);
    EXPECT_EQ (lamp.getText(), "SYNC");
    processor.releaseResources();
}

TEST_F (SnareEditorTest, LampsReadTheProcessor)
{
    auto e = open();
    // The first row has sync off while the reference flag is set, and expects the dark state 0:
    // off wins over hub. In the last text the bytes \xc3\x98 are the letter Ø in UTF-8.
    const SyncLampCase cases[] = {
        { false, true, 2, 1.0f, 0, "SYNC" },
        { true, true, 1, 1.0f, 3, "HUB" },
        { true, false, 1, 1.0f, 1, "SYNC" },
        { true, false, 2, -1.0f, 2, "SYNC \xc3\x98" },
    };
    expectSyncLamp (*e, processor.sync, cases);

    auto& rx = e->getSatelliteLamp();
    rx.stopTimer();
    // The slot index counts from 0 and the lamp from 1, so index 4 reads RX 5. Only the start of
    // the text is compared, as more may follow the slot number.
    processor.satellite.satSlotIndex = 4;
    rx.timerCallback();
    EXPECT_TRUE (rx.getText().startsWith ("RX 5")) << rx.getText();
}
} // namespace ambrelo::test
