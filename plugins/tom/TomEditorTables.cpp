/*
 * Supplies the fixed data the Tom's editor is built from: the frame definition, the cards of both
 * views and the table of knobs that influence one another. The TomEditor constructor gives the
 * frame definition to its base, adds one module for each card of tomCards in table order, and last
 * hands the influence and Super Easy tables to finishFrame. The tables hold plain strings, either
 * parameter IDs or "#" with a card title, so the compiler does not notice when one stops matching
 * a renamed parameter or title.
 */
#include "TomEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef tomFrameDef()
{
    return { 1516, 468, true, "TOM CHANNEL", "GATE", "RX", true };
}

const std::vector<CardDef>& tomCards()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The fields of an entry stand in the order the constructor passes them to addModule;
    // {} in fourth place leaves the card without a switch ID.
    static const std::vector<CardDef> cards {
        { 1, "Tom", palette::grey, {}, { { "input", "Input" }, { "bleed", "Bleed" } }, "tomType" },
        { 1, "Gate", palette::blue, "gateOn", { { "gateThr", "Gate" }, { "gateTail", "Tail" } } },
        // eqOn switches the whole tonal side, not only these two knobs.
        { 1, "Tone", palette::red, "eqOn", { { "tune", "Tune" }, { "body", "Body" } } },
        { 1, "Nevada", palette::blue, "nevadaOn", { { "florDepth", "Nevada" }, { "florWidth", "Width" } } },

        // stickOn governs the stick peak, the air shelf, the exciter and the attack layer.
        { 2, "Stick", palette::green, "stickOn",
          { { "stick", "Stick" }, { "attack", "Attack" }, { "excite", "Excite" }, { "air", "Air" } } },
        { 2, "Hit", palette::amber, "transOn", { { "dynamite", "Dynamite" }, { "violence", "Violence" }, { "slam", "Slam" } } },
        { 2, "Room", palette::violet, "revOn",
          { { "revVolume", "Room" }, { "revGate", "Gate" }, { "nasa", "Nasa", "nasa" }, { "orgasm", "Orgasm" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" }, { "satAmount", "Amount" } }, "satListen" },
        { 2, "Out", palette::grey, "limOn",
          { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" }, { "pan", "Pan" } } },

        // The DEEP row.
        { 3, "Gate Fine", palette::blue, {}, { { "gateRange", "Range" }, { "gateHold", "Hold" } } },
        { 3, "Comp", palette::red, "dynOn", { { "squeeze", "Squeeze" }, { "ratio", "Ratio" } } },
        { 3, "Attack Fine", palette::green, {}, { { "clickDrive", "Drive" } } },
        { 3, "Detail", palette::grey, {},
          { { "revPre", "Pre-Delay" }, { "revSustain", "Sustain" }, { "kanava", "Channel" } } },
        { 3, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

// These cards use the same parameter IDs as tomCards. "Level" names no switch, yet output and pan
// depend on limOn: with it off, updateParameters holds the gain at 1 and the pan at the centre.
const std::vector<CardDef>& tomEasyCards()
{
    static const std::vector<CardDef> cards {
        { 0, "Tom", palette::grey, {}, {}, "tomType" },
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "pan", "Pan" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

// Links run one way, from the hovered knob to its list. "tune" lists "gateThr" because
// updateParameters moves the gate's key filter with the tuning; "gateThr" does not list "tune" in
// return.
std::vector<ambrelo::Vaikutus> tomVaikutukset()
{
    return {
        { "tune", { "body", "florDepth", "florWidth", "gateThr", "bleed", "#Room", "#Stick" } },
        { "body", { "tune", "florDepth" } },
        { "florDepth", { "florWidth", "tune", "body" } },
        { "florWidth", { "florDepth" } },
        { "stick", { "attack", "excite" } },
        { "attack", { "clickDrive", "stick", "#Comp" } },
        { "clickDrive", { "attack" } },
        { "excite", { "air", "stick", "bleed" } },
        { "air", { "excite" } },
        { "bleed", { "#Stick", "#Room" } },
        { "gateThr", { "gateTail", "gateRange", "gateHold", "#Room" } },
        { "gateTail", { "gateThr", "gateHold" } },
        { "dynamite", { "violence", "slam" } },
        { "violence", { "dynamite", "#Room" } },
        { "slam", { "#Comp" } },
        { "squeeze", { "ratio", "#Hit" } },
        { "revVolume", { "revGate", "nasa", "orgasm", "revPre", "revSustain", "#America" } },
        { "revGate", { "revVolume" } },
        { "orgasm", { "revVolume" } },
        { "nasa", { "revVolume" } },
        { "america", { "#Tone", "#Nevada", "#Stick", "#Room" } },
        { "kanava", { "#Tone", "#Nevada", "#Hit", "#Comp" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
        { "pan", { "#Room" } },
        { "satSlot", { "satAmount" } },
        { "satAmount", { "#Gate", "bleed" } },
    };
}
