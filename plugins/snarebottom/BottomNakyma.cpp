#include "BottomEditor.h"

#include "ui/Palette.h"

// The Snare Bottom's Super Easy page. Values are in the parameters' own units; a link runs from
// its first value at the knob's left end through the parameter's default at the middle to its
// second value.
easy::NakymaDef bottomNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Snare bottom tone";

    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Body", "thickness", palette::red, { curve ("eq500", -10.0f, 4.0f) }, "eqOn",
          "The low midrange of the bottom mic. Down is thin and clean, up is thick." },
        { "Honk", "nasal cut", palette::red, { curve ("honkCut", 0.0f, 12.0f) }, "honkOn",
          "Cuts the nasal honk of the bottom mic." },
        { "Wires", "snare wires", palette::green, { curve ("eq2k", 0.0f, 7.0f), curve ("eq4k", 0.0f, 8.0f) }, "eqOn",
          "The snare wires. This is what the bottom mic is for." },
        { "Air", "sizzle", palette::green, { curve ("air", 0.0f, 9.0f), curve ("sizzle", 0.0f, 50.0f) }, "airOn",
          "The air above the wires and the sizzle in it." },
        { "Snap", "attack", palette::violet, { curve ("snap", 0.0f, 90.0f) }, "transOn", "The front of every hit." },
        { "Thick", "tube + glue", palette::amber, { curve ("tube", 0.0f, 60.0f), curve ("glue", 0.0f, 8.0f) }, "tubeOn",
          "Tube warmth and compression. Up is denser and louder.", "dynOn" },
        { "Bleed", "kick out", palette::blue, { curve ("gateRange", 0.0f, 40.0f) }, "gateOn",
          "How far the gate pulls the kick and the rest down between the snare hits. 0 lets everything through." },
    };

    // Seven items without a state outline (the first without a parameter either): the screen
    // keeps none of them and stays in its idle view with the title.
    def.neonItems = { { {} }, { "honkCut" }, { "eq2k" }, { "air" }, { "snap" }, { "tube" }, { "gateRange" } };
    return def;
}
