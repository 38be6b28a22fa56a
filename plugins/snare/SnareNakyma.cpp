#include "AmbreloSnareEditor.h"

#include "ui/Palette.h"

// The Snare's Super Easy page. Values are in the parameters' own units; a link runs from its first
// value at the knob's left end through the parameter's default at the middle to its second value.
easy::NakymaDef snareNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Snare tone";

    // A "direct" link (isSwitch) sweeps the parameter's whole range with the knob.
    auto direct = [] (const char* id) { return MakroLinkDef { id, 0.0f, 1.0f, true, false }; };
    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Tune", "drum pitch", palette::red, { direct ("lowFreq") }, "eqOn",
          "Tunes the body to the drum. Turn until the low note of the snare gets loud and round." },
        { "Weight", "low end", palette::red, { curve ("lowGain", 0.0f, 12.0f), curve ("loDepth", 0.0f, 4.0f) }, "eqOn",
          "How heavy the drum is. Adds the body and holds it steady from hit to hit." },
        { "Box", "Florida cut", palette::blue, { curve ("florDepth", 0.0f, 14.0f) }, "florOn",
          "Cuts the cardboard box out of the drum. The Florida shape on the screen lights up as you cut." },
        // Excite's default is 0: the lower half leaves it off, only the upper half adds harmonics.
        { "Crack", "snap + air", palette::green,
          { curve ("hiGain", 0.0f, 12.0f), curve ("shelfGain", 0.0f, 12.0f), curve ("excite", 0.0f, 35.0f) }, "crackOn",
          "The stick on the head and the air above it. Past the middle it also adds new harmonics." },
        { "Punch", "hit harder", palette::amber, { curve ("dynamite", 0.0f, 70.0f), curve ("slam", 0.0f, 45.0f) },
          "transOn", "Makes every hit jump out and stay loud. 5 is the factory punch." },
        { "Room", "gated room", palette::violet, { curve ("revVolume", 0.0f, 75.0f) }, "revOn",
          "The big gated room behind the drum. 0 is dry." },
        { "Bleed", "hi-hat out", palette::grey, { direct ("bleed") }, {},
          "Keeps the hi-hat and cymbals out of the crack and the room. 0 is off." },
    };

    // The Florida cut as a Florida-shaped dip below the line, deepening with the cut and sliding
    // with its place; flat while the Florida card is switched out.
    def.neonItems = { { "florDepth", -1.5f, 0.38f, "florFreq", 0.27f, 0.5f, "florOn", "Florida" } };
    return def;
}
