#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Paths of the built bundles and the host tool, passed in by the build.
namespace ambrelo::test
{
inline constexpr const char* kickBundle = AMBRELO_BUNDLE_KICK;
inline constexpr const char* hostTool = AMBRELO_HOST_TOOL;

/** A bundle loaded through the host library with a main bus layout, as a host loads it; a failure
    is a test failure (and nullptr). */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (const char* bundle, double sampleRate, int blockSize,
                                                              int ins = 2, int outs = 2)
{
    std::string error;
    auto p = host::loadPlugin (bundle, sampleRate, blockSize, error);
    EXPECT_NE (p, nullptr) << error;
    if (p != nullptr && ! host::setChannelLayout (*p, ins, outs, error))
    {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return p;
}

/** What a run of the host tool printed (stdout and stderr) and its exit code. */
struct ToolResult
{
    int exitCode;
    juce::String output;
};

/** Runs the host tool with these arguments, waiting at most a minute for it. */
inline ToolResult runHostTool (const juce::StringArray& args)
{
    juce::StringArray cmd { hostTool };
    cmd.addArray (args);
    juce::ChildProcess p;
    if (! p.start (cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return { (int) p.getExitCode(), out };
}

inline std::unique_ptr<juce::AudioPluginInstance> loadKick (double sampleRate, int blockSize, int ins = 2, int outs = 2)
{
    return loadBundle (kickBundle, sampleRate, blockSize, ins, outs);
}
} // namespace ambrelo::test
