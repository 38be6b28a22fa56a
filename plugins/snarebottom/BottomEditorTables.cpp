/*
 * Holds the layout data of the Snare Bottom's editor: frame size, cards for the full and Super
 * Easy views, and the hover influences. The tables are tied together by plain strings, parameter
 * IDs and card titles, so the compiler does not notice when a rename in one place misses another.
 */
#include "BottomEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef bottomFrameDef()
{
    ambrelo::EditorFrameDef def { 1736, 325, true, "SNARE CHANNEL BOTTOM", "GATE", "RX", true };
    // Must cover the highest row number used in bottomCards().
    def.rowCount = 2; // the main row and the DEEP row
    def.switchGap = 10; // five header switches
    return def;
}

const std::vector<CardDef>& bottomCards()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Empty braces in the fourth place mean the card names no on/off parameter.
    static const std::vector<CardDef> cards {
        { 1, "In", palette::grey, {}, { { "input", "Input" }, { "cut", "Cut" } } },
        { 1, "Steps", palette::red, "eqOn", { { "eq500", "500" }, { "eq1k", "1K" }, { "eq2k", "2K" }, { "eq4k", "4K" } } },
        { 1, "Overhead", palette::red, "ohOn", { { "overhead", "Amount" } } },
        { 1, "Air", palette::green, "airOn", { { "air", "Air" }, { "sizzle", "Sizzle" } } },
        { 1, "Gate", palette::blue, "gateOn", { { "gateThr", "Gate" }, { "gateTail", "Tail" } } },
        { 1, "Drive", palette::amber, "tubeOn", { { "glue", "Glue" }, { "tube", "Tube" } } },
        { 1, "Hit", palette::violet, "transOn", { { "snap", "Snap" }, { "rattle", "Rattle" } } },
        { 1, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" }, { "satAmount", "Amount" } }, "satListen" },
        { 1, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },

        // The DEEP row.
        { 2, "Gate Fine", palette::blue, {}, { { "gateRange", "Range" }, { "gateRatio", "Ratio" }, { "gateHold", "Hold" } } },
        { 2, "Honk", palette::red, "honkOn", { { "honkFreq", "Place" }, { "honkCut", "Honk" }, { "honkWidth", "Width" } } },
        { 2, "Glue Fine", palette::amber, "dynOn", { { "glueAtk", "Attack" }, { "glueRel", "Release" } } },
        { 2, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

const std::vector<CardDef>& bottomEasyCards()
{
    // These cards reuse parameter IDs from the full view, so both views work on the same values.
    static const std::vector<CardDef> cards {
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" }, { "satAmount", "Amount" } }, "satListen" },
    };
    return cards;
}

std::vector<ambrelo::Vaikutus> bottomVaikutukset()
{
    // The first string is the hovered knob, the list is what lights up; "#" plus a title means a
    // whole card. Hovering "eq500" lights the Honk card and the 1K knob. Links run one way:
    // "overhead" lights "glue", but "glue" does not list "overhead".
    return {
        { "gateThr", { "gateTail", "gateRange", "gateRatio", "gateHold" } },
        { "gateTail", { "gateThr", "gateHold" } },
        { "eq500", { "#Honk", "eq1k" } },
        { "eq1k", { "eq500", "eq2k", "#Honk" } },
        { "eq2k", { "eq1k", "eq4k" } },
        { "eq4k", { "eq2k", "air", "sizzle" } },
        { "air", { "sizzle", "eq4k" } },
        { "sizzle", { "air" } },
        { "overhead", { "#Steps", "#Air", "glue", "#Honk" } },
        { "glue", { "tube", "glueAtk", "glueRel", "#Hit" } },
        { "tube", { "glue", "#Air" } },
        { "snap", { "rattle", "#Drive" } },
        { "rattle", { "snap" } },
        { "honkCut", { "honkFreq", "honkWidth", "#Steps" } },
        { "honkFreq", { "honkCut" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
        { "satSlot", { "satAmount" } },
        { "satAmount", { "#Gate" } },
    };
}
