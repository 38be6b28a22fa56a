#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <memory>
#include <utility>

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
} // namespace ambrelo::test
