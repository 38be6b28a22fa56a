/*
 * Supplies the tooltip texts that BusEditor's constructor passes to finishFrame as one map. Plain
 * keys are parameter IDs and cover every parameter except bypass; keys starting with "#" are card
 * titles and cover each card of the normal view. Several texts describe behaviour set in other
 * files, so a change to the mode choices, the ratio curve or the on/off handling in
 * updateParameters needs a matching change here.
 */
#include "BusEditor.h"

// Tooltips of the Drum Bus editor. The "Level" card of the Super Easy view has no entry of its
// own: it shares its knobs' texts with the normal view.
const std::map<juce::String, const char*>& busHelpTexts()
{
    // Built on the first call and kept, so callers may hold the reference; the values point at
    // string literals, which live as long as the program. The map sorts by key, so the order
    // written here has no effect. Keys are unique: a second entry with the same key is dropped
    // without an error. They are also case-sensitive, so "#Mono low" would not find the text of
    // the Mono Low card. A new parameter or card needs its entry added by hand.
    static const std::map<juce::String, const char*> texts {
        { "input", "Trim before the chain. Set it so the loudest hits reach the top of the IN meter." },
        { "floor", "High-pass for the very bottom, like finished records. Lower keeps the sub-kick." },
        { "sub", "How much the Squash compression may touch the sub under the kick's fundamental. 0 = sub untouched." },
        { "swell", "How much the loudest hits are squashed; loudness is matched back, so you hear density, not level." },
        { "violence", "Ratio of the Squash: low = gentle glue, high = nuke." },
        { "attack", "Squash attack: slower lets the hits through before it grips." },
        { "release", "Squash release: shorter pumps with the groove, longer is smoother." },
        { "mode", "Squash character: Soft = soft knee, Hard = hard knee, Brit = hard knee, faster and harder." },
        { "dist", "Saturation: adds second and third harmonics for grit. 0 = clean." },
        { "tame", "Calms the presence build-up where every channel adds bite: a wide cut plus a dynamic one on loud hits." },
        { "america", "One knob for the American glue: weight in the lows, cut in the box, air on top." },
        { "loud", "Three-band limiting for more volume: shaves band peaks and gives the level back, so no band squashes another." },
        { "bdThru", "The Kick plugin's output skips Squash, Dist, Tame and Loud. Off = all through, Half = half, Full = all of it." },
        { "output", "Level into Loud and the ceiling; drive it up for more. Not loudness-compensated." },
        { "ceiling", "Limiter ceiling: nothing leaves the plugin above this, dry mix included." },
        { "mix", "Dry/wet blend of the bus processing; the dry path is phase-matched, so halfway is safe." },
        { "floorOn", "Switches the Floor high-pass in or out." },
        { "monoLowOn", "Folds the low end to mono; the width above stays. Off takes it fully out of the signal path." },
        { "compOn", "Switches the Squash compressor in or out. Off (or Swell 0) takes it fully out of the signal path." },
        { "distOn", "Switches Dist in or out." },
        { "tameOn", "Switches Tame in or out." },
        { "limOn", "Switches the Out stage in or out: off = Level and Mix are neutral, limiter bypassed." },
        { "#In", "Input trim." },
        { "#Floor", "Low end of the bus: Floor cuts the very bottom, Sub decides how much the compressor may touch the sub." },
        { "#Mono Low", "Folds the low end to mono: kick and snare body in the centre, toms and cymbals keep their width." },
        { "#Squash", "Bus compressor: Swell is the amount, Violence the ratio, Attack and Release the timing, Mode the knee." },
        { "#BD Thru", "Lets the Kick plugin's output bypass Squash, Dist, Tame and Loud: Off, Half or Full." },
        { "#Dist", "Saturation with second and third harmonics." },
        { "#Tame", "Calms the presence build-up of the summed channels: a wide cut plus a dynamic one on loud hits." },
        { "#Loud", "Three-band limiting for more volume without one band squashing another." },
        { "#America", "One knob for the American glue: low weight, box cut, air on top." },
        { "#Out", "Output stage: Level, limiter Ceiling and dry/wet Mix. Off bypasses the whole stage." },
        { "loudOn", "Switches Loud in or out. Off (or Loud 0) takes it fully out of the signal path." },
        { "ameOn", "Switches America in or out." },
    };
    return texts;
}
