/*
 * Follows the Kick's saved state from writing to loading: the layout of the blob, the conversion
 * of older versions, the refusal of broken input and the sync lock that is saved beside the
 * parameters. Values are set on one processor, getStateInformation turns them into a blob, load
 * gives that to a new one, and the result is read back. The lock also depends on prepareToPlay,
 * because its lag is saved in samples at 48 kHz and used at the instance's own rate; it is
 * therefore loaded both before and after preparation.
 */
#include "KickProcessor.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::blobOf;
using ambrelo::test::load;

namespace
{
float valueOf (KickProcessor& k, const char* id) { return k.apvts.getRawParameterValue (id)->load(); }

void setPlain (KickProcessor& k, const char* id, float plain)
{
    auto* p = k.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}
} // namespace

TEST (KickState, BlobIsBinaryXmlOfTheParamsTreeStampedVersion4)
{
    KickProcessor kick;
    setPlain (kick, "gateThr", 20.5f);
    juce::MemoryBlock blob;
    kick.getStateInformation (blob);

    const auto* bytes = static_cast<const char*> (blob.getData());
    // The header is four letters and a four-byte length; a shorter blob must end the test before
    // these are read.
    ASSERT_GT (blob.getSize(), 8u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) length + 9, blob.getSize()); // JUCE counts the text without its final zero
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    EXPECT_EQ (xml->getIntAttribute ("uiNakyma"), 1);
    EXPECT_EQ (xml->getNumChildElements(), 49);
    auto* gate = xml->getChildByAttribute ("id", "gateThr");
    ASSERT_NE (gate, nullptr);
    EXPECT_TRUE (gate->hasTagName ("PARAM"));
    EXPECT_NEAR (gate->getDoubleAttribute ("value"), 20.5, 1e-6);
    EXPECT_FALSE (xml->hasAttribute ("syncLag")); // never locked
}

TEST (KickState, RoundTripIntoANewInstance)
{
    KickProcessor a;
    // These values differ from the defaults, so a load that did nothing would be noticed.
    setPlain (a, "tune", 77.7f);
    setPlain (a, "violence", 55.0f);
    setPlain (a, "satSlot", 6.0f);
    // The parameter has three choices, so 1.0 is the last of them, index 2.
    a.getParameters()[34]->setValueNotifyingHost (1.0f); // satListen "Bleed"
    setPlain (a, "limOn", 0.0f);
    // Properties on the tree itself are no parameters, yet they have to travel with the state.
    a.apvts.state.setProperty ("uiSkaala", 1.5, nullptr);
    a.apvts.state.setProperty ("uiNakyma", 0, nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);

    KickProcessor b;
    load (b, blob);
    ambrelo::test::expectSameParameterValues (a, b);
    EXPECT_DOUBLE_EQ ((double) b.apvts.state.getProperty ("uiSkaala"), 1.5);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiNakyma"), 0);
}

TEST (KickState, OlderVersionsAreBroughtForward)
{
    // An older click above 40 is placed on a logarithmic curve: 80 is twice 40, so it lands at 40
    // + 60 * 0.313 = 58.8. By the same formula 400, ten times 40, would give about 102.4, which
    // the case below expects as 100.
    const double click80 = 40.0 + 60.0 * std::log (2.0) / std::log (9.166667); // about 58.8
    // The room volume is converted for version 1 only: 40 becomes 100 and 10 becomes 50, while 40
    // stays 40 in versions 2 to 4. A gate saved by version 3 as on with a range of 0 loads
    // switched off at 15 dB; version 4 keeps what it says.
    const ambrelo::test::OlderStateCase cases[] = {
        { "version 1", "versio=\"1\"", { { "click", "80" }, { "revVolume", "40" } }, { { "click", click80 }, { "revVolume", 100.0 } } },
        { "no version is version 1", "", { { "click", "80" }, { "revVolume", "10" } }, { { "click", click80 }, { "revVolume", 50.0 } } },
        { "version 3 remaps click only", "versio=\"3\"", { { "click", "80" }, { "revVolume", "40" } }, { { "click", click80 }, { "revVolume", 40.0 } } },
        { "click up to 40 stays", "versio=\"2\"", { { "click", "40" }, { "revVolume", "40" } }, { { "click", 40.0 }, { "revVolume", 40.0 } } },
        { "click beyond the old range clamps", "versio=\"3\"", { { "click", "400" } }, { { "click", 100.0 } } },
        { "version 4 loads unchanged", "versio=\"4\"", { { "click", "80" }, { "revVolume", "40" }, { "gateOn", "1" }, { "gateRange", "0" } },
          { { "click", 80.0 }, { "revVolume", 40.0 }, { "gateOn", 1.0 }, { "gateRange", 0.0 } } },
        { "a gate on with no range loads off at 15 dB", "versio=\"3\"", { { "gateOn", "1" }, { "gateRange", "0" } }, { { "gateOn", 0.0 }, { "gateRange", 15.0 } } },
        { "a gate on with a range stays", "versio=\"3\"", { { "gateOn", "1" }, { "gateRange", "6" } }, { { "gateOn", 1.0 }, { "gateRange", 6.0 } } },
        { "a value that is no number loads its default", "versio=\"4\"", { { "tune", "nan" }, { "thump", "inf" } }, { { "tune", 50.0 }, { "thump", 0.0 } } },
        { "an exponent beyond any number loads the default", "versio=\"4\"", { { "tune", "1e-99999999999" }, { "thump", "9.0e999942779541" } },
          { { "tune", 50.0 }, { "thump", 0.0 } } },
    };
    ambrelo::test::expectOlderStatesLoad<KickProcessor> (cases, 4);
}

