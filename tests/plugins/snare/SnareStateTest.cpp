#include "AmbreloSnareProcessor.h"
#include "support/StateBlobs.h"

#include "support/ParameterSetup.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::paramsXml;
using ambrelo::test::load;
using ambrelo::test::xmlOf;

namespace
{
float valueOf (AmbreloSnareProcessor& s, const char* id) { return s.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (SnareState, RoundTripIntoANewInstance)
{
    AmbreloSnareProcessor a;
    ambrelo::test::setPlain (a, { { "lowFreq", 233.3f }, { "violence", -55.0f }, { "satSlot", 6.0f }, { "satListen", 2.0f },
                                  { "hiDynOn", 0.0f }, { "florFreq", 640.0f }, { "revGate", 7.0f } });
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    a.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);

    const auto xml = xmlOf (a);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    EXPECT_EQ (xml->getNumChildElements(), 50);
    EXPECT_FALSE (xml->hasAttribute ("syncLag")); // the hub is never locked

    AmbreloSnareProcessor b;
    load (b, blob);
    for (const auto* p : a.getParameters())
    {
        const auto id = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        EXPECT_FLOAT_EQ (valueOf (b, id.toRawUTF8()), valueOf (a, id.toRawUTF8())) << id;
    }
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiNakyma"), 0);
}

TEST (SnareState, OlderVersionsAreBroughtForward)
{
    struct Case
    {
        const char* name;
        const char* root;
        std::initializer_list<std::pair<const char*, const char*>> params;
        std::initializer_list<std::pair<const char*, double>> expected;
    };
    const Case cases[] = {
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AmbreloSnareProcessor snare;
        load (snare, blobOf (paramsXml (c.root, c.params)));
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (valueOf (snare, id), value, 0.06) << id;
        EXPECT_EQ (xmlOf (snare)->getIntAttribute ("versio"), 4);
    }
}

TEST (SnareState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    juce::MemoryBlock truncated;
    {
        AmbreloSnareProcessor other;
        ambrelo::test::setPlain (other, "lowFreq", 260.0f);
        other.getStateInformation (truncated);
        truncated.setSize (truncated.getSize() / 2);
    }
    const juce::MemoryBlock blobs[] = {
        truncated,
        {},
        juce::MemoryBlock ("garbage that is no state at all", 31),
        blobOf ("<OTHERPLUGIN versio=\"4\"><PARAM id=\"lowFreq\" value=\"260\"/></OTHERPLUGIN>"),
    };
    for (size_t i = 0; i < std::size (blobs); ++i)
    {
        SCOPED_TRACE (i);
        AmbreloSnareProcessor snare;
        ambrelo::test::setPlain (snare, "lowFreq", 222.2f);
        load (snare, blobs[i]);
        EXPECT_NEAR (valueOf (snare, "lowFreq"), 222.2f, 1e-3f);
    }
}

// A Snare that follows another one (the hub) saves its lock like any channel.
TEST (SnareState, AFollowersLockSavedAt96kHzIsRestoredAt44k1)
{
    AmbreloSnareProcessor a;
    a.prepareToPlay (96000, 512);
    a.sync.analyser.lag.store (12);
    a.sync.analyser.polarity.store (-1.0f);
    a.sync.analyser.state.store (virveli::SyncAnalyser::locked);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (xml->getIntAttribute ("syncLag"), 6); // samples at 48 kHz
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("syncPol"), -1.0);

    for (const bool prepareFirst : { false, true })
    {
        SCOPED_TRACE (prepareFirst);
        AmbreloSnareProcessor b;
        if (prepareFirst)
            b.prepareToPlay (44100, 512);
        load (b, blob);
        if (! prepareFirst)
            b.prepareToPlay (44100, 512);
        EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
        EXPECT_EQ (b.sync.analyser.lag.load(), 6);
        EXPECT_EQ (b.sync.analyser.polarity.load(), -1.0f);
    }
}
