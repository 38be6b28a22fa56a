#include "HihatEditor.h"

#include "ui/Palette.h"

// The Hihat + Cymbal's Super Easy page. Values are in the parameters' own units; a link runs from
// its first value at the knob's left end through the parameter's default at the middle to its
// second value.
easy::NakymaDef hihatNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Hi-hat tone";

    // A "direct" link (isSwitch) sweeps the parameter's whole range with the knob: "Low Cut" runs
    // from 20 Hz (off) through 300 Hz at the middle to 800 Hz.
    auto direct = [] (const char* id) { return MakroLinkDef { id, 0.0f, 0.0f, true, false }; };
    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Low Cut", "kick + snare out", palette::blue, { direct ("cut") }, "eqOn",
          "Cuts everything below the hi-hat. Turn up until the kick and the snare body are gone." },
        { "Clank", "Arizona cut", palette::blue, { curve ("scoop", 0.0f, 12.0f) }, "eqOn",
          "Cuts the clank out of the hat. The Arizona shape on the screen lights up as you cut." },
        { "Shine", "top end", palette::green, { curve ("rise", 0.0f, 5.0f), curve ("air", 0.0f, 6.0f) }, "shineOn",
          "Lifts the top and opens the air above it." },
        { "Smooth", "no harshness", palette::amber,
          { curve ("harsh", 0.0f, 10.0f), curve ("sizzle", 0.0f, 8.0f), curve ("wash", 0.0f, 6.0f) }, "tameOn",
          "Holds the harsh and sizzling moments down only when they happen." },
        { "Nevada", "ring", palette::violet, { curve ("nevada", 0.0f, 80.0f) }, "nevadaOn",
          "The Nevada block of the Normal view on one knob. 5 is the factory setting." },
        { "Duck", "snare out", palette::violet, { curve ("duckSnare", 0.0f, 12.0f) }, "duckOn",
          "Pulls the hat channel down every time the snare hits. Needs the snare linked." },
        { "Stick", "attack", palette::amber, { curve ("stick", 0.0f, 60.0f) }, "transOn",
          "The stick on the hat. More gives every stroke a clear front." },
    };

    // Only the items with a parameter and a state name are drawn: the Arizona cut and the Nevada
    // tamer, each as a dip below the line, flat while its block is switched out.
    def.neonItems = {
        { "scoop", -1.4f, 0.56f, {}, 0.0f, 1.0f, "eqOn", "Arizona" },
        { "nevada", -0.9f, 0.66f, {}, 0.0f, 1.0f, "nevadaOn", "Nevada" },
    };
    return def;
}
