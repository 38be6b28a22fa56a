/*
 * Checks what a processor writes into its saved state and what it makes of a blob when loading
 * one. State goes out through getStateInformation or is built by hand as XML, goes into a fresh
 * processor through load, and is then read back from the parameters, the view properties or the
 * sync delays. The cases cover a plain round trip, older version numbers, unusable blobs and a
 * stored sync lock.
 */
#include "BottomProcessor.h"
#include "support/ParameterSetup.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::load;

namespace
{
// Reads the parameter in its own units, not normalised to 0..1. The id must exist, because
// getRawParameterValue gives null for an unknown one and the load would dereference it.
float valueOf (BottomProcessor& b, const char* id) { return b.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (BottomState, RoundTripIntoANewInstance)
{
    BottomProcessor a;
    ambrelo::test::setPlain (a, { { "honkFreq", 1234 }, { "rattle", -55 }, { "satSlot", 6 }, { "satListen", 2 },
                                  { "polarity", 0 }, { "limOn", 0 } });
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    // A new processor starts with 1 here, so the 0 found in b below can only have come from the
    // blob.
    a.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    // One child element per saved entry: adding or dropping a parameter changes this count.
    EXPECT_EQ (xml->getNumChildElements(), 42);

    BottomProcessor b;
    load (b, blob);
    ambrelo::test::expectSameParameterValues (a, b);
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiNakyma"), 0);
}

TEST (BottomState, OlderVersionsAreBroughtForward)
{
    // Below version 3 sizzle is multiplied by 1.5 and held at 100: 40 gives 60, 10 gives 15, and
    // 80 would give 120 so it loads as 100. Tube keeps its 40.
    const ambrelo::test::OlderStateCase cases[] = {
        { "version 2 scales sizzle", "versio=\"2\"", { { "sizzle", "40" }, { "tube", "40" } }, { { "sizzle", 60.0 }, { "tube", 40.0 } } },
        { "and clamps it", "versio=\"2\"", { { "sizzle", "80" } }, { { "sizzle", 100.0 } } },
        { "no version is version 1", "", { { "sizzle", "10" } }, { { "sizzle", 15.0 } } },
        { "version 3 loads unchanged", "versio=\"3\"", { { "sizzle", "40" } }, { { "sizzle", 40.0 } } },
        { "version 4 loads unchanged", "versio=\"4\"", { { "sizzle", "80" }, { "polarity", "0" } }, { { "sizzle", 80.0 }, { "polarity", 0.0 } } },
        { "a value that is no number loads its default", "versio=\"4\"", { { "cut", "nan" }, { "air", "inf" } }, { { "cut", 140.0 }, { "air", 3.0 } } },
    };
    ambrelo::test::expectOlderStatesLoad<BottomProcessor> (cases);
}

TEST (BottomState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    const auto blobs = ambrelo::test::unusableBlobs<BottomProcessor> ("cut", 400.0f);
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        SCOPED_TRACE (i);
        BottomProcessor bottom;
        // 222 is neither the default cut of 140 nor the 400 handed to the blob maker, so a reset
        // and a partly applied blob would both show.
        ambrelo::test::setPlain (bottom, "cut", 222);
        load (bottom, blobs[i]);
        EXPECT_NEAR (valueOf (bottom, "cut"), 222.0f, 1e-3f);
    }
}

TEST (BottomState, ALockSavedAt96kHzIsRestoredAt44k1)
{
    const auto blob = ambrelo::test::lockSavedAt96kHz<BottomProcessor>();
    ASSERT_FALSE (blob.isEmpty());
    ambrelo::test::expectLockRestoredAt44k1<BottomProcessor> (blob);

    // The counterpart: with no lock held, the attribute is left out altogether, not written as 0.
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
        // The analyser reports locked in every row, applied or not, so only the delay below tells
        // them apart.
        EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
        // The stored lag is subtracted from maxLag: -30 gives maxLag + 30. A lock that is not
        // applied leaves the delay at maxLag.
        EXPECT_EQ (b.sync.delays[0].newDelay, c.applied ? b.sync.maxLag + 30 : b.sync.maxLag);
        EXPECT_EQ (b.sync.delays[0].newGain, 1.0f);
    }
}
