/*
 * Holds the tooltip texts for both roles as two maps with the same keys, each built on its first
 * use and kept until the program ends. The editor picks one by role when it is constructed, and
 * again in applyRoleTexts once its timer sees that the role has changed. The Room map starts as a
 * copy of the Overhead map and then replaces some entries, so a changed Overhead text also reaches
 * the Room role unless the Room map replaces it. Controls are found by key alone, which makes the
 * order of the entries irrelevant.
 */
#include "OverheadEditor.h"

// Tooltips of the Overhead editor, one set per role. Every switch of the cards has its own entry;
// the "Level" card of the Super Easy view shares its knobs' texts and has no card tooltip.
const std::map<juce::String, const char*>& overheadHelpTexts()
{
    // A bare key is the parameter ID of a knob, a switch or the role chooser; a key with "#" is a
    // card's title, spelled as in overheadCards. The Rockies card thus uses four entries:
    // "rockies", "rockiesComp", "rockiesOn" and "#Rockies". A switch is keyed by its own ID, which
    // need not resemble the title: the one on the Kansas card is "dynOn". The map keeps one entry
    // per key, so a key written twice compiles but loses one of its texts. The values are pointers
    // to string literals, which live as long as the program.
    static const std::map<juce::String, const char*> texts {
        { "input",
          "Trim before the chain. Set it so the loudest hits reach the top of the IN meter." },
        { "west",
          "West Coast: high-pass for the low end. Low keeps the whole kit in the overheads, high = cymbals only." },
        { "east",
          "East Coast: low-pass for the very top; lower rounds off the air." },
        { "steep",
          "Makes the West Coast high-pass twice as steep for a cleaner low cut." },
        { "rockies",
          "Resting lift of a wide low-mid hump: shell weight in the overheads between hits." },
        { "rockiesComp",
          "How much the Rockies hump ducks on hits: the shells sit back while the cymbals stay." },
        { "kansas",
          "How much the mid band ducks on hits: the midrange compression that calms snare and tom body." },
        { "kansasLift",
          "Resting lift of the Kansas mid band between hits." },
        { "kansasFreq",
          "Centre of the Kansas band, from low mids to upper mids." },
        { "compAtk",
          "Attack of the Rockies and Kansas dynamics: slower lets more of the hit through." },
        { "compRel",
          "Release of the Rockies and Kansas dynamics." },
        { "compRatio",
          "Ratio of the Rockies and Kansas dynamics: how hard they grip." },
        { "mississippi",
          "Narrow deep cut of the cymbal clank in the upper mids; a ride bell can sit right here. Loudness is kept." },
        { "valley",
          "Wider, shallower cut just below Mississippi: less honk in the mids." },
        { "bend",
          "Shifts both Mississippi cuts up or down (semitones): move them off a ride bell that sits in the cut." },
        { "blueRidge",
          "Lift of the stick attack in the presence region." },
        { "air",
          "High shelf for the very top: shimmer and air." },
        { "harsh",
          "Dynamic cut of the harsh presence, only on loud hits; quiet hits keep their shimmer." },
        { "wash",
          "Slow dynamic cut of the wash: tames crash and blast roar without dulling single hits." },
        { "drive",
          "Tube saturation for grit and density. 0 = clean." },
        { "glueAtk",
          "Glue attack: slower lets the stick through before it grips." },
        { "glueRel",
          "Glue release: shorter breathes with the groove, longer is smoother." },
        { "duckSnare",
          "How much the Snare plugin's hits duck the whole overhead: the snare feels big, the cymbals breathe." },
        { "duckKick",
          "How much the kick ducks only the low end of the overheads, so the kick mic owns the bottom." },
        { "duckRel",
          "How fast the overheads come back after a snare or kick hit." },
        { "dynamite",
          "Sharpens the attack: more stick, more point on every hit." },
        { "violence",
          "Shapes the cymbal tail: plus = longer wash, minus = tighter." },
        { "slam",
          "Adds a heavily crushed parallel copy under the overheads: density without losing the hits." },
        { "america",
          "One knob for the American overhead: mud down, bite up, air on top." },
        { "nasa",
          "Stereo width of the overhead pair: halfway = as recorded, lower narrows, higher widens the sides." },
        { "satSlot",
          "Which Satellite link this pair transmits on (1-8) so other plugins can remove overhead bleed." },
        { "output",
          "Output level of the processed sound, before the ceiling." },
        { "ceiling",
          "Limiter ceiling: nothing leaves the plugin above this, dry mix included." },
        { "mix",
          "Dry/wet blend of the whole plugin; 100 = fully processed." },
        { "eqOn",
          "Switches the EQ in or out: Coast, the resting lifts, Mississippi, Blue Ridge, Air and America." },
        { "dynOn",
          "Switches the dynamics in or out: Rockies Comp, Kansas, Harsh and Wash." },
        { "gritOn",
          "Switches the Grit tube in or out." },
        { "glueOn",
          "Switches the Glue compressor in or out." },
        { "duckOn",
          "Switches the snare and kick Duck in or out." },
        { "transOn",
          "Switches Dynamite and Violence in or out. Slam has no switch: turn it to 0." },
        { "monoLowOn",
          "Folds the low end of the stereo pair to mono; the width above stays." },
        { "centerOn",
          "Lines left and right of the pair up with each other on snare hits, so the snare lands in the centre." },
        { "satOn",
          "Switches the Satellite transmitter in or out. It never changes this channel's own sound." },
        { "syncOn",
          "Lines the overheads up in time with the Snare plugin automatically; flips polarity if that sums better." },
        { "limOn",
          "Switches the Out stage in or out: off = Level, Ceiling and Mix are neutral, limiter bypassed." },
        { "role",
          "Overhead keeps everything as before. Room retunes the same knobs for room mics, Slam as the smash." },
        { "#Overhead/Room",
          "Which mic this is. Switching applies that mode's starting settings; old projects open as Overhead." },
        { "#In",
          "Input trim." },
        { "#Coast",
          "The two coasts are the filters: West Coast cuts the low end, East Coast the very top." },
        { "#Rockies",
          "Wide low-mid hump that ducks on hits: Rockies is the resting lift, Comp how far it ducks." },
        { "#Kansas",
          "Midrange compression: Kansas is how far the mid band ducks on hits, Lift its resting level." },
        { "#Mississippi",
          "Cuts the cymbal clank in the upper mids: Mississippi is the deep narrow cut, Valley the wider one below." },
        { "#Blue Ridge",
          "Top of the overheads: Blue Ridge lifts the stick attack, Air the very top." },
        { "#Harsh",
          "Dynamic cuts that act only on loud hits: Harsh in the presence, Wash on the slow cymbal roar." },
        { "#Duck",
          "The Snare and Kick plugins duck the overheads automatically: snare the whole, kick only the lows." },
        { "#Hit",
          "Transient shaping: Dynamite sharpens the attack, Violence shapes the tail, Slam adds parallel crush." },
        { "#America",
          "One knob for the American overhead: mud down, bite up, air on top." },
        { "#Out",
          "Output stage: Level, limiter Ceiling and dry/wet Mix. Off bypasses the whole stage." },
        { "#EQ Fine",
          "Steep doubles the West Coast slope; Bend moves the Mississippi cuts." },
        { "#Kansas Fine",
          "Kansas band centre, and the attack, release and ratio shared with Rockies Comp." },
        { "#Glue Fine",
          "Attack and release of the Glue compressor." },
        { "#Stereo",
          "Stereo image: the switch folds the low end to mono, Nasa sets the width of the pair." },
        { "#Grit",
          "Tube saturation for grit and density." },
        { "#Sat TX",
          "Transmits the raw overhead on a Satellite link so other plugins can remove bleed. No sound change." },
        { "#Center",
          "Aligns left and right of the pair on snare hits so the snare sits dead centre." },
        { "#Sync",
          "Automatic time alignment with the Snare plugin (the hub)." },
        { "rockiesOn",
          "Switches the Rockies hump in or out." },
        { "misOn",
          "Switches Mississippi and Valley in or out." },
        { "ridgeOn",
          "Switches Blue Ridge and Air in or out." },
        { "harshOn",
          "Switches Harsh and Wash in or out." },
        { "ameOn",
          "Switches America in or out." },
        { "glue",
          "Bus-style glue: slow attack, quick release, so the stick comes through and the kit moves as one. Higher grips the loudest hits harder." },
        { "#Glue",
          "Bus-style compressor that binds the kit: slow attack, quick release." },
    };
    // Returned by reference to the static map, so callers may hold on to it; textsFor passes the
    // same reference on.
    return texts;
}

