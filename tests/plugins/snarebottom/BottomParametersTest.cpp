/*
 * Holds the Snare Bottom's parameters to a table of 42 rows and tests the lower limits of two of
 * them. The layout test passes the table, a new processor and its parameter state to the shared
 * helper that compares them, then looks at the choice names separately. The limits test goes
 * through the host's own route instead: a plain value is converted to the 0 to 1 scale, set, and
 * read back from the processor.
 */
#include "BottomProcessor.h"
#include "support/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
using ambrelo::test::ParamCase;
using enum ParamCase::Kind;

// The host's parameter order, IDs, ranges and defaults: all of it is stored in users' projects.
const ParamCase bottomParams[] = {
    { "input", "Input", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "cut", "Cut", F, 60, 600, 1, 0.5f, 140, "Hz" },
    { "eq500", "500", F, -12, 9, 0.01f, 1, -2, "dB" },
    { "eq1k", "1K", F, -6, 12, 0.01f, 1, 2, "dB" },
    { "eq2k", "2K", F, -6, 12, 0.01f, 1, 2, "dB" },
    { "eq4k", "4K", F, -6, 12, 0.01f, 1, 3, "dB" },
    { "air", "Air", F, 0, 18, 0.01f, 1, 3, "dB" },
    { "sizzle", "Sizzle", F, 0, 100, 0.1f, 1, 15, "%" },
    { "overhead", "Overhead", F, 0, 100, 0.1f, 1, 30, "%" },
    { "tube", "Tube", F, 0, 100, 0.1f, 1, 20, "%" },
    { "gateThr", "Gate", F, 0, 40, 0.1f, 1, 14, "dB alle huipun" },
    { "gateTail", "Tail", F, 20, 600, 1, 0.6f, 140, "ms" },
    { "gateRange", "Range", F, 0, 40, 0.1f, 1, 18, "dB" },
    { "gateRatio", "Ratio", F, 1.5f, 10, 0.01f, 1, 4, ":1" },
    { "gateHold", "Hold", F, 5, 200, 1, 1, 40, "ms" },
    { "honkFreq", "Place", F, 500, 1500, 1, 0.6f, 850, "Hz" },
    { "honkCut", "Honk", F, 0, 18, 0.01f, 1, 3, "dB" },
    { "honkWidth", "Width", F, 0.7f, 6, 0.01f, 1, 2.4f, "Q" },
    { "glue", "Glue", F, 0, 12, 0.01f, 1, 3, "dB" },
    { "glueAtk", "Attack", F, 1, 60, 0.01f, 0.5f, 1, "ms" },
    { "glueRel", "Release", F, 20, 500, 0.1f, 0.6f, 300, "ms" },
    { "snap", "Snap", F, 0, 100, 0.1f, 1, 40, "%" },
    { "rattle", "Rattle", F, -100, 100, 0.1f, 1, 0, "%" },
    { "output", "Level", F, -24, 12, 0.01f, 1, 0, "dB" },
    { "ceiling", "Ceiling", F, -12, 0, 0.01f, 1, -0.3f, "dB" },
    { "mix", "Mix", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satSlot", "Link", F, 1, 8, 1, 1, 1, "" },
    { "satAmount", "Satellite", F, 0, 100, 0.1f, 1, 100, "%" },
    { "satListen", "Listen", C, 0, 2, 1, 1, 0, "" },
    { "polarity", "Polarity", B, 0, 1, 1, 1, 1, "" },
    { "eqOn", "EQ", B, 0, 1, 1, 1, 1, "" },
    { "tubeOn", "Tube", B, 0, 1, 1, 1, 1, "" },
    { "gateOn", "Gate", B, 0, 1, 1, 1, 1, "" },
    { "dynOn", "Comp", B, 0, 1, 1, 1, 1, "" },
    { "transOn", "Snap", B, 0, 1, 1, 1, 1, "" },
    { "satOn", "Satellite", B, 0, 1, 1, 1, 0, "" },
    { "syncOn", "Sync", B, 0, 1, 1, 1, 1, "" },
    { "limOn", "Limiter", B, 0, 1, 1, 1, 1, "" },
    { "bypass", "Bypass", B, 0, 1, 1, 1, 0, "" },
    { "ohOn", "Overhead", B, 0, 1, 1, 1, 1, "" },
    { "airOn", "Air", B, 0, 1, 1, 1, 1, "" },
    { "honkOn", "Honk", B, 0, 1, 1, 1, 1, "" },
};
} // namespace

TEST (BottomParameters, LayoutMatchesTheTableInOrder)
{
    BottomProcessor bottom;
    // Position matters as well as content: "polarity" is row 30, between "satListen" and "eqOn",
    // and a parameter inserted before it would move it and all that follow. A new parameter
    // therefore needs its row at the same place in the table.
    ambrelo::test::expectParameterLayout (bottom, bottomParams, { .apvts = &bottom.apvts });
    auto* listen = dynamic_cast<juce::AudioParameterChoice*> (bottom.apvts.getParameter ("satListen"));
    ASSERT_NE (listen, nullptr);
    // The saved value is an index into this list, so the order is as fixed as the names: 0 is
    // "Off", 1 is "Sat" and 2 is "Bleed". A fourth name would also need the table's upper limit of
    // 2 raised.
    EXPECT_EQ (listen->choices, (juce::StringArray { "Off", "Sat", "Bleed" }));
}

TEST (BottomParameters, LowestRatioAndWidthCannotBeUndercut)
{
    BottomProcessor bottom;
    // These are the lowest values in the table's ranges for the two parameters, and neither is a
    // whole number or zero, so a range that started at 1 or 0 would show up here.
    for (const auto& [id, lowest] : { std::pair { "gateRatio", 1.5f }, std::pair { "honkWidth", 0.7f } })
    {
        auto* p = bottom.apvts.getParameter (id);
        // 0.1 lies below both ranges. The conversion clamps it to the lower edge, which is 0 on
        // the host's scale, and 0 maps back to 1.5 for "gateRatio" and to 0.7 for "honkWidth".
        p->setValueNotifyingHost (p->convertTo0to1 (0.1f));
        EXPECT_FLOAT_EQ (bottom.apvts.getRawParameterValue (id)->load(), lowest) << id;
    }
}
