/*
 * Pins down the parameters that the Snare processor shows to a host. A table gives one row per
 * parameter, and the first test hands it, with a new processor and its value tree state, to a
 * shared helper that does the comparing. The second test works on the numbers themselves: it sends
 * plain values through the conversion to the host's 0 to 1 scale and reads back what the processor
 * then holds. Each test builds its own processor, so neither depends on the other's values or on
 * the order they run in.
 */
#include "AmbreloSnareProcessor.h"
#include "support/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
const ParamCase snareParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1.0f, -1.14f, "dB" },
    { "bleed", "Bleed", F, 0, 100, 0.1f, 1.0f, 100.0f, "%" },
    { "america", "America", F, 0, 12, 0.01f, 1.0f, 5.58f, "dB" },
    { "lowFreq", "Body Freq", F, 180, 270, 0.1f, 1.0f, 194.1f, "Hz" },
    { "lowGain", "Body", F, 0, 15, 0.01f, 1.0f, 6.06f, "dB" },
    { "florFreq", "Florida", F, 200, 800, 0.1f, 0.5f, 251.2f, "Hz" },
    { "florDepth", "Box Cut", F, 0, 24, 0.01f, 1.0f, 4.71f, "dB" },
    { "florSteep", "Wall", F, 2, 20, 0.01f, 1.0f, 10.35f, "Q" },
    { "florTail", "Panhandle", F, 0, 100, 0.1f, 1.0f, 50.0f, "%" },
    { "hiFreq", "Crack Freq", F, 1000, 6500, 1.0f, 0.6f, 4600.0f, "Hz" },
    { "hiWidth", "Crack Width", F, 0.2, 2, 0.001f, 1.0f, 0.601f, "Q" },
    { "hiGain", "Crack", F, 0, 12, 0.01f, 1.0f, 7.54f, "dB" },
    { "excite", "Excite", F, 0, 100, 0.1f, 1.0f, 0.0f, "%" },
    { "shelfFreq", "Air Freq", F, 4000, 16000, 1.0f, 0.5f, 8227.0f, "Hz" },
    { "shelfGain", "Air", F, -12, 12, 0.01f, 1.0f, 11.04f, "dB" },
    { "loDepth", "Body Comp", F, 0, 12, 0.01f, 1.0f, 1.54f, "dB" },
    { "loRatio", "Body Ratio", F, 1, 10, 0.01f, 1.0f, 3.28f, ":1" },
    { "loAtk", "Body Atk", F, 0.5, 50, 0.01f, 0.5f, 5.49f, "ms" },
    { "loRel", "Body Rel", F, 10, 500, 0.1f, 0.6f, 11.4f, "ms" },
    { "hiDepth", "Crack Comp", F, 0, 12, 0.01f, 1.0f, 4.95f, "dB" },
    { "hiRatio", "Crack Ratio", F, 1, 10, 0.01f, 1.0f, 7.15f, ":1" },
    { "hiAtk", "Crack Atk", F, 0.5, 50, 0.01f, 0.5f, 3.0f, "ms" },
    { "hiRel", "Crack Rel", F, 10, 500, 0.1f, 0.6f, 10.0f, "ms" },
    { "dynamite", "Dynamite", F, 0, 100, 0.1f, 1.0f, 26.8f, "%" },
    { "violence", "Violence", F, -100, 100, 0.1f, 1.0f, 15.2f, "%" },
    { "slam", "Slam", F, 0, 100, 0.1f, 1.0f, 14.4f, "%" },
    { "revVolume", "Verb", F, 0, 100, 0.1f, 1.0f, 30.8f, "%" },
    { "revPre", "Pre-Delay", F, 0, 150, 0.1f, 1.0f, 33.6f, "ms" },
    { "revSustain", "Sustain", F, 0, 100, 0.1f, 1.0f, 30.2f, "%" },
    { "nasa", "Nasa", F, 0, 200, 0.1f, 1.0f, 130.0f, "%" },
    { "orgasm", "Orgasm", F, 0, 100, 0.1f, 1.0f, 30.0f, "%" },
    { "revGate", "Gate", F, 0, 400, 1.0f, 1.0f, 104.0f, "ms" },
    { "output", "Output", F, -24, 12, 0.01f, 1.0f, -1.11f, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1.0f, -1.64f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1.0f, 100.0f, "%" },
    { "satSlot", "Link", F, 1, 8, 1.0f, 1.0f, 1.0f, "" },
    { "satAmount", "Satellite", F, 0, 100, 0.1f, 1.0f, 100.0f, "%" },
    { "satListen", "Listen", C, 0, 2, 1, 1, 0, "" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "dynOn", "Comp", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Transient", B, 0, 1, 1, 1, 1, "" },
    { "revOn", "Verb", B, 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 1, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "florOn", "Florida", B, 0, 1, 1, 1, 1, "" },
    { "crackOn", "Crack", B, 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, "" },
    { "hiDynOn", "Crack Comp", B, 0, 1, 1, 1, 1, "" },};
} // namespace

