/*
 * Pins the parameter list that hosts and saved projects rely on, then the mapping from the
 * normalised 0 to 1 range to plain values for the two parameters where it is least plain. The
 * table is compared in order, so inserting or moving a row is a failure just like a changed range
 * or default.
 */
#include "HihatProcessor.h"
#include "support/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
const ParamCase hihatParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "cut", "Cut", F, 20, 800, 1, 0.6766f, 300, "Hz" },
    { "scoop", "Arizona", F, 0, 18, 0.01f, 1, 5, "dB" },
    { "scoopWide", "Arizona Width", F, 0, 100, 0.1f, 1, 100, "%" },
    { "rise", "Rise", F, 0, 12, 0.01f, 1, 1.5f, "dB" },
    { "air", "Air", F, 0, 10, 0.01f, 1, 2, "dB" },
    { "drive", "Drive", F, 0, 100, 0.1f, 1, 0, "%" },
    { "harsh", "Harsh", F, 0, 12, 0.01f, 1, 4, "dB" },
    { "sizzle", "Sizzle", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "wash", "Wash", F, 0, 8, 0.01f, 1, 1.5f, "dB" },
    { "duckSnare", "Duck Snare", F, 0, 12, 0.01f, 1, 4, "dB" },
    { "duckRel", "Duck Release", F, 30, 800, 1, 0.5f, 120, "ms" },
    { "stick", "Stick", F, 0, 100, 0.1f, 1, 15, "%" },
    { "open", "Open", F, -100, 100, 0.1f, 1, 0, "%" },
    { "glue", "Glue", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "america", "America", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "nevada", "Nevada", F, 0, 100, 0.1f, 1, 30, "%" },
    { "satSlot", "Link", F, 1, 8, 1, 1, 1, "" },
    { "output", "Level", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "gritOn", "Grit", B, 0, 1, 1, 1, 0, "" },
    { "duckOn", "Duck", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Stick", B, 0, 1, 1, 1, 1, "" },
    { "glueOn", "Glue", B, 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 1, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "shineOn", "Shine", B, 0, 1, 1, 1, 1, "" },
    { "tameOn", "Tame", B, 0, 1, 1, 1, 1, "" },
    { "ameOn", "America", B, 0, 1, 1, 1, 1, "" },
    { "nevadaOn", "Nevada On", B, 0, 1, 1, 1, 1, "" },
};
} // namespace

TEST (HihatParameters, LayoutMatchesTheTableInOrder)
{
    HihatProcessor hihat;
    ambrelo::test::expectParameterLayout (hihat, hihatParams, { .apvts = &hihat.apvts });
    // A new instance's state already carries this view property, before any editor has been
    // opened.
    EXPECT_EQ ((int) hihat.apvts.state.getProperty ("uiNakyma"), 1);
    EXPECT_EQ (hihat.getName(), "Ambrelo Hihat + Cymbal");
    EXPECT_DOUBLE_EQ (hihat.getTailLengthSeconds(), 0.5);
    // The host must be handed the very parameter held in the state, so that its own bypass control
    // and the saved value cannot drift apart.
    EXPECT_EQ (hihat.getBypassParameter(), hihat.apvts.getParameter ("bypass"));
}

TEST (HihatParameters, CutReads300HzAtTheMiddleAndTheLinkSnapsToWholeSlots)
{
    HihatProcessor hihat;
    auto* cut = hihat.apvts.getParameter ("cut");
    // The skew of 0.6766 bends the range so that half travel gives 300 Hz, the default, where a
    // straight one would give 410.
    EXPECT_NEAR (cut->convertFrom0to1 (0.5f), 300.0f, 0.5f); // the step of 1 Hz snaps it
    // The same point from the bare formula, start + span * v^(1 / skew), without the snapping:
    // 0.5^1.478 is about 0.359, and 780 times that plus 20 is 300. The tighter tolerance therefore
    // tests the skew itself.
    EXPECT_NEAR (20.0f + 780.0f * std::pow (0.5f, 1.0f / 0.6766f), 300.0f, 0.05f);
    EXPECT_FLOAT_EQ (cut->convertFrom0to1 (0.0f), 20.0f);

    auto* slot = hihat.apvts.getParameter ("satSlot");
    // The positions lie around the rounding points of 1 + 7v: 0.07 gives 1.49 and snaps down to 1,
    // 0.93 gives 7.51 and snaps up to 8, and 0.5 falls midway at 4.5. The two ends must stay
    // within the slots 1 to 8.
    for (float v : { 0.0f, 0.07f, 0.5f, 0.93f, 1.0f })
    {
        const float plain = slot->convertFrom0to1 (v);
        EXPECT_FLOAT_EQ (plain, std::round (plain));
        EXPECT_GE (plain, 1.0f);
        EXPECT_LE (plain, 8.0f);
    }
}
