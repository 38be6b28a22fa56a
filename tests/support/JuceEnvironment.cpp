// Every test process gets a JUCE message manager on its main thread, as a host's message thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::DeletedAtShutdown::deleteAll(); juce::MessageManager::deleteInstance(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
