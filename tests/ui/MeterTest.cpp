/*
 * Steps a level meter, a satellite lamp and a sync lamp through single timer ticks and checks what
 * they then report or paint. A test usually changes the input a widget reads, either the shared
 * atomic peaks or local variables behind callbacks, then calls timerCallback() and looks at the
 * getters or a rendered image. The widgets' own timers are stopped, so the number of ticks is
 * exact and fall rates can be calculated. Two tests need no tick and pass raw byte buffers to the
 * track name decoder.
 */
#include "UiTestSupport.h"

#include "ui/Palette.h"
#include "ui/SatelliteLamp.h"
#include "ui/SyncLamp.h"
#include "ui/VuMeter.h"

#include <array>
#include <atomic>
#include <cmath>

namespace ambrelo::test
{
namespace
{
float db (float linear)
{
    return 20.0f * std::log10 (linear);
}

class MeterTest : public UiTest
{
protected:
    MeterTest() { meter.stopTimer(); } // ticks are driven by hand

    // Declared before the meter, which is given a pointer to it: members are destroyed in reverse
    // order, so the peaks outlive the meter.
    std::array<std::atomic<float>, 2> peaks {};
    VuMeter meter { peaks.data() };
};
} // namespace

TEST_F (MeterTest, FullScaleSampleLightsAtOnceThenFallsTwentyDbPerSecond)
{
    peaks[0] = 1.0f;
    peaks[1] = 0.25f;
    meter.timerCallback();
    EXPECT_EQ (peaks[0].load(), 0.0f); // taken by exchange
    EXPECT_EQ (meter.getLevel (0), 1.0f);
    EXPECT_EQ (meter.getLevel (1), 0.25f);

    // Thirty ticks stand for one second, so each takes off 20 / 30 dB: 1.0 ends at 0.1 and 0.25 at
    // 0.025, the same fall in decibels from both starts.
    for (int i = 0; i < 30; ++i)
        meter.timerCallback();
    EXPECT_NEAR (db (meter.getLevel (0)), -20.0f, 1e-3f);
    EXPECT_NEAR (db (meter.getLevel (1)), db (0.25f) - 20.0f, 1e-3f);
}

TEST_F (MeterTest, HoldStaysOnePointTwoSecondsThenFallsOneDbPerTick)
{
    peaks[0] = 0.5f;
    meter.timerCallback();
    // At 30 ticks a second, 1.2 s is 36 ticks without any movement; the loop after this one
    // expects the first drop on tick 37.
    for (int i = 0; i < 36; ++i)
    {
        meter.timerCallback();
        ASSERT_EQ (meter.getHold (0), 0.5f) << "tick " << i;
    }
    for (int i = 1; i <= 5; ++i)
    {
        meter.timerCallback();
        EXPECT_NEAR (db (meter.getHold (0)), db (0.5f) - (float) i, 1e-3f);
    }
    // A new peak at the falling hold restarts it.
    const auto now = meter.getHold (0);
    // The peak equals the hold exactly, so equality has to count as a new peak. Without a restart
    // the two ticks would lower the hold further.
    peaks[0] = now;
    meter.timerCallback();
    meter.timerCallback();
    EXPECT_EQ (meter.getHold (0), now);
}

TEST_F (MeterTest, PeaksBetweenReadsAreNotLostAndSwitchingSourceClears)
{
    // The audio thread raises the peak several times between two reads; the highest counts.
    for (float v : { 0.1f, 0.7f, 0.3f })
        if (v > peaks[1].load())
            peaks[1] = v;
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel (1), 0.7f);

    std::array<std::atomic<float>, 2> input {};
    // The new source holds zeros and no tick follows, so setSource() itself has to clear the level
    // and the hold.
    meter.setSource (input.data(), true);
    EXPECT_EQ (meter.getLevel (1), 0.0f);
    EXPECT_EQ (meter.getHold (1), 0.0f);
    EXPECT_TRUE (meter.isShowingInputBracket());
}

TEST_F (MeterTest, SegmentsAboveZeroDbUseTheOverColour)
{
    meter.setBounds (0, 0, 268, 62);
    peaks[0] = 2.0f; // +6 dB: everything lit
    peaks[1] = 0.5f; // -6 dB: nothing above 0 dB
    meter.timerCallback();
    const auto image = render (meter, 2.0f);
    saveForInspection (image, "meter");

    // Geometry at scale 2: bars from y 12, each (62 - 12 - 10 - 3) / 2 = 18.5 high; the over
    // segments (centres above 40/43: the top two) lie in the last 3/32 of the bar width.
    const juce::Rectangle<int> overTop (2 * (8 + 252 * 29 / 32), 12, 2 * 252 * 3 / 32, 36);
    const juce::Rectangle<int> overBottom = overTop.translated (0, 2 * 21);
    EXPECT_GT (countNear (image, overTop, palette::meterOver, 30), 100);
    EXPECT_EQ (countNear (image, overBottom, palette::meterOver, 30), 0);
    EXPECT_GT (countNear (image, { 16, 12, 200, 36 }, palette::neon, 30), 200);
}

