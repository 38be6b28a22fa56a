/*
 * Holds the layout data of the Drum Bus editor: frame size and bar, the cards of both views and
 * the hover links. BusEditor's constructor reads the tables once, and they tie to the rest by
 * strings alone: parameter IDs from BusParameters.h and card titles. A misspelt ID or title still
 * compiles.
 */
#include "BusEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef busFrameDef()
{
    // No DEEP row, no lamps; the bar shows the Squash reduction, 20 dB filling it.
    ambrelo::EditorFrameDef def { 1356, 468, false, "DRUM BUS", "SQUASH", "", false };
    def.barFullScaleDb = 20.0f;
    def.barColour = palette::red;
    def.barCaptionWidth = 48;
    def.barRepaintMargin = 70;
    def.rowCount = 2;
    return def;
}

const std::vector<CardDef>& busCards()
{
    // Built on the first call and kept, so the returned reference stays valid. In and BD Thru
    // leave the switch ID empty, Mono Low has a switch but no knobs, and BD Thru carries only a
    // choice.
    static const std::vector<CardDef> cards {
        { 1, "In", palette::grey, {}, { { "input", "Input" } } },
        { 1, "Floor", palette::blue, "floorOn", { { "floor", "Floor" }, { "sub", "Sub" } } },
        { 1, "Mono Low", palette::blue, "monoLowOn", {} },
        { 1, "Squash", palette::red, "compOn",
          { { "swell", "Swell" }, { "violence", "Violence" }, { "attack", "Attack" }, { "release", "Release" } }, "mode" },

        { 2, "BD Thru", palette::amber, {}, {}, "bdThru" },
        { 2, "Dist", palette::amber, "distOn", { { "dist", "Dist" } } },
        { 2, "Tame", palette::green, "tameOn", { { "tame", "Tame" } } },
        { 2, "Loud", palette::violet, "loudOn", { { "loud", "Loud" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },
    };
    return cards;
}

const std::vector<CardDef>& busEasyCards()
{
    static const std::vector<CardDef> cards {
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

std::vector<ambrelo::Vaikutus> busVaikutukset()
{
    // A target is a parameter ID, or "#" plus a title from busCards(), so renaming a card means
    // changing it here too. Links run one way: sub lights Squash, but a return link needs its own
    // entry, as swell and violence have.
    return {
        { "floor", { "#Mono Low", "sub" } },
        { "sub", { "#Squash" } },
        { "swell", { "violence", "attack", "release", "sub", "#Loud" } },
        { "violence", { "swell" } },
        { "attack", { "swell", "release" } },
        { "release", { "swell", "attack" } },
        { "dist", { "#Tame", "#America" } },
        { "tame", { "#Dist" } },
        { "loud", { "ceiling", "#Squash" } },
        { "america", { "#Floor", "#Tame", "#Loud" } },
        { "output", { "ceiling", "mix", "#Loud" } },
        { "mix", { "#Squash", "#Dist", "#Tame", "#Loud", "#America" } },
        { "ceiling", { "#Loud" } },
    };
}
