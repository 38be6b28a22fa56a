// The Snare's editor as a host opens it from the built bundle.
#include "PluginHost.h"
#include "support/Plugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace ambrelo;

#ifdef AMBRELO_BUNDLE_SNARE
TEST (SnareBundleEditor, OpensInTheSuperEasyView)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::string error;
    auto p = host::loadPlugin (AMBRELO_BUNDLE_SNARE, 48000.0, 512, error);
    ASSERT_NE (p, nullptr) << error;
    ASSERT_TRUE (p->hasEditor());

    // The host's window takes the size of the plug-in's view: a new instance opens in Super Easy,
    // which is as wide as the Snare's normal view.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1356);
    EXPECT_EQ (editor->getHeight(), 468);

    // The view the editor shows is the one the plug-in's state keeps ("uiNakyma" 1).
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock chunk;
    ASSERT_TRUE (chunk.fromBase64Encoding (component->getAllSubText()));
    const auto params = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->getIntAttribute ("uiNakyma", -1), 1);
    p->editorBeingDeleted (editor.get());
}
#endif