TEST (KickState, GarbageAndForeignBlobsLeaveTheStateAsItWas)
{
    juce::MemoryBlock huge;
    huge.append ("VC2!", 4);
    // The header announces 2147483647 bytes but seven follow, so the length has to be checked
    // against the blob's real size before any text is read.
    const juce::uint32 length = 0x7fffffff;
    huge.append (&length, 4);
    huge.append ("<PARAMS", 7);

    const auto truncated = ambrelo::test::truncatedState<KickProcessor> ("tune", 99.0f);

    // Malformed UTF-8 in an otherwise good blob (the framework's parser overran its buffer on it).
    juce::MemoryBlock malformed;
    {
        const char text[] = "<PARAMS versio=\"4\"><PARAM id=\"tune\" value=\"99\"/><PARAM id=\"\xf8\x80\" value=\"1\"/></PARAMS>";
        // The length leaves out the closing zero, while the last append below includes it: the
        // same layout as JUCE writes.
        const juce::uint32 textLength = sizeof (text) - 1;
        malformed.append ("VC2!", 4);
        malformed.append (&textLength, 4);
        malformed.append (text, sizeof (text));
    }

    // A processing instruction followed by text (the framework's parser never returned from it).
    juce::MemoryBlock instruction;
    {
        const char text[] = "<?xml version=\"1.0\"?><PARAMS versio=\"4\"><PARAM id=\"tune\" value=\"99\"/><?pi x?> text</PARAMS>";
        const juce::uint32 textLength = sizeof (text) - 1;
        instruction.append ("VC2!", 4);
        instruction.append (&textLength, 4);
        instruction.append (text, sizeof (text));
    }

    // References the framework's writer never emits: it expands them as markup, and on some of
    // these it never returned.
    const auto rawBlob = [] (const std::string& text)
    {
        // The bytes are put together by hand, and without a closing zero: the blob ends with the
        // text.
        juce::MemoryBlock blob;
        const auto textLength = (juce::uint32) text.size();
        blob.append ("VC2!", 4);
        blob.append (&textLength, 4);
        blob.append (text.data(), text.size());
        return blob;
    };
    const auto referenceBlob = [&] (const char* tail)
    { return rawBlob (std::string ("<PARAMS versio=\"4\"><PARAM id=\"tune\" value=\"99\"/>") + tail); };

    const juce::MemoryBlock blobs[] = {
        referenceBlob ("<PARAM id=\"x\" value=\"&unknown;\"/></PARAMS>"),
        referenceBlob ("<PARAM id=\"x\" value=\"&#x15\"/></PARAMS>"),
        truncated,
        malformed,
        {},
        juce::MemoryBlock ("garbage that is no state at all", 31),
        huge,
        blobOf ("<OTHERPLUGIN versio=\"4\"><PARAM id=\"tune\" value=\"99\"/></OTHERPLUGIN>"),
        blobOf ("<params><PARAM id=\"tune\" value=\"99\"/></params>"),
        instruction,
    };
    for (size_t i = 0; i < std::size (blobs); ++i)
    {
        SCOPED_TRACE (i);
        KickProcessor kick;
        // 66.6 is neither the default of 50 nor the 99 in the blobs, so a reset and a wrongly
        // accepted blob would both show.
        setPlain (kick, "tune", 66.6f);
        load (kick, blobs[i]);
        EXPECT_NEAR (valueOf (kick, "tune"), 66.6f, 1e-3f);
        EXPECT_EQ ((int) kick.apvts.state.getProperty ("uiNakyma"), 1);
    }
}

namespace
{
// Puts the analyser into the state a finished measurement would leave. The lag is in samples at
// the processor's own rate. The state is stored last, so whoever sees it locked finds the lag and
// polarity already there.
void lockAt (KickProcessor& k, int lag, float polarity)
{
    k.sync.analyser.lag.store (lag);
    k.sync.analyser.polarity.store (polarity);
    k.sync.analyser.state.store (virveli::SyncAnalyser::locked);
}

/** One block of silence with sync on and no Snare on the bus: the reference read fails. */
void playSilentBlock (KickProcessor& k)
{
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    k.processBlock (block, midi);
}
} // namespace

