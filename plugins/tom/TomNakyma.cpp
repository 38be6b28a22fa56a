#include "TomEditor.h"

#include "ui/Palette.h"

// The Tom's Super Easy page. Values are in the parameters' own units; a link runs from its first
// value at the knob's left end through the parameter's default at the middle to its second value.
easy::NakymaDef tomNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Tom tone";

    // A "direct" link (isSwitch) sweeps the parameter's whole range with the knob.
    auto direct = [] (const char* id) { return MakroLinkDef { id, 0.0f, 1.0f, true, false }; };
    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Tune", "drum pitch", palette::red, { direct ("tune") }, "eqOn",
          "Tunes the body to the drum. Turn until the note of the tom gets loud and round." },
        { "Body", "low end", palette::red, { curve ("body", 0.0f, 10.0f) }, "eqOn",
          "How big the tom is, at the note set with Tune." },
        { "Mud", "Nevada cut", palette::blue, { curve ("florDepth", 0.0f, 14.0f) }, "nevadaOn",
          "Cuts the mud out of the tom. The Nevada shape on the screen lights up as you cut." },
        { "Stick", "attack + air", palette::green,
          { curve ("stick", 0.0f, 9.0f), curve ("attack", 0.0f, 80.0f), curve ("air", 0.0f, 6.0f) }, "stickOn",
          "The stick on the head and the air above it." },
        { "Punch", "hit harder", palette::amber, { curve ("dynamite", 0.0f, 90.0f), curve ("slam", 0.0f, 55.0f) },
          "transOn", "Makes every hit jump out and stay loud. 5 is the factory punch." },
        { "Room", "gated room", palette::violet, { curve ("revVolume", 0.0f, 100.0f) }, "revOn",
          "The big gated room behind the drum. 0 is dry." },
        { "Bleed", "cymbals out", palette::grey, { curve ("bleed", 0.0f, 100.0f) }, {},
          "Keeps the cymbals out of the tom channel between the hits. 0 is off. For more, link a Satellite in the Normal view." },
    };

    // The Nevada cut as a dip below the line that deepens with the cut; flat while it is switched out.
    def.neonItems = { { "florDepth", -1.4f, 0.44f, {}, 0.0f, 1.0f, "nevadaOn", "Nevada" } };
    return def;
}
