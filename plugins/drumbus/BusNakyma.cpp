#include "BusEditor.h"

#include "ui/Palette.h"

// The Drum Bus's Super Easy page: five direct macros, each sweeping one parameter over its whole
// range; no neon items, so the screen shows its idle logo.
easy::NakymaDef busNakymaDef()
{
    auto direct = [] (const char* id) { return easy::MakroLinkDef { id, 0.0f, 0.0f, true, false }; };
    easy::NakymaDef def;
    def.title = "Drum bus tone";
    def.makros = {
        { "Glue", "squash", palette::red, { direct ("swell") }, "compOn",
          "Bus compression. Up squeezes the whole kit together and makes it breathe." },
        { "Grit", "distortion", palette::amber, { direct ("dist") }, "distOn",
          "Drives the kit. A little adds size, a lot is aggressive." },
        { "Smooth", "tame cymbals", palette::green, { direct ("tame") }, "tameOn",
          "Holds the harsh cymbals down only when they get loud." },
        { "Loud", "more level", palette::violet, { direct ("loud") }, "loudOn",
          "Makes the kit louder without the peaks going over." },
        { "Low Cut", "rumble out", palette::blue, { direct ("floor") }, "floorOn",
          "Cuts the rumble below the kick." },
    };
    return def;
}
