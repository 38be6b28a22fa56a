#include "OverheadEditor.h"

#include "ui/Palette.h"

// The Overhead's Super Easy page. Values are in the parameters' own units; a link runs from its
// first value at the knob's left end through the parameter's default at the middle to its second.
easy::NakymaDef overheadNakymaDef()
{
    using easy::MakroLinkDef;
    easy::NakymaDef def;
    def.title = "Overhead tone";

    auto direct = [] (const char* id) { return MakroLinkDef { id, 0.0f, 1.0f, true, false }; };
    auto curve = [] (const char* id, float from, float to) { return MakroLinkDef { id, from, to, false, false }; };

    def.makros = {
        { "Body", "drum weight", palette::red, { curve ("rockies", 0.0f, 5.0f), curve ("kansasLift", 0.0f, 6.0f) },
          "rockiesOn", "How much of the drums' weight the overheads carry.", "dynOn" },
        { "Clank", "Mississippi cut", palette::blue, { curve ("mississippi", 0.0f, 14.0f), curve ("valley", 0.0f, 6.0f) },
          "misOn", "Cuts the clank and the boxy midrange. The Mississippi shape on the screen lights up as you cut." },
        { "Air", "Blue Ridge", palette::green, { curve ("blueRidge", 0.0f, 8.0f), curve ("air", 0.0f, 6.0f) }, "ridgeOn",
          "Lifts the cymbals and opens the air above them." },
        { "Smooth", "no harshness", palette::amber, { curve ("harsh", 0.0f, 12.0f), curve ("wash", 0.0f, 6.0f) },
          "harshOn", "Holds the harsh cymbal moments and the wash down only when they happen." },
        { "Crush", "glue + slam", palette::amber, { curve ("slam", 0.0f, 70.0f), curve ("glue", 0.0f, 10.0f) },
          "transOn", "Squeezes the kit together. Up is the crushed, loud American overhead.", "glueOn" },
        { "Duck", "kick + snare out", palette::violet, { curve ("duckSnare", 0.0f, 10.0f), curve ("duckKick", 0.0f, 8.0f) },
          "duckOn",
          "Pulls the overheads down when the kick and the snare hit, so the close mics stay in front. Needs them linked." },
        // Sweeps "nasa" over 0 to 200 %: the middle is the pair as recorded.
        { "Width", "stereo", palette::grey, { direct ("nasa") }, {}, "Stereo width. 5 is as recorded, 0 is mono." },
    };

    // The screen shows the items with a main parameter and a state outline: the Kansas bump and
    // the Mississippi dip; the others are kept with the page's table.
    def.neonItems = {
        { {}, 0.8f, 0.1f, "west", 0.04f, 0.3f, "eqOn", {} },
        { "rockies", 0.7f, 0.24f, {}, 0.0f, 1.0f, "rockiesOn", {} },
        { "kansasLift", 0.6f, 0.4f, {}, 0.0f, 1.0f, "dynOn", "Kansas" },
        { "mississippi", -1.1f, 0.6f, {}, 0.0f, 1.0f, "misOn", "Mississippi" },
        { "blueRidge", 0.7f, 0.77f, {}, 0.0f, 1.0f, "ridgeOn", {} },
        { "air", 0.6f, 0.9f, {}, 0.0f, 1.0f, "ridgeOn", {} },
        { "america", 0.22f, 0.22f, {}, 0.0f, 1.0f, "ameOn", {} },
        { "america", 0.22f, 0.78f, {}, 0.0f, 1.0f, "ameOn", {} },
    };
    return def;
}
