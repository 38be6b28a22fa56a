#include "KickEditor.h"

#include "ui/Palette.h"

// The Kick's Super Easy page. Values are in the parameters' own units; a link runs from its first
// value at the knob's left end through the parameter's default at the middle to its second value.
easy::NakymaDef kickNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Kick tone";

    // A "direct" link (isSwitch) sweeps the parameter's whole range with the knob.
    auto direct = [] (const char* id) { return MakroLinkDef { id, 0.0f, 1.0f, true, false }; };
    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Tune", "drum pitch", palette::red, { direct ("tune") }, "eqOn",
          "Tunes the thump to the drum. Turn until the low note of the kick gets loud and round." },
        { "Thump", "chest", palette::red, { direct ("thump") }, "eqOn",
          "The punch you feel in the chest, at the note set with Tune." },
        { "Box", "Texas cut", palette::blue, { curve ("scoop", 0.0f, 18.0f) }, "texOn",
          "Cuts the cardboard out of the kick. The Texas shape on the screen lights up as you cut." },
        { "Click", "beater", palette::green, { curve ("click", 0.0f, 75.0f) }, "clickOn",
          "The beater on the head. More click cuts through guitars." },
        { "Punch", "hit harder", palette::amber,
          { curve ("dynamite", 0.0f, 40.0f), curve ("slam", 0.0f, 80.0f), curve ("squeeze", 0.0f, 8.0f) }, "transOn",
          "Makes every hit jump out and stay loud. 5 is the factory punch.", "dynOn" },
        // Backwards: turning it up lowers the tail from +40 toward -60.
        { "Tight", "shorter", palette::amber, { curve ("violence", 40.0f, -60.0f) }, "transOn",
          "Shortens the tail after the hit. Up is tighter, down lets the drum ring." },
        { "Bleed", "snare out", palette::grey, { curve ("bleed", 0.0f, 100.0f), curve ("snareDuck", 0.0f, 12.0f) }, {},
          "Keeps the snare and cymbals out of the kick channel. 0 is off." },
    };

    // The Texas cut as a Texas-shaped dip below the line, deepening with the cut and sliding with
    // its place; flat while the Texas card is switched out.
    def.neonItems = { { "scoop", -1.1f, 0.36f, "scoopPlace", 0.29f, 0.44f, "texOn", "Texas" } };
    return def;
}
