#pragma once

#include "frame/FrameProcessor.h"

namespace ambrelo::test
{
inline constexpr const char* tableFrameModes[] = { "Soft", "Hard", "Brit" };

// One row of each kind, with a skewed range and a unit.
#define AMBRELO_TABLE_FRAME_PARAMETERS(row)                                         \
    row (attack, floatParam, "Attack", 0.5f, 30.0f, 0.1f, 0.5f, 7.0f, "ms")        \
    row (mode, choiceParam, "Mode", tableFrameModes, 2)                            \
    row (compOn, boolParam, "Squash", false)                                       \
    row (level, floatParam, "Level", -24.0f, 12.0f, 0.01f, 1.0f, -3.89f, "dB")

AMBRELO_PARAMETER_TABLE (TableFrameParams, AMBRELO_TABLE_FRAME_PARAMETERS);

/** A frame built from a parameter table, whose state history has one step: states before
    version 4 had no mode switch and always squashed hard. */
struct TableFrame : FrameProcessor
{
    TableFrame() : FrameProcessor ("kick", 0.0, TableFrameParams::layout()), params (apvts) {}

    void prepareToPlay (double sr, int block) override
    {
        beginPrepare (sr, block);
        finishPrepare (0);
    }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void processChunk (juce::AudioBuffer<float>&, int) override {}

    void migrateState (juce::ValueTree& tree) override
    {
        if (state::versionOf (tree) < state::currentVersion && ! state::findParam (tree, "mode").isValid())
        {
            juce::ValueTree mode ("PARAM");
            mode.setProperty ("id", "mode", nullptr);
            mode.setProperty ("value", 1, nullptr);
            tree.appendChild (mode, nullptr);
        }
        state::stampStateVersion (tree);
    }

    TableFrameParams params;
};
} // namespace ambrelo::test
