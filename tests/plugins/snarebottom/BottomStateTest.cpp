#include "BottomProcessor.h"
#include "support/ParameterSetup.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::paramsXml;
using ambrelo::test::load;

namespace
{
float valueOf (BottomProcessor& b, const char* id) { return b.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (BottomState, RoundTripIntoANewInstance)
{
    BottomProcessor a;
    ambrelo::test::setPlain (a, { { "honkFreq", 1234 }, { "rattle", -55 }, { "satSlot", 6 }, { "satListen", 2 },
                                  { "polarity", 0 }, { "limOn", 0 } });
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    a.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    EXPECT_EQ (xml->getNumChildElements(), 42);

    BottomProcessor b;
    load (b, blob);
    for (const auto* p : a.getParameters())
    {
        const auto id = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        EXPECT_FLOAT_EQ (valueOf (b, id.toRawUTF8()), valueOf (a, id.toRawUTF8())) << id;
    }
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiNakyma"), 0);
}

TEST (BottomState, OlderVersionsAreBroughtForward)
{
    struct Case
    {
        const char* name;
        const char* root;
        std::initializer_list<std::pair<const char*, const char*>> params;
        std::initializer_list<std::pair<const char*, double>> expected;
    };
    const Case cases[] = {
        { "version 2 scales sizzle", "versio=\"2\"", { { "sizzle", "40" }, { "tube", "40" } }, { { "sizzle", 60.0 }, { "tube", 40.0 } } },
        { "and clamps it", "versio=\"2\"", { { "sizzle", "80" } }, { { "sizzle", 100.0 } } },
        { "no version is version 1", "", { { "sizzle", "10" } }, { { "sizzle", 15.0 } } },
        { "version 3 loads unchanged", "versio=\"3\"", { { "sizzle", "40" } }, { { "sizzle", 40.0 } } },
        { "version 4 loads unchanged", "versio=\"4\"", { { "sizzle", "80" }, { "polarity", "0" } }, { { "sizzle", 80.0 }, { "polarity", 0.0 } } },
        { "a value that is no number loads its default", "versio=\"4\"", { { "cut", "nan" }, { "air", "inf" } }, { { "cut", 140.0 }, { "air", 3.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BottomProcessor bottom;
        load (bottom, blobOf (paramsXml (c.root, c.params)));
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (valueOf (bottom, id), value, 0.06) << id;
    }
}

TEST (BottomState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    juce::MemoryBlock truncated;
    {
        BottomProcessor other;
        ambrelo::test::setPlain (other, "cut", 400);
        other.getStateInformation (truncated);
        truncated.setSize (truncated.getSize() / 2);
    }
    const juce::MemoryBlock blobs[] = {
        truncated,
        {},
        juce::MemoryBlock ("garbage that is no state at all", 31),
        blobOf ("<OTHERPLUGIN versio=\"4\"><PARAM id=\"cut\" value=\"400\"/></OTHERPLUGIN>"),
    };
    for (size_t i = 0; i < std::size (blobs); ++i)
    {
        SCOPED_TRACE (i);
        BottomProcessor bottom;
        ambrelo::test::setPlain (bottom, "cut", 222);
        load (bottom, blobs[i]);
        EXPECT_NEAR (valueOf (bottom, "cut"), 222.0f, 1e-3f);
    }
}

TEST (BottomState, ALockSavedAt96kHzIsRestoredAt44k1)
{
    BottomProcessor a;
    a.prepareToPlay (96000, 512);
    a.sync.analyser.lag.store (12);
    a.sync.analyser.polarity.store (-1.0f);
    a.sync.analyser.state.store (virveli::SyncAnalyser::locked);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("syncLag"), 6); // samples at 48 kHz
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("syncPol"), -1.0);

    for (const bool prepareFirst : { false, true })
    {
        SCOPED_TRACE (prepareFirst ? "loaded into a prepared instance" : "loaded before preparation");
        BottomProcessor b;
        if (prepareFirst)
            b.prepareToPlay (44100, 512);
        load (b, blob);
        EXPECT_TRUE (b.hasRestoredLock);
        if (! prepareFirst)
            b.prepareToPlay (44100, 512);
        EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
        EXPECT_EQ (b.sync.analyser.lag.load(), 6); // 5.5125 at 44.1 kHz
        EXPECT_EQ (b.sync.analyser.polarity.load(), -1.0f);
    }

    BottomProcessor unlocked;
    unlocked.prepareToPlay (44100, 512);
    juce::MemoryBlock plainBlob;
    unlocked.getStateInformation (plainBlob);
    const auto plain = juce::AudioProcessor::getXmlFromBinary (plainBlob.getData(), (int) plainBlob.getSize());
    EXPECT_FALSE (plain->hasAttribute ("syncLag"));
}

// The bottom microphone normally faces the other way: a lock is judged against the polarity
// switch. The link never flips; the switch does, so an applied lock keeps the gain at +1.
TEST (BottomState, ARestoredLockIsAppliedWhenItsPolarityAgreesWithTheSwitch)
{
    struct Case { float lockPolarity; float polaritySwitch; bool applied; };
    const Case cases[] = {
        { -1.0f, 1.0f, true },  // the usual case: inverted, and the switch flips it
        { 1.0f, 1.0f, false },  // in phase, but the switch would invert it
        { 1.0f, 0.0f, true },   // in phase, nothing flipped
        { -1.0f, 0.0f, false }, // inverted and left so
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lockPolarity) + " / switch " + std::to_string (c.polaritySwitch));
        BottomProcessor b;
        b.prepareToPlay (48000, 512);
        load (b, blobOf ("<PARAMS versio=\"4\" syncLag=\"-30\" syncPol=\"" + juce::String (c.lockPolarity)
                         + "\"><PARAM id=\"polarity\" value=\"" + juce::String (c.polaritySwitch) + "\"/></PARAMS>"));
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        b.processBlock (block, midi); // no reference on the bus: the restored lock stands
        EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
        EXPECT_EQ (b.sync.delays[0].newDelay, c.applied ? b.sync.maxLag + 30 : b.sync.maxLag);
        EXPECT_EQ (b.sync.delays[0].newGain, 1.0f);
    }
}