// The Room role's set: the Overhead's, with the entries that read differently on room microphones.
const std::map<juce::String, const char*>& overheadRoomHelpTexts()
{
    // The lambda runs once, on the first call, and lets the map be filled step by step while the
    // finished static stays const. It calls overheadHelpTexts, which builds that map first if
    // nothing has used it yet; the dependency must stay one way, since two statics that need each
    // other while being built would never finish.
    static const std::map<juce::String, const char*> texts = []
    {
        // Plain auto makes a modifiable copy, so the assignments below leave the Overhead's map as
        // it was. Each of them names a key that is already there and replaces its text. A
        // misspelled key would not fail: it would add an entry no control asks for, and the
        // Overhead text would stay on the real one.
        auto t = overheadHelpTexts();
        t["slam"] =
            "Room smash: crushes the hits and lifts the room between them, the American rock room. 100 = all in.";
        // The card's text names the smash as well, so it changes together with the "slam" knob's.
        t["#Hit"] =
            "Transient shaping: Dynamite sharpens the attack, Violence shapes the tail, Slam is the room smash.";
        // The knob, its card and its switch each say that the tube comes after the smash; if that
        // order changes, all three entries need new wording.
        t["drive"] =
            "Tube grit after the smash: the overdriven room. 0 = clean.";
        t["#Grit"] =
            "Tube grit after the room smash.";
        t["gritOn"] =
            "Switches the Grit tube in or out; in Room it sits after the smash.";
        // The knob and its card carry the same sentence, as they do in the Overhead set, so both
        // are replaced.
        t["america"] =
            "One knob for the American room: mud down, bite in the mids, no extra air.";
        t["#America"] =
            "One knob for the American room: mud down, bite in the mids, no extra air.";
        // Only the switch's text is replaced; "#Sync" keeps the general sentence of the Overhead
        // set.
        t["syncOn"] =
            "Lines the room mics up with the Snare plugin. Off keeps the room's natural delay (Room default).";
        // The Room defaults quoted in this and the other entries are plain prose. Nothing here
        // reads them from the presets that applyRolePresets writes, so a changed preset value
        // needs its sentence changed by hand.
        t["duckSnare"] =
            "How much the Snare plugin's hits duck the room. Room default is 0: the smash does the work.";
        t["duckKick"] =
            "How much the kick ducks only the low end of the room. Room default is 0.";
        // Only the knob's text differs in Room; "#Glue", "glueOn" and the attack and release
        // entries are inherited.
        t["glue"] =
            "Bus-style compressor before the smash. Room default is 0: the smash is the glue.";
        // West and East are replaced one by one, while their shared card text under "#Coast" still
        // fits both roles.
        t["west"] =
            "West Coast: high-pass for the low end of the room mics; low keeps the kick in the room.";
        t["east"] =
            "East Coast: low-pass for the very top; the smash lifts hiss, so the room sits lower.";
        t["wash"] =
            "Slow dynamic cut of the wash: keeps the smashed cymbal roar in check without cutting the tail.";
        // The note on the microphones goes on the card; the "input" knob inside it keeps the
        // Overhead's text.
        t["#In"] =
            "Input trim. Room: the room mic pair or a single room mic.";
        // This sentence quotes the default link of both roles, so a change to either one affects
        // it.
        t["satSlot"] =
            "Which Satellite link this room transmits on (1-8); Room default is 3, Overhead uses 2.";
        t["#Sat TX"] =
            "Transmits the raw room mic on a Satellite link so other plugins can remove bleed. No sound change.";
        // Both maps now have the same keys, so a control with a text in one role has one in the
        // other too. Keys not assigned above, such as "role" and "mix", read the same in both.
        return t;
    }();
    return texts;
}
