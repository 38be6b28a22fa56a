/*
 * Holds the fixed content of the Kick editor: the frame settings, the cards of the full view and
 * of the easy view, and the table of controls that light up together. The editor's constructor
 * adds the full view's cards to the frame one by one in list order, then hands over the easy cards
 * and the light-up table in one closing call. Strings tie it all together: a parameter ID has to
 * match a row of the parameter table, and a name after "#" has to match a card title.
 */
#include "KickEditor.h"

#include "ui/Palette.h"

using ambrelo::CardDef;

ambrelo::EditorFrameDef kickFrameDef()
{
    // Filled by position: two captions or the two flags swapped by mistake would still compile.
    return { 1456, 468, true, "KICK CHANNEL", "GATE", "RX", true };
}

const std::vector<CardDef>& kickCards()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A card's fourth value is the ID of its switch, with {} for a card that has none, and
    // an ID after the knobs, as in Satellite, names a choice parameter. Sync has a switch but no
    // knobs.
    static const std::vector<CardDef> cards {
        { 1, "In", palette::grey, {}, { { "input", "Input" }, { "bleed", "Bleed" } } },
        { 1, "Gate", palette::blue, "gateOn", { { "gateThr", "Gate" }, { "gateTail", "Tail" } } },
        { 1, "Low", palette::red, "eqOn", { { "sub", "Sub" }, { "tune", "Tune" }, { "thump", "Thump" } } },
        { 1, "Texas", palette::blue, "texOn", { { "scoop", "Texas" }, { "scoopWide", "Width" } } },

        { 2, "Click", palette::green, "clickOn", { { "click", "Click" }, { "clickFreq", "Tone" }, { "clickTight", "Tight" } } },
        { 2, "Hit", palette::amber, "transOn", { { "dynamite", "Dynamite" }, { "violence", "Violence" }, { "slam", "Slam" } } },
        { 2, "Room", palette::violet, "revOn", { { "revVolume", "Room" }, { "revGate", "Gate" }, { "nasa", "Nasa", "nasa" } } },
        { 2, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
        { 2, "Satellite", palette::violet, "satOn", { { "satSlot", "Link", "slot" }, { "satAmount", "Amount" } }, "satListen" },
        { 2, "Out", palette::grey, "limOn", { { "output", "Level" }, { "ceiling", "Ceiling" }, { "mix", "Mix" } } },

        // The DEEP row.
        { 3, "Gate Fine", palette::blue, {}, { { "gateRange", "Range" }, { "gateHold", "Hold" } } },
        { 3, "Duck", palette::violet, {}, { { "snareDuck", "Snare" } } },
        { 3, "Texas Fine", palette::blue, {}, { { "scoopPlace", "Place" } } },
        { 3, "Comp", palette::red, "dynOn", { { "squeeze", "Squeeze" } } },
        { 3, "Click Fine", palette::green, {},
          { { "clickDrive", "Drive" }, { "clickFrom", "From" }, { "knock", "Knock" }, { "snap", "Snap" } } },
        { 3, "Detail", palette::grey, {}, { { "revSustain", "Sustain" }, { "kanava", "Channel" } } },
        { 3, "Sync", palette::green, "syncOn", {} },
    };
    return cards;
}

const std::vector<CardDef>& kickEasyCards()
{
    // These reuse parameter IDs of the full view, so a change made in one view is a change to the
    // same parameter in the other.
    static const std::vector<CardDef> cards {
        { 0, "Level", palette::grey, {}, { { "input", "Input" }, { "output", "Level" }, { "mix", "Mix" } } },
        { 0, "America", palette::red, "ameOn", { { "america", "America", "flag" } } },
    };
    return cards;
}

std::vector<ambrelo::Vaikutus> kickVaikutukset()
{
    // Entries run one way: tune and thump light each other only because each has its own entry,
    // while gateThr lights gateRange and gateRange lights nothing.
    return {
        { "tune", { "thump", "scoop", "scoopPlace", "#Room" } },
        { "thump", { "tune" } },
        { "sub", { "#America" } },
        { "scoop", { "scoopWide", "scoopPlace", "tune" } },
        { "scoopWide", { "scoop" } },
        { "scoopPlace", { "scoop", "tune" } },
        { "click", { "clickFreq", "clickTight", "clickDrive", "clickFrom", "#Comp", "#Room" } },
        { "clickFreq", { "click", "clickFrom" } },
        { "clickTight", { "click", "snap" } },
        { "clickDrive", { "click" } },
        { "clickFrom", { "click", "clickFreq" } },
        { "knock", { "#Click" } },
        { "snap", { "clickTight" } },
        { "gateThr", { "gateTail", "gateRange", "gateHold", "#Room" } },
        { "gateTail", { "gateThr", "gateHold" } },
        { "snareDuck", { "#Gate", "bleed", "#Sync" } },
        { "bleed", { "#Click", "#Room" } },
        { "squeeze", { "#Hit" } },
        { "dynamite", { "violence" } },
        { "violence", { "dynamite", "#Room" } },
        { "slam", { "#Comp" } },
        { "revVolume", { "revGate", "nasa", "revSustain", "#America" } },
        { "revGate", { "revVolume" } },
        { "revSustain", { "revVolume" } },
        { "nasa", { "revVolume" } },
        { "america", { "#Low", "#Texas", "#Click", "#Room" } },
        { "kanava", { "#Low", "#Texas", "tune" } },
        { "output", { "ceiling", "mix" } },
        { "mix", { "output", "#Out" } },
        { "satSlot", { "satAmount" } },
        { "satAmount", { "#Gate" } },
    };
}
