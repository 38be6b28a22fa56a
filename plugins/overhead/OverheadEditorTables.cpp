/*
 * Supplies the fixed data the OverheadEditor constructor hands to the shared frame: its
 * definition, the cards of both views and the table of related knobs. The constructor adds one
 * module per entry of overheadCards, then passes the other tables to finishFrame. The tables are
 * tied together by strings: a parameter ID names a knob or switch, and "#" plus a card title names
 * a card. A renamed title must therefore change in the influence table and in the help texts too.
 */
#include "OverheadEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef overheadFrameDef()
{
    // The channel caption here is the Overhead role's; the editor's constructor replaces it at
    // once with the caption of the role in use.
    ambrelo::EditorFrameDef def { 1676, 468, true, "OVERHEAD CHANNEL", "KANSAS", "TX", true };
    // The bar shows the band compressors' reduction: 12 dB fill it.
    def.barFullScaleDb = 12.0f;
    def.barColour = palette::amber;
    // paintBar uses the same width: its caption starts 50 pixels left of the bar and ends 6 before
    // it.
    def.barCaptionWidth = 44;
    def.barStepDb = 0.1f;
    // Wide enough for the caption's 50 pixels; the editor's timerCallback widens its own repaint
    // by the same 60.
    def.barRepaintMargin = 60;
    return def;
}

const std::vector<CardDef>& overheadCards()
{
    // The fields are row, title, colour, switch parameter, knobs and choice parameter; {} as the
    // fourth means no switch. The "role" card has to stay in row 1, because the editor looks for
    // the normal view's chooser only there.
    static const std::vector<CardDef> cards {
        { 1, "Overhead/Room", palette::grey, {}, {}, "role" },
        { 1, "In", palette::grey, {}, { { "input", "Input" } } },
        // eqOn switches the whole tonal side, not only the two filters.
        { 1, "Coast", palette::blue, "eqOn", { { "west", "West" }, { "east", "East" } } },
        { 1, "Rockies", palette::red, "rockiesOn", { { "rockies", "Rockies" }, { "rockiesComp", "Comp" } } },
        { 1, "Kansas", palette::amber, "dynOn", { { "kansas", "Kansas" }, { "kansasLift", "Lift" } } },
        { 1, "Mississippi", palette::blue, "misOn", { { "mississippi", "Mississippi" }, { "valley", "Valley" } } },
        { 1, "Blue Ridge", palette::green, "ridgeOn", { { "blueRidge", "Blue Ridge" }, { "air", "Air" } } },

        { 2, "Harsh", palette::amber, "harshOn", { { "harsh", "Harsh" }, { "wash", "Wash" } } },
        { 2, "Glue", palette::red, "glueOn", { { "glue", "Glue" } } },
        { 2, "Duck", palette::violet, "duckOn", { { "duckSnare", "Snare" }, { "duckKick", "Kick" }, { "duckRel", "Release" } } },
        { 2, "Hit", palette::amber, "transOn", { { "dynamite", "Dynamite" }, { "violence", "Violence" }, { "slam", "Slam" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },

        // The DEEP row.
        { 3, "EQ Fine", palette::blue, {}, { { "steep", "Steep" }, { "bend", "Bend" } } },
        { 3, "Kansas Fine", palette::amber, {},
          { { "kansasFreq", "Freq" }, { "compAtk", "Attack" }, { "compRel", "Release" }, { "compRatio", "Ratio" } } },
        { 3, "Glue Fine", palette::red, {}, { { "glueAtk", "Attack" }, { "glueRel", "Release" } } },
        { 3, "Stereo", palette::grey, "monoLowOn", { { "nasa", "Nasa", "nasa" } } },
        { 3, "Grit", palette::amber, "gritOn", { { "drive", "Drive" } } },
        { 3, "Sat TX", palette::violet, "satOn", { { "satSlot", "Link", "slot" } } },
        { 3, "Center", palette::green, "centerOn", {} },
        { 3, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

const std::vector<CardDef>& overheadEasyCards()
{
    // These IDs also occur in overheadCards, so a parameter here has a control in both views. The
    // editor hooks this "role" chooser as well.
    static const std::vector<CardDef> cards {
        { 0, "Overhead/Room", palette::grey, {}, {}, "role" },
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

std::vector<ambrelo::Vaikutus> overheadVaikutukset()
{
    // Links are written one way and need not be mirrored: "mississippi" lists "harsh", but "harsh"
    // does not list "mississippi". A link meant to work from both knobs needs an entry under each.
    return {
        { "west", { "steep", "rockies", "#Rockies" } },
        { "east", { "air", "#Blue Ridge" } },
        { "steep", { "west" } },
        { "rockies", { "rockiesComp", "west", "#Kansas" } },
        { "rockiesComp", { "rockies", "compAtk", "compRel", "compRatio" } },
        { "kansas", { "kansasLift", "kansasFreq", "compAtk", "compRel", "compRatio", "#Duck" } },
        { "kansasLift", { "kansas", "kansasFreq" } },
        { "kansasFreq", { "kansas", "kansasLift" } },
        { "compAtk", { "kansas", "rockiesComp" } },
        { "compRel", { "kansas", "rockiesComp" } },
        { "compRatio", { "kansas", "rockiesComp" } },
        { "mississippi", { "valley", "bend", "harsh" } },
        { "valley", { "mississippi", "bend" } },
        { "bend", { "mississippi", "valley" } },
        { "blueRidge", { "air", "harsh", "#Harsh" } },
        { "air", { "blueRidge", "east", "wash" } },
        { "harsh", { "blueRidge", "wash" } },
        { "wash", { "air", "harsh" } },
        { "drive", { "harsh", "#Glue" } },
        { "glue", { "glueAtk", "glueRel", "#Hit" } },
        { "glueAtk", { "glue" } },
        { "glueRel", { "glue" } },
        { "duckSnare", { "duckRel", "#Sync", "#Center" } },
        { "duckKick", { "duckRel", "west", "#Rockies" } },
        { "duckRel", { "duckSnare", "duckKick" } },
        { "dynamite", { "violence" } },
        { "violence", { "dynamite", "wash" } },
        { "slam", { "#Glue" } },
        { "america", { "#Rockies", "#Mississippi", "#Blue Ridge" } },
        { "nasa", { "#Out", "#Center" } },
        { "input", { "#Glue", "#Grit" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
    };
}
