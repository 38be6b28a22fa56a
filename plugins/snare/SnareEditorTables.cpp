/*
 * Fixed tables that describe the Snare's editor to the shared frame. The editor's constructor
 * passes the frame definition to EditorFrame, adds one module per entry of snareCards, then hands
 * the influence table and the Super Easy cards to finishFrame. The tables are tied together by
 * strings alone: a knob or switch is named by its parameter ID from SnareParameters.h, and "#"
 * plus a title names a card of snareCards, so renaming either means changing it here too.
 */
#include "AmbreloSnareEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef snareFrameDef()
{
    ambrelo::EditorFrameDef def { 1356, 468, true, "SNARE CHANNEL TOP", "LIMITER", "RX", true };
    // A limiter rarely takes more than a few dB: 12 dB fill the bar, and its small changes show.
    def.barFullScaleDb = 12.0f;
    def.barColour = palette::hot;
    def.barCaptionWidth = 58;
    // 1/240 of the 12 dB scale set above.
    def.barStepDb = 0.05f;
    def.barRepaintMargin = 100;
    return def;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The constructor adds the cards in list order. An empty fourth field means a card
// without a switch, as on In; Sync is the reverse, a switch with no knobs. Satellite alone fills
// the last field, the choice parameter.
const std::vector<CardDef>& snareCards()
{
    static const std::vector<CardDef> cards {
        { 1, "In", palette::grey, {}, { { "input", "Input" }, { "bleed", "Bleed" } } },
        // eqOn switches the whole tonal side, not only these two knobs.
        { 1, "Tone", palette::red, "eqOn", { { "lowFreq", "Tune" }, { "lowGain", "Body" } } },
        { 1, "Florida", palette::blue, "florOn", { { "florFreq", "Place" }, { "florDepth", "Cut" } } },
        { 1, "Crack", palette::green, "crackOn", { { "hiGain", "Crack" }, { "excite", "Excite" }, { "shelfGain", "Air" } } },

        { 2, "Hit", palette::amber, "transOn", { { "dynamite", "Dynamite" }, { "violence", "Violence" }, { "slam", "Slam" } } },
        { 2, "Room", palette::violet, "revOn",
          { { "revVolume", "Room" }, { "revGate", "Gate" }, { "nasa", "Nasa", "nasa" }, { "orgasm", "Orgasm" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" }, { "satAmount", "Amount" } }, "satListen" },
        { 2, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },

        // The DEEP row. dynOn governs both compressors; Crack Comp has its own switch as well.
        { 3, "Florida Fine", palette::blue, {}, { { "florSteep", "Wall" }, { "florTail", "Coast" } } },
        { 3, "Body Comp", palette::red, "dynOn",
          { { "loDepth", "Squeeze" }, { "loRatio", "Ratio" }, { "loAtk", "Attack" }, { "loRel", "Release" } } },
        { 3, "Crack Comp", palette::green, "hiDynOn",
          { { "hiDepth", "Squeeze" }, { "hiRatio", "Ratio" }, { "hiAtk", "Attack" }, { "hiRel", "Release" } } },
        { 3, "Detail", palette::grey, {},
          { { "hiFreq", "Crack Tune" }, { "hiWidth", "Width" }, { "shelfFreq", "Air Start" }, { "revPre", "Pre-Delay" },
            { "revSustain", "Sustain" } } },
        { 3, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

// Row 0 keeps these cards apart from rows 1 to 3 above. Their knobs reuse the IDs of the In, Out
// and America cards, so both views name the same parameters.
const std::vector<CardDef>& snareEasyCards()
{
    static const std::vector<CardDef> cards {
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

// Each entry is one-way: the hovered knob first, then what it lights. Hovering excite lights
// bleed, but bleed lists only the Crack and Room cards, so a link wanted in both directions needs
// two entries. Knobs such as input and loRatio have no entry of their own.
std::vector<ambrelo::Vaikutus> snareVaikutukset()
{
    return {
        { "lowFreq", { "lowGain", "florFreq", "loDepth", "#Room" } },
        { "lowGain", { "lowFreq", "loDepth", "#Hit" } },
        { "florFreq", { "florDepth", "florSteep", "florTail", "lowFreq" } },
        { "florDepth", { "florFreq", "florSteep", "florTail", "lowGain" } },
        { "florSteep", { "florDepth" } },
        { "florTail", { "florDepth", "lowGain" } },
        { "hiGain", { "hiFreq", "hiWidth", "hiDepth", "excite", "bleed" } },
        { "excite", { "hiGain", "shelfGain", "bleed" } },
        { "shelfGain", { "shelfFreq", "bleed" } },
        { "bleed", { "#Crack", "#Room" } },
        { "dynamite", { "violence", "slam" } },
        { "violence", { "dynamite", "#Room" } },
        { "slam", { "#Body Comp", "#Crack Comp" } },
        { "revVolume", { "revGate", "nasa", "orgasm", "revPre", "revSustain", "#America" } },
        { "revGate", { "revVolume", "orgasm" } },
        { "orgasm", { "revVolume", "revGate", "#Crack" } },
        { "nasa", { "revVolume" } },
        { "america", { "#Tone", "#Florida", "#Crack", "#Room" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
        { "satSlot", { "satAmount" } },
        { "satAmount", { "bleed" } },
        { "loDepth", { "loRatio", "loAtk", "loRel", "lowGain" } },
        { "hiDepth", { "hiRatio", "hiAtk", "hiRel", "hiGain" } },
    };
}
