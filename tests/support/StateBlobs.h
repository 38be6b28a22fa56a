#pragma once

#include "bus/SyncAnalyser.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ambrelo::test
{
/** A state blob as a plug-in writes it: the XML text in JUCE's binary form. */
inline juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

/** The text of a PARAMS tree with the given root attributes and one PARAM per id and value. */
inline juce::String paramsXml (const juce::String& rootAttributes,
                               std::initializer_list<std::pair<const char*, const char*>> params)
{
    juce::String s = "<PARAMS " + rootAttributes + ">";
    for (const auto& [id, value] : params)
        s << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return s + "</PARAMS>";
}

/** Loads a blob as the host restores a state. */
inline void load (juce::AudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** The state the processor saves, read back as XML (null if it is not binary XML). */
inline std::unique_ptr<juce::XmlElement> xmlOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

/** Every parameter of the processor b reads what it reads in a (after a's state went into b). */
template <typename Processor>
void expectSameParameterValues (Processor& a, Processor& b)
{
    for (const auto* p : a.getParameters())
    {
        const auto id = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        EXPECT_FLOAT_EQ (b.apvts.getRawParameterValue (id)->load(), a.apvts.getRawParameterValue (id)->load()) << id;
    }
}

/** One older (or odd) state a plug-in must load: the PARAMS root's attributes, the PARAM values
    it holds and the values a new instance reads once it is loaded. */
struct OlderStateCase
{
    const char* name;
    const char* root;
    std::initializer_list<std::pair<const char*, const char*>> params;
    std::initializer_list<std::pair<const char*, double>> expected;
};

/** Loads every case into a new instance and compares what it reads (to 0.06); with savedVersion
    above 0 the state it saves again carries that version. */
template <typename Processor>
void expectOlderStatesLoad (std::span<const OlderStateCase> cases, int savedVersion = 0)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        load (p, blobOf (paramsXml (c.root, c.params)));
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (p.apvts.getRawParameterValue (id)->load(), value, 0.06) << id;
        if (savedVersion > 0)
        {
            const auto xml = xmlOf (p);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getIntAttribute ("versio"), savedVersion);
        }
    }
}

/** The first half of the state of an instance with id at the plain value. */
template <typename Processor>
juce::MemoryBlock truncatedState (const char* id, float value)
{
    Processor other;
    auto* param = other.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    juce::MemoryBlock truncated;
    other.getStateInformation (truncated);
    truncated.setSize (truncated.getSize() / 2);
    return truncated;
}

/** Blobs no instance may take a value from: the first half of a real state (with id at value),
    an empty one, bytes that are no state, and another plug-in's tree with the same PARAM. */
template <typename Processor>
std::vector<juce::MemoryBlock> unusableBlobs (const char* id, float value)
{
    return {
        truncatedState<Processor> (id, value),
        {},
        juce::MemoryBlock ("garbage that is no state at all", 31),
        blobOf ("<OTHERPLUGIN versio=\"4\"><PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value)
                + "\"/></OTHERPLUGIN>"),
    };
}

/** The state of an instance prepared at 96 kHz and locked 12 samples late, inverted: it saves the
    lag at 48 kHz (6) and the polarity. */
template <typename Processor>
juce::MemoryBlock lockSavedAt96kHz()
{
    Processor a;
    a.prepareToPlay (96000, 512);
    a.sync.analyser.lag.store (12);
    a.sync.analyser.polarity.store (-1.0f);
    a.sync.analyser.state.store (virveli::SyncAnalyser::locked);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    EXPECT_NE (xml, nullptr);
    if (xml != nullptr)
    {
        EXPECT_EQ (xml->getIntAttribute ("syncLag"), 6); // samples at 48 kHz
        EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("syncPol"), -1.0);
    }
    return blob;
}

/** lockSavedAt96kHz's blob loaded at 44.1 kHz, before and after preparation: locked at 6 samples
    (5.5125 at 44.1 kHz), inverted. */
template <typename Processor>
void expectLockRestoredAt44k1 (const juce::MemoryBlock& blob)
{
    for (const bool prepareFirst : { false, true })
    {
        SCOPED_TRACE (prepareFirst ? "loaded into a prepared instance" : "loaded before preparation");
        Processor b;
        if (prepareFirst)
            b.prepareToPlay (44100, 512);
        load (b, blob);
        EXPECT_TRUE (b.hasRestoredLock);
        if (! prepareFirst)
            b.prepareToPlay (44100, 512);
        EXPECT_EQ (b.sync.analyser.state.load(), virveli::SyncAnalyser::locked);
        EXPECT_EQ (b.sync.analyser.lag.load(), 6);
        EXPECT_EQ (b.sync.analyser.polarity.load(), -1.0f);
    }
}
} // namespace ambrelo::test
