#include "HihatProcessor.h"
#include "support/ParameterSetup.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::load;
using ambrelo::test::xmlOf;

namespace
{
float valueOf (HihatProcessor& h, const char* id) { return h.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (HihatState, RoundTripIntoANewInstance)
{
    HihatProcessor a;
    ambrelo::test::setPlain (a, { { "cut", 512 }, { "nevada", 77.7f }, { "open", -40 }, { "satSlot", 5 },
                                  { "gritOn", 1 }, { "nevadaOn", 0 } });
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    const auto xml = xmlOf (a);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    EXPECT_EQ (xml->getNumChildElements(), 34);
    EXPECT_FALSE (xml->hasAttribute ("syncLag")); // never locked

    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    HihatProcessor b;
    load (b, blob);
    for (auto* p : a.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        EXPECT_EQ (valueOf (b, id.toRawUTF8()), valueOf (a, id.toRawUTF8())) << id;
    }
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    // The link follows the loaded value at once, before any audio.
    EXPECT_EQ (b.satSlotIndex(), 4);
}

// There is no migration: an older blob is applied as it is, and what it lacks takes the default.
TEST (HihatState, AnOlderBlobIsAppliedUnchanged)
{
    HihatProcessor h;
    ambrelo::test::setPlain (h, "glue", 9.0f);
    load (h, blobOf ("<PARAMS versio=\"1\"><PARAM id=\"cut\" value=\"640\"/><PARAM id=\"scoop\" value=\"17\"/></PARAMS>"));
    EXPECT_FLOAT_EQ (valueOf (h, "cut"), 640.0f);
    EXPECT_FLOAT_EQ (valueOf (h, "scoop"), 17.0f);
    EXPECT_FLOAT_EQ (valueOf (h, "glue"), 3.0f);
}

TEST (HihatState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    const auto blobs = ambrelo::test::unusableBlobs<HihatProcessor> ("cut", 700.0f);
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        SCOPED_TRACE (i);
        HihatProcessor h;
        ambrelo::test::setPlain (h, { { "cut", 123 }, { "satSlot", 6 } });
        h.prepareToPlay (48000, 512);
        load (h, blobs[i]);
        EXPECT_FLOAT_EQ (valueOf (h, "cut"), 123.0f);
        EXPECT_EQ (h.satSlotIndex(), 5);
        EXPECT_FALSE (h.hasRestoredLock);
    }
}

// A saved lock (lag at 48 kHz, polarity) is applied at the next preparation when loaded before
// it, at once when loaded after, and saved again while locked.
TEST (HihatState, ASavedLockIsRestoredBeforeOrAfterPreparation)
{
    const auto blob = blobOf ("<PARAMS versio=\"4\" syncLag=\"100\" syncPol=\"-1\"/>");

    HihatProcessor before;
    load (before, blob);
    EXPECT_TRUE (before.hasRestoredLock);
    EXPECT_NE (before.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    before.prepareToPlay (96000, 512);
    EXPECT_EQ (before.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (before.sync.analyser.lag.load(), 200); // 100 samples at 48 kHz
    EXPECT_EQ (before.sync.analyser.polarity.load(), -1.0f);

    HihatProcessor after;
    after.prepareToPlay (48000, 512);
    load (after, blob);
    EXPECT_EQ (after.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (after.sync.analyser.lag.load(), 100);

    const auto saved = xmlOf (after);
    EXPECT_EQ (saved->getIntAttribute ("syncLag"), 100);
    EXPECT_DOUBLE_EQ (saved->getDoubleAttribute ("syncPol"), -1.0);
}