TEST (KickState, ALockSavedAt96kHzIsRestoredAt44k1)
{
    KickProcessor a;
    a.prepareToPlay (96000, 512);
    // 12 samples at 96 kHz last as long as 6 at 48 kHz, which is the number saved.
    lockAt (a, 12, -1.0f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("syncLag"), 6); // samples at 48 kHz
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("syncPol"), -1.0);

    // Loaded before preparation: applied by prepareToPlay, at the new rate (5.5125 rounds to 6).
    KickProcessor b;
    load (b, blob);
    // The rate is not known yet, so the lock is held back until prepareToPlay can convert it.
    EXPECT_TRUE (b.hasRestoredLock);
    b.prepareToPlay (44100, 512);
    EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (b.sync.analyser.lag.load(), 6);
    EXPECT_EQ (b.sync.analyser.polarity.load(), -1.0f);

    // Loaded into a prepared instance: applied at once.
    KickProcessor c;
    c.prepareToPlay (44100, 512);
    load (c, blob);
    EXPECT_EQ (c.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (c.sync.analyser.lag.load(), 6);

    // No lock, no keys.
    KickProcessor d;
    d.prepareToPlay (44100, 512);
    juce::MemoryBlock unlocked;
    d.getStateInformation (unlocked);
    const auto plain = juce::AudioProcessor::getXmlFromBinary (unlocked.getData(), (int) unlocked.getSize());
    EXPECT_FALSE (plain->hasAttribute ("syncLag"));
    EXPECT_FALSE (plain->hasAttribute ("syncPol"));
}

TEST (KickState, ARestoredLockSurvivesReadsBeforeTheSnareIsThere)
{
    KickProcessor a;
    a.prepareToPlay (48000, 512);
    lockAt (a, -40, -1.0f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);

    KickProcessor b;
    b.prepareToPlay (48000, 512);
    load (b, blob);
    // One failed read is enough to drop a measured lock, as the last part of this test shows; four
    // of them must leave a restored one in place.
    for (int k = 0; k < 4; ++k)
        playSilentBlock (b); // no reference stream: every read fails
    EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
    // The lock is applied to the alignment: maxLag - lag, inverted.
    EXPECT_EQ (b.sync.delays[0].newDelay, b.sync.maxLag + 40);
    EXPECT_EQ (b.sync.delays[0].newGain, -1.0f);

    // ... and saved again with the project.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    EXPECT_EQ (xml->getIntAttribute ("syncLag"), -40);

    // A lock that was measured, not restored, still goes idle without a reference.
    KickProcessor c;
    c.prepareToPlay (48000, 512);
    // Set without a load, so the processor has no restored lock to protect and one silent block
    // sends it idle.
    lockAt (c, 10, 1.0f);
    playSilentBlock (c);
    EXPECT_EQ (c.sync.analyser.state.load(), virveli::SyncAnalyser::idle);
}

// A damaged project may hold anything in the lock keys: a lag is clamped to the link's range
// (never wrapped round), a lag that is no number restores no lock, and the polarity is only ever ±1.
TEST (KickState, CorruptLockKeysAreClampedOrIgnored)
{
    struct Case
    {
        const char* lag;
        const char* polarity;
        bool locked;
        int expectedLag; // at 96 kHz, where maxLag is 480
        float expectedPolarity;
    };
    // Lags are saved at 48 kHz and doubled here: -7 becomes -14. 2000000000 doubled does not fit
    // an int, so it has to be limited before it is converted, or it would wrap round. 1e30 is
    // finite and clamps to 480, whereas nan and inf restore nothing and leave lag 0 and polarity
    // 1. The polarity follows the sign, with 0 and nan taken as 1.
    const Case cases[] = {
        { "-7", "-1", true, -14, -1.0f },
        { "2000000000", "1", true, 480, 1.0f },
        { "-2147483648", "-1", true, -480, -1.0f },
        { "99999999999999999999", "1", true, 480, 1.0f },
        { "1e30", "0.5", true, 480, 1.0f },
        { "-1e30", "1e30", true, -480, 1.0f },
        { "3", "nan", true, 6, 1.0f },
        { "3", "-1e300", true, 6, -1.0f },
        { "3", "0", true, 6, 1.0f },
        { "nan", "-1", false, 0, 1.0f },
        { "inf", "-1", false, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lag) + " / " + c.polarity);
        const auto blob = blobOf ("<PARAMS versio=\"4\" syncLag=\"" + juce::String (c.lag) + "\" syncPol=\""
                                  + juce::String (c.polarity) + "\"/>");
        // Loading first keeps the lock until preparation, loading second applies it at once; both
        // paths have to clamp alike.
        for (const bool prepareFirst : { true, false })
        {
            KickProcessor k;
            if (prepareFirst)
                k.prepareToPlay (96000, 512);
            load (k, blob);
            if (! prepareFirst)
                k.prepareToPlay (96000, 512);
            // The expected lags rest on this limit, 5 ms at 96 kHz, so the test stops here if it
            // changes.
            ASSERT_EQ (k.sync.maxLag, 480);
            EXPECT_EQ (k.sync.analyser.state.load() == virveli::SyncAnalyser::locked, c.locked);
            EXPECT_EQ (k.sync.analyser.lag.load(), c.expectedLag);
            EXPECT_EQ (k.sync.analyser.polarity.load(), c.expectedPolarity);
        }
    }
}