TEST (SnareParameters, LayoutMatchesTheTableInOrder)
{
    AmbreloSnareProcessor snare;
    ambrelo::test::expectParameterLayout (snare, snareParams, { .apvts = &snare.apvts });
    // The table gives "satListen" only as a range of 0 to 2, so the names behind those indices are
    // checked here. Their order counts, because the value holds the index: 2 means "Bleed", and
    // swapping two names would change what a saved project plays. The null check must be an
    // ASSERT, as the next line dereferences the pointer.
    auto* listen = dynamic_cast<juce::AudioParameterChoice*> (snare.apvts.getParameter ("satListen"));
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->choices, (juce::StringArray { "Off", "Sat", "Bleed" }));
}

// Whole-number controls snap, and skewed ranges map to the host's value as a power of the
// proportion.
TEST (SnareParameters, SnapsAndSkews)
{
    AmbreloSnareProcessor snare;
    // Both controls have a step of 1. For "satSlot", 3.4 goes down to 3 and 7.6 up to 8, while 0
    // and 12 lie outside its range of 1 to 8 and end at the nearer edge.
    struct { const char* id; float set, read; } snaps[] = {
        { "satSlot", 3.4f, 3.0f }, { "satSlot", 7.6f, 8.0f }, { "satSlot", 0.0f, 1.0f }, { "satSlot", 12.0f, 8.0f },
        { "revGate", 103.6f, 104.0f }, { "revGate", 1.4f, 1.0f },
    };
    for (const auto& c : snaps)
    {
        // The host's setter takes a 0 to 1 value, so the plain number is converted first, and that
        // conversion already clamps and snaps. For "revGate" 103.6 becomes 104, which travels as
        // 104 / 400 = 0.26 and is read back as 104.
        auto* p = snare.apvts.getParameter (c.id);
        p->setValueNotifyingHost (p->convertTo0to1 (c.set));
        EXPECT_FLOAT_EQ (snare.apvts.getRawParameterValue (c.id)->load(), c.read) << c.id << " " << c.set;
    }

    // Worked for "florFreq", range 200 to 800 with skew 0.5: (251.2 - 200) / 600 = 0.0853, and
    // 0.0853 to the power 0.5 is 0.292. The expected figures are rounded to three decimals, hence
    // the tolerance of 0.001 below.
    struct { const char* id; float value, normalised; } skews[] = {
        { "florFreq", 251.2f, 0.292f }, { "hiFreq", 4600.0f, 0.775f }, { "shelfFreq", 8227.0f, 0.593f },
    };
    for (const auto& c : skews)
        EXPECT_NEAR (snare.apvts.getParameter (c.id)->convertTo0to1 (c.value), c.normalised, 1e-3f) << c.id;
}
