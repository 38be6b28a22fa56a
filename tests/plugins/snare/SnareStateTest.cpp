/*
 * Checks what the Snare processor writes into a project and what it makes of the data it is given
 * back. State leaves one instance as a binary blob and enters another through the load helper, so
 * a value can only arrive by way of the blob. Further cases feed in states with older version
 * numbers, unusable data and a sync lock saved at another sample rate.
 */
#include "AmbreloSnareProcessor.h"
#include "support/StateBlobs.h"

#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

using ambrelo::test::load;
using ambrelo::test::xmlOf;

namespace
{
float valueOf (AmbreloSnareProcessor& s, const char* id) { return s.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (SnareState, RoundTripIntoANewInstance)
{
    AmbreloSnareProcessor a;
    // Each value differs from the parameter's default ("lowFreq" 194.1, "satSlot" 1, "hiDynOn"
    // on), so an instance that loaded nothing could not pass the comparison below.
    ambrelo::test::setPlain (a, { { "lowFreq", 233.3f }, { "violence", -55.0f }, { "satSlot", 6.0f }, { "satListen", 2.0f },
                                  { "hiDynOn", 0.0f }, { "florFreq", 640.0f }, { "revGate", 7.0f } });
    // These two are properties of the state tree and not parameters, so the parameter comparison
    // cannot see them and they are read back separately.
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    a.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);

    const auto xml = xmlOf (a);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    // One child element per parameter, 50 in all; the properties set above become attributes of
    // the root and don't add to the count.
    EXPECT_EQ (xml->getNumChildElements(), 50);
    EXPECT_FALSE (xml->hasAttribute ("syncLag")); // the hub is never locked

    AmbreloSnareProcessor b;
    load (b, blob);
    ambrelo::test::expectSameParameterValues (a, b);
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiNakyma"), 0);
}

TEST (SnareState, OlderVersionsAreBroughtForward)
{
    // The expected figures fit these sums. For "excite", 20 x 3.3 = 66, while 40 x 3.3 = 132 is
    // past the top of the range and gives 100. For "revVolume" in version 1, four times the old
    // value gives twice the new one: 10 becomes 50 and 40 becomes 100.
    const ambrelo::test::OlderStateCase cases[] = {
        { "version 2: the exciter's range was narrower", "versio=\"2\"", { { "excite", "20" }, { "revVolume", "40" } },
          { { "excite", 66.0 }, { "revVolume", 40.0 } } },
        { "version 1: the room's curve was squared too", "versio=\"1\"", { { "excite", "20" }, { "revVolume", "40" } },
          { { "excite", 66.0 }, { "revVolume", 100.0 } } },
        { "no version is version 1", "", { { "revVolume", "10" }, { "excite", "40" } }, { { "revVolume", 50.0 }, { "excite", 100.0 } } },
        { "version 3 loads unchanged", "versio=\"3\"", { { "excite", "20" }, { "revVolume", "40" } },
          { { "excite", 20.0 }, { "revVolume", 40.0 } } },
        { "version 4 loads unchanged", "versio=\"4\"", { { "excite", "20" }, { "revVolume", "10" } },
          { { "excite", 20.0 }, { "revVolume", 10.0 } } },
        { "a value that is no number loads its default", "versio=\"4\"", { { "lowFreq", "nan" }, { "hiFreq", "inf" } },
          { { "lowFreq", 194.1 }, { "hiFreq", 4600.0 } } },
    };
    ambrelo::test::expectOlderStatesLoad<AmbreloSnareProcessor> (cases, 4);
}

TEST (SnareState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    const auto blobs = ambrelo::test::unusableBlobs<AmbreloSnareProcessor> ("lowFreq", 260.0f);
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        SCOPED_TRACE (i);
        AmbreloSnareProcessor snare;
        // 222.2 is neither the default (194.1) nor the 260 given to the blobs, so one reading
        // tells a state left alone from one that was reset or overwritten.
        ambrelo::test::setPlain (snare, "lowFreq", 222.2f);
        load (snare, blobs[i]);
        EXPECT_NEAR (valueOf (snare, "lowFreq"), 222.2f, 1e-3f);
    }
}

// A Snare that follows another one (the hub) saves its lock like any channel.
TEST (SnareState, AFollowersLockSavedAt96kHzIsRestoredAt44k1)
{
    const auto blob = ambrelo::test::lockSavedAt96kHz<AmbreloSnareProcessor>();
    ambrelo::test::expectLockRestoredAt44k1<AmbreloSnareProcessor> (blob);
}
