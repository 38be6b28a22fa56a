// The two roles: the Room preset table and back, the tail length, and states saved in each role.
#include "OverheadEditor.h"
#include "OverheadSetup.h"
#include "support/Signals.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

using ambrelo::test::load;

namespace
{
float valueOf (OverheadProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (OverheadProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// The table as the Room role sets it, written out here, with each parameter's default.
struct PresetRow
{
    const char* id;
    float room, overhead;
};
constexpr PresetRow roomTable[] = {
    { "west", 40, 35 },        { "east", 11000, 17000 }, { "kansas", 6, 6 },      { "kansasFreq", 300, 600 },
    { "rockies", 0, 1.7f },    { "mississippi", 3, 8.3f }, { "blueRidge", 2, 4.2f }, { "harsh", 6, 6 },
    { "wash", 3, 2 },          { "air", 0, 2.5f },       { "glue", 0, 4 },        { "duckSnare", 0, 4 },
    { "duckKick", 0, 3 },      { "violence", 20, 8 },    { "slam", 70, 25 },      { "america", 5, 5 },
    { "gritOn", 1, 0 },        { "drive", 30, 15 },      { "syncOn", 0, 1 },      { "satSlot", 3, 2 },
};
} // namespace

TEST (OverheadRole, RoomWritesItsTableAndOverheadReturnsTheDefaultsNotThePreviousValues)
{
    OverheadProcessor p;
    OverheadEditor editor (p);
    // Set by the user before choosing Room: not in the table (survives), in the table (lost).
    ambrelo::test::setPlain (p, { { "compRatio", 7.5f }, { "centerOn", 0 }, { "west", 120 }, { "slam", 10 } });

    editor.applyRole (1);
    for (const auto& row : roomTable)
        EXPECT_NEAR (valueOf (p, row.id), row.room, 1e-3f) << row.id;
    EXPECT_FLOAT_EQ (valueOf (p, "compRatio"), 7.5f);
    EXPECT_EQ (valueOf (p, "centerOn"), 0.0f); // the centre stays as it was without sync
    EXPECT_EQ (valueOf (p, "role"), 0.0f);     // the chooser's attachment writes the role itself

    ambrelo::test::setPlain (p, "slam", 40);
    editor.applyRole (1); // applied again for the role already chosen
    EXPECT_NEAR (valueOf (p, "slam"), 70.0f, 1e-3f);

    editor.applyRole (0);
    for (const auto& row : roomTable)
        EXPECT_NEAR (valueOf (p, row.id), row.overhead, 1e-3f) << row.id;
    EXPECT_FLOAT_EQ (valueOf (p, "compRatio"), 7.5f);
}

TEST (OverheadRole, EachPresetIsOneHostGesture)
{
    struct Listener : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    } listener;
    OverheadProcessor p;
    p.addListener (&listener);
    overhead::applyRolePresets (p.apvts, 1);
    p.removeListener (&listener);
    EXPECT_EQ (listener.begins, 20);
    EXPECT_EQ (listener.ends, 20);
    EXPECT_EQ (listener.changes, 20);
}

TEST (OverheadRole, TailLengthFollowsTheRoleAtOnce)
{
    OverheadProcessor p;
    EXPECT_EQ (p.getTailLengthSeconds(), 0.5);
    ambrelo::test::setPlain (p, "role", 1);
    EXPECT_EQ (p.getTailLengthSeconds(), 1.5);
    EXPECT_TRUE (p.isRoom());
    ambrelo::test::setPlain (p, "role", 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.5);
}

TEST (OverheadRole, AStateSavedInEachRoleReopensInIt)
{
    for (int role : { 0, 1 })
    {
        SCOPED_TRACE (role);
        OverheadProcessor a;
        overhead::applyRolePresets (a.apvts, role);
        ambrelo::test::setPlain (a, "role", (float) role);
        const auto blob = stateOf (a);

        OverheadProcessor b;
        ambrelo::test::setPlain (b, "role", (float) (1 - role)); // not fresh: the other role
        load (b, blob);
        EXPECT_EQ (b.isRoom(), role == 1);
        EXPECT_EQ (b.getTailLengthSeconds(), role == 1 ? 1.5 : 0.5);
        for (const auto& row : roomTable)
            EXPECT_FLOAT_EQ (valueOf (b, row.id), valueOf (a, row.id)) << row.id;

        // Loading a state changes the role without applying the table.
        b.prepareToPlay (48000, 512);
        EXPECT_EQ (b.roleRamp.getCurrentValue(), role == 1 ? 1.0f : 0.0f);
    }
}

// A state from before the role existed opens as Overhead in any instance, also in one that is
// in the Room role: every parameter the state has no value for takes its default.
TEST (OverheadRole, AnOldStateWithoutRoleOpensAsOverheadInAnyInstance)
{
    const juce::String xml = "<PARAMS versio=\"4\"><PARAM id=\"slam\" value=\"55\"/><PARAM id=\"west\" value=\"90\"/></PARAMS>";
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);

    OverheadProcessor p;
    overhead::applyRolePresets (p.apvts, 1);
    ambrelo::test::setPlain (p, { { "role", 1 }, { "compRatio", 9 } });
    load (p, blob);
    EXPECT_FALSE (p.isRoom());
    EXPECT_FLOAT_EQ (valueOf (p, "slam"), 55.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "west"), 90.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "compRatio"), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "satSlot"), 2.0f);
}

// The Room role's stages join over 30 ms and, in Overhead, keep their state untouched.
TEST (OverheadRole, RoomStagesRunOnlyInTheRoomRole)
{
    OverheadProcessor p;
    ambrelo::test::Timeline timeline;
    p.setPlayHead (&timeline);
    p.prepareToPlay (48000, 512);
    std::vector<float> left = ambrelo::test::whiteNoise (24000, 0.2f, 3), right = ambrelo::test::whiteNoise (24000, 0.2f, 4);
    auto l = left, r = right;
    ambrelo::test::runStereo (p, timeline, l, r);
    EXPECT_EQ (p.smash.fast.value, 0.0f);
    EXPECT_EQ (p.roomTail.inEnv, 0.0f);

    ambrelo::test::setPlain (p, "role", 1);
    l = left, r = right;
    ambrelo::test::runStereo (p, timeline, l, r, 512, 24000);
    EXPECT_GT (p.smash.fast.value, 0.0f);
    EXPECT_GT (p.roomTail.tailEnv, 0.0f);
    EXPECT_TRUE (ambrelo::test::allFinite (l) && ambrelo::test::allFinite (r));
}
