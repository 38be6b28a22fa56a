/*
 * Holds the tooltip texts that HihatEditor's constructor passes to finishFrame. A key is either a
 * parameter ID, for a knob or a switch, or "#" followed by a card title, so an ID or a title
 * changed in the card tables needs the same change here. Knobs that appear in both views share one
 * entry, because the key is the parameter and not the place where it is shown. Several texts quote
 * numbers or describe what a switch does; they depend on the parameter table and the signal chain
 * and have to follow when a range, a default or a switch condition there changes.
 */
#include "HihatEditor.h"

// Tooltips of the Hihat + Cymbal editor. The "Level" card of the Super Easy view has no entry of
// its own: it shares its knobs' texts with the normal view and has no card tooltip. The Glue's
// texts describe the hardware it is modelled on in general words, naming no product or maker.
const std::map<juce::String, const char*>& hihatHelpTexts()
{
    // The order of entries has no effect, since the map sorts by key; of two entries with the same
    // key the first stays and the second is dropped silently. For Cut, "0 = off" is 20 Hz, below
    // the 20.5 Hz under which readChunkSettings takes the high-pass out of the path, and 5 is the
    // knob's middle, which the skew puts at 300 Hz. The eqOn text lists Shine, Tame and America
    // because processSamples runs them only inside its eqOn branch: their own switches have no
    // effect while eqOn is off.
    static const std::map<juce::String, const char*> texts {
        { "input", "Trim before the chain. Set it so the loudest hits reach the top of the IN meter." },
        { "cut", "High-pass, 24 dB per octave: removes kick and snare body from the hat mic. 0 = off, 5 = 300 Hz, "
                 "higher = cymbal only." },
        { "scoop", "Narrow deep cut in the low treble where the clank and gong of the metal sit." },
        { "scoopWide", "Width of the Arizona cut: higher = wider." },
        { "rise", "Lift of the presence above the cut: stick definition on the hat." },
        { "air", "High shelf for the very top: shimmer and air." },
        { "harsh", "Dynamic cut in the harsh presence region, only on loud hits; quiet hits keep their shimmer." },
        { "sizzle", "De-esser for the hat: dynamic cut of the top sizzle, only on loud hits." },
        { "wash", "Slow dynamic cut of the wash: tames the roar of open hats and crashes without dulling single hits." },
        { "nevada", "Dynamic resonance tamer: presses only the narrow peaks that ring on a cheap cymbal, while they ring." },
        { "duckSnare", "How much the Snare plugin's hits duck this channel, so the hat steps aside for the snare." },
        { "duckRel", "How fast the hat comes back after a snare hit." },
        { "stick", "Sharpens the stick attack on the hat." },
        { "open", "Shapes the tail: plus = longer open-hat sizzle, minus = tighter, shorter." },
        { "glue", "Bus-style compressor, modelled on the classic VCA bus compressor of large studio mixing consoles: "
                  "sets how much the loudest hits are squeezed. 0 = off." },
        { "drive", "Tube saturation for grit and density. 0 = clean." },
        { "america", "One knob for the American cymbal sound: mud down, bite up, air on top." },
        { "satSlot", "Satellite link this mic sends on (1-8); Snare, Snare Bottom, Kick and Tom use it to remove "
                     "cymbal bleed." },
        { "output", "Output level of the processed sound, before the ceiling." },
        { "ceiling", "Limiter ceiling: nothing leaves the plugin above this, dry mix included." },
        { "mix", "Dry/wet blend of the whole plugin; 100 = fully processed." },

        { "eqOn", "Switches the tonal side in or out: Cut, Arizona, Shine, Tame and America." },
        { "gritOn", "Switches the Grit tube in or out." },
        { "duckOn", "Switches the snare Duck in or out." },
        { "transOn", "Switches Stick and Open in or out." },
        { "glueOn", "Switches the Glue compressor in or out." },
        { "satOn", "Switches the Satellite transmitter in or out. It never changes this channel's own sound." },
        { "syncOn", "Lines the hat up in time with the Snare plugin automatically; flips polarity if that sums better." },
        { "limOn", "Switches the Out stage in or out: off = Level, Ceiling and Mix are neutral, limiter bypassed." },
        { "nevadaOn", "Switches Nevada in or out. Latency stays the same either way." },

        { "#In", "Input trim." },
        { "#Arizona", "Low end out and the clank cut: Cut is the high-pass, Arizona the deep cut above it, Width its "
                      "spread." },
        { "#Shine", "Top of the hat: Rise lifts the presence, Air the very top." },
        { "#Tame", "Three dynamic cuts that act only on loud hits: Harsh (presence), Sizzle (top) and the slow Wash." },
        { "#Nevada", "Dynamic resonance tamer for cheap cymbals: presses ringing peaks only while they ring." },
        { "#Duck", "The Snare plugin's hits duck this channel automatically, no sidechain cable needed." },
        { "#Stick", "Transient shaping: Stick for the attack, Open for the tail." },
        { "#Glue", "Bus-style compressor across closed, half-open and open hat, modelled on the classic VCA bus "
                   "compressor of large studio mixing consoles." },
        { "#Grit", "Tube saturation for grit and density." },
        { "#America", "One knob for the American cymbal sound: mud down, bite up, air on top." },
        { "#Out", "Output stage: Level, limiter Ceiling and dry/wet Mix. Off bypasses the whole stage." },
        { "#Duck Fine", "Release time of the snare Duck." },
        { "#Satellite", "Transmits this mic's raw signal on a Satellite link so other plugins can remove hat bleed. "
                        "No sound change." },
        { "#Sync", "Automatic time alignment with the Snare plugin (the hub)." },

        { "shineOn", "Switches Rise and Air in or out." },
        { "tameOn", "Switches Harsh, Sizzle and Wash in or out." },
        { "ameOn", "Switches America in or out." },
    };
    // The map is static and its values are string literals, so the reference and the text pointers
    // stay valid after the call. The bypass parameter has no entry, as no card shows it.
    return texts;
}
