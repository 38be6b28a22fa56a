/*
 * Supplies the layout data of the Hihat + Cymbal editor: frame settings, the cards of both views
 * and the influence table. HihatEditor's constructor adds the normal cards one by one, then hands
 * the influences and the easy cards to finishFrame. Strings tie the tables together: parameter IDs
 * must match the parameter table, and "#" plus a title must match a card here, so a renamed card
 * has to be renamed in the influences and the help texts too.
 */
#include "HihatEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef hihatFrameDef()
{
    ambrelo::EditorFrameDef def { 1356, 468, true, "HIHAT + CYMBAL", "GLUE", "TX", true };
    // 12 dB of glue fill its bar.
    def.barFullScaleDb = 12.0f;
    // Red like the Glue card, whose reduction this bar shows.
    def.barColour = palette::red;
    return def;
}

const std::vector<CardDef>& hihatCards()
{
    // Each entry gives row, title, colour, switch ID and knobs. Empty braces mean no switch, as on
    // In and Duck Fine, or no knobs, as on Sync. The Arizona card's eqOn also gates Shine, Tame
    // and America in the signal chain.
    static const std::vector<CardDef> cards {
        { 1, "In", palette::grey, {}, { { "input", "Input" } } },
        { 1, "Arizona", palette::blue, "eqOn", { { "cut", "Cut" }, { "scoop", "Arizona" }, { "scoopWide", "Width" } } },
        { 1, "Shine", palette::green, "shineOn", { { "rise", "Rise" }, { "air", "Air" } } },
        { 1, "Tame", palette::amber, "tameOn", { { "harsh", "Harsh" }, { "sizzle", "Sizzle" }, { "wash", "Wash" } } },
        { 1, "Nevada", palette::violet, "nevadaOn", { { "nevada", "Nevada" } } },

        { 2, "Duck", palette::violet, "duckOn", { { "duckSnare", "Snare" } } },
        { 2, "Stick", palette::amber, "transOn", { { "stick", "Stick" }, { "open", "Open" } } },
        { 2, "Glue", palette::red, "glueOn", { { "glue", "Glue" } } },
        { 2, "Grit", palette::amber, "gritOn", { { "drive", "Drive" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },

        // The DEEP row.
        { 3, "Duck Fine", palette::violet, {}, { { "duckRel", "Release" } } },
        { 3, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" } } },
        { 3, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

const std::vector<CardDef>& hihatEasyCards()
{
    // These knobs use the same parameter IDs as the normal view, so both views move the same
    // values.
    static const std::vector<CardDef> cards {
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

std::vector<ambrelo::Vaikutus> hihatVaikutukset()
{
    // The hovered knob comes first, then what it lights. Links run one way: nevada lights harsh,
    // but harsh does not light nevada. Ceiling and satSlot have no entry of their own.
    return {
        { "cut", { "scoop", "#America" } },
        { "scoop", { "scoopWide", "cut", "rise" } },
        { "scoopWide", { "scoop" } },
        { "rise", { "air", "harsh", "scoop" } },
        { "air", { "rise", "sizzle" } },
        { "harsh", { "rise", "drive" } },
        { "sizzle", { "air", "wash" } },
        { "wash", { "sizzle", "open" } },
        { "duckSnare", { "duckRel", "#Sync" } },
        { "duckRel", { "duckSnare" } },
        { "stick", { "open", "#Glue" } },
        { "open", { "stick", "wash" } },
        { "glue", { "#Shine", "#Stick" } },
        { "drive", { "harsh", "#Glue" } },
        { "america", { "#Arizona", "#Shine" } },
        { "nevada", { "harsh", "sizzle", "#Shine" } },
        { "input", { "#Glue", "#Grit" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
    };
}