TEST_F (MeterTest, SatelliteLampIsLitOnlyByAFreshActiveSignal)
{
    SatelliteReading reading;
    int slot = 0;
    // Both callbacks capture by reference, so the next tick sees whatever slot and reading are set
    // to below. The lamp must clamp the slot before asking for a reading: 12 arrives here as 7.
    SatelliteLamp lamp ("RX", [&] { return slot; }, [&] (int s) {
        EXPECT_EQ (s, juce::jlimit (0, 7, slot));
        return reading;
    });
    lamp.stopTimer();

    lamp.timerCallback();
    EXPECT_FALSE (lamp.isLit());
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 1 \xc2\xb7 Link 1"));

    const auto now = (juce::uint32) juce::Time::getMillisecondCounterHiRes();
    reading = { true, 0.1f, now - 100, "Hats" };
    slot = 2;
    lamp.timerCallback();
    EXPECT_TRUE (lamp.isLit());
    EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 ("RX 3 \xc2\xb7 Hats"));

    struct Case
    {
        SatelliteReading r;
        bool lit;
    };
    // The age limit has to lie between 1400 and 1600 ms. The clock runs on while now stays fixed,
    // so the accepted age keeps some distance from the limit.
    const Case cases[] = {
        { { true, 0.1f, now - 1400, {} }, true },
        { { true, 0.1f, now - 1600, {} }, false },  // the transmitter stopped
        { { true, 0.1f, now + 5000, {} }, false },  // a time ahead of the clock is no sign of life
        { { true, 1e-6f, now, {} }, false },        // silent
        { { false, 0.1f, now, {} }, false },        // inactive
    };
    for (const auto& c : cases)
    {
        reading = c.r;
        lamp.timerCallback();
        EXPECT_EQ (lamp.isLit(), c.lit);
    }

    slot = 12; // clamped to the last slot
    lamp.timerCallback();
    EXPECT_TRUE (lamp.getText().startsWith ("RX 8 "));
}

TEST_F (MeterTest, TrackNameIsAlwaysTerminated)
{
    char bytes[64];
    // With no terminator in the 64 bytes, the decoder has to stop by itself after 63 characters.
    // The strcpy below ends the text after seven bytes but leaves old letters behind it, which
    // must not show.
    std::memset (bytes, 'A', sizeof (bytes));
    EXPECT_EQ (SatelliteLamp::trackNameFromBytes (bytes).length(), 63);
    std::strcpy (bytes, "Kick \xc3\x98");
    EXPECT_EQ (SatelliteLamp::trackNameFromBytes (bytes), juce::String::fromUTF8 ("Kick \xc3\x98"));
}

TEST_F (MeterTest, MalformedTrackNameKeepsItsWellFormedCharacters)
{
    // What a faulty writer may leave: stray continuation bytes, sequences cut short, five- and
    // six-byte forms, overlong forms, surrogates, code points past U+10FFFF.
    struct Case
    {
        const char* bytes;
        const char* shown;
    };
    // In the fourth row 0xc9 announces a continuation byte but G follows: only the lead byte is
    // dropped and G stays. The Bus literal is split because B is a hex digit and would otherwise
    // join the escape before it.
    const Case cases[] = {
        { "Ro\x80om", "Room" },
        { "Kick \xc3", "Kick " },
        { "\xc3Snare", "Snare" },
        { "\xf9\xf8\x3d\xc9\x47\xf8\x3d\x70", "=G=p" },
        { "\xfc\x84\x80\x80\x80\x80Hat", "Hat" },
        { "\xc0\xafTom\xe0\x80\xaf", "Tom" },
        { "\xed\xa0\x80" "Bus", "Bus" },
        { "\xf4\x90\x80\x80Over", "Over" },
        { "\xf0\x9f\xa5\x81 Drum", "\xf0\x9f\xa5\x81 Drum" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        char bytes[64] = {};
        std::strcpy (bytes, c.bytes);
        EXPECT_EQ (SatelliteLamp::trackNameFromBytes (bytes), juce::String::fromUTF8 (c.shown));
    }

    // Sixty-three bytes of lead bytes, each expecting continuation bytes that never come.
    char leads[64];
    // There is no terminator here either, so a decoder that relied on the length a lead byte
    // announces would read past the array.
    std::memset (leads, 0xf0, sizeof (leads));
    EXPECT_TRUE (SatelliteLamp::trackNameFromBytes (leads).isEmpty());
}

TEST_F (MeterTest, SyncLampShowsStateAndFlippedPolarity)
{
    int state = 0;
    float polarity = 1.0f;
    SyncLamp lamp ([&] { return state; }, [&] { return polarity; });
    lamp.stopTimer();

    struct Case
    {
        int state;
        float polarity;
        juce::Colour dot;
        const char* text;
    };
    // The dot colour follows the state alone, as the two rows with state 3 show, while the flipped
    // polarity mark goes after either caption.
    const Case cases[] = {
        { 0, 1.0f, palette::inkSoft.withAlpha (0.35f), "SYNC" },
        { 1, 1.0f, palette::amber, "SYNC" },
        { 2, -1.0f, palette::green, "SYNC \xc3\x98" },
        { 3, 1.0f, palette::blue, "HUB" },
        { 3, -1.0f, palette::blue, "HUB \xc3\x98" },
    };
    for (const auto& c : cases)
    {
        state = c.state;
        polarity = c.polarity;
        lamp.timerCallback();
        EXPECT_EQ (lamp.dotColour(), c.dot) << c.state;
        EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 (c.text));
    }
}
} // namespace ambrelo::test
