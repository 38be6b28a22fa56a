// The Kick's editor as a host opens it from the built bundle.
#include "PluginHost.h"
#include "support/Bundles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace ambrelo;

TEST (KickBundleEditor, OpensInTheSuperEasyView)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::string error;
    auto p = host::loadPlugin (test::kickBundle, 48000.0, 512, error);
    ASSERT_NE (p, nullptr) << error;
    ASSERT_TRUE (p->hasEditor());

    // The host's window takes the size of the plug-in's view: a new instance opens in Super Easy.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1356);
    EXPECT_EQ (editor->getHeight(), 468);
    p->editorBeingDeleted (editor.get());
}
