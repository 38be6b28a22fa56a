// ambrelo-host kit and multitrack: several bundles in one process on a drum multitrack, and the
// generated multitrack written out with its truth.
#include "KitCommand.h"

#include "DrumMultitrack.h"
#include "Kit.h"
#include "KitReport.h"
#include "PluginHost.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace ambrelo::host
{
namespace
{
// Every failed check here ends the process through this function with exit status 2. Being
// [[noreturn]], it can close a function that must return a value, as KitOptions::instance does.
// std::exit does not unwind the stack, so locals such as loaded plug-ins are not destroyed on the
// way out.
[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "ambrelo-host: " << message << std::endl;
    std::exit (2);
}

// Linear amplitude to decibels with two decimals: 1.0 gives "0.00", 0.5 gives "-6.02".
std::string db (double linear)
{
    char buf[32];
    // The logarithm has no finite value at zero, so silence is caught first and printed as text.
    if (linear <= 0.0)
        return "-inf";
    std::snprintf (buf, sizeof buf, "%.2f", 20.0 * std::log10 (linear));
    return buf;
}

// Cuts at the first separator only, so "Kick=a=b.wav" gives "Kick" and "a=b.wav". The left part
// may not be empty, but the right part may, and callers that need it filled check it themselves.
// `what` is the expected form, quoted in the message.
std::pair<std::string, std::string> splitAt (const std::string& s, char sep, const std::string& what)
{
    const auto at = s.find (sep);
    if (at == std::string::npos || at == 0)
        fail ("expected " + what + ", got '" + s + "'");
    return { s.substr (0, at), s.substr (at + 1) };
}

// Both bounds are inclusive, and text that does not parse ends the run just as a value out of
// range does.
double number (const std::string& s, double lo, double hi, const std::string& what)
{
    double v = 0;
    if (! parseNumber (s, v) || v < lo || v > hi)
        fail ("malformed " + what + ": '" + s + "'");
    return v;
}

// What the command line asks of one instance. parseKit fills it; kitCommand reads it before,
// during and after the run, and finds it by the same index as the running instance.
struct InstanceOptions
{
    std::string name, bundle, track;
    std::vector<std::string> busSources; // a bus: the instances whose outputs it sums
    int ins = 2, outs = 2;
    // Parameter ID and value as text, in command-line order. The text can only be converted once
    // the plug-in is loaded and its parameters can be looked up.
    std::vector<std::pair<std::string, std::string>> sets;
    std::string loadState, saveState, output;
    // Start and duration, both in seconds: a removal of { 2, 1 } takes the plug-in out at 2 s and
    // puts it back at 3 s.
    std::optional<std::pair<double, double>> stall, removal; // at, seconds
};

// Settings of the whole run, with the defaults that apply when an option is left out. Instances
// keep the order in which they were given, and later code relies on that order for its indices.
struct KitOptions
{
    std::vector<InstanceOptions> instances;
    double rate = 48000, seconds = 6, pace = 4;
    int block = 512;
    std::uint32_t seed = 1;
    bool ownThreads = true;
    std::string outputDir, truth, report;
    std::optional<std::pair<double, double>> rateChange; // at, new rate

    // Looks an instance up by name and ends the run if there is none, so the reference it returns
    // is always to a real entry. Adding another instance may move the vector's storage, so don't
    // hold the reference across an --instance option.
    InstanceOptions& instance (const std::string& name)
    {
        for (auto& i : instances)
            if (i.name == name)
                return i;
        fail ("no instance named '" + name + "' (give --instance first)");
    }
};

// Splits "2:0.5" into { 2, 0.5 }. Both halves must lie in 0 to 1e6; --rate-change narrows its
// second half further.
std::pair<double, double> atAndValue (const std::string& s, const std::string& what)
{
    const auto [at, v] = splitAt (s, ':', what);
    return { number (at, 0, 1e6, what), number (v, 0, 1e6, what) };
}

// Reads the options in order, then checks the buses against the complete list of instances. An
// option that names an instance must come after its --instance, but the sources inside a bus list
// may be declared later, since they are looked up only at the end.
KitOptions parseKit (int argc, char** argv, int first)
{
    KitOptions o;
    for (int i = first; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read the value as an option. `a` was copied beforehand and still names the option in
        // the message.
        auto need = [&]() -> std::string {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--instance")
        {
            auto [name, bundle] = splitAt (need(), '=', "NAME=BUNDLE");
            // Names must be unique: options, bus sources and default output files all refer to an
            // instance by its name alone.
            for (const auto& k : o.instances)
                if (k.name == name)
                    fail ("two instances named '" + name + "'");
            InstanceOptions k;
            k.name = name;
            k.bundle = bundle;
            o.instances.push_back (k);
        }
        else if (a == "--track")
        {
            auto [name, source] = splitAt (need(), '=', "NAME=SOURCE");
            o.instance (name).track = source;
        }
        else if (a == "--bus")
        {
            auto [name, list] = splitAt (need(), '=', "NAME=A+B+...");
            auto& bus = o.instance (name);
            // A list that parses always leaves at least one source, so a non-empty vector means
            // --bus was already given for this name.
            if (! bus.busSources.empty())
                fail ("two --bus lists for '" + name + "'");
            // The condition is <= so that an empty piece at the end is still visited. "A+B" gives
            // "A" at 0 and "B" at 2, then stops at 4; "A+" reaches position 2 with nothing left
            // and is refused, as is an empty list.
            for (size_t at = 0; at <= list.size();)
            {
                const auto plus = std::min (list.find ('+', at), list.size());
                const auto source = list.substr (at, plus - at);
                if (source.empty())
                    fail ("malformed bus list '" + list + "' (NAME=A+B+...)");
                bus.busSources.push_back (source);
                at = plus + 1;
            }
        }
        else if (a == "--channels")
        {
            auto [name, s] = splitAt (need(), '=', "NAME=IN:OUT");
            // Exactly one digit, a colon and one digit, which is why subtracting '0' below is
            // enough to get the counts.
            if (s.size() != 3 || s[1] != ':' || (s[0] != '1' && s[0] != '2') || (s[2] != '1' && s[2] != '2'))
                fail ("malformed channels (1:1, 1:2 or 2:2): " + s);
            o.instance (name).ins = s[0] - '0';
            o.instance (name).outs = s[2] - '0';
        }
        else if (a == "--set")
        {
            // Split twice: the first colon ends the instance name, then the first equals sign ends
            // the parameter ID. "Kick:mix=50" becomes "Kick", "mix" and "50".
            auto [name, assignment] = splitAt (need(), ':', "NAME:ID=VALUE");
            o.instance (name).sets.push_back (splitAt (assignment, '=', "NAME:ID=VALUE"));
        }
        else if (a == "--load-state") { auto [n, f] = splitAt (need(), '=', "NAME=FILE"); o.instance (n).loadState = f; }
        else if (a == "--save-state") { auto [n, f] = splitAt (need(), '=', "NAME=FILE"); o.instance (n).saveState = f; }
        else if (a == "--output") { auto [n, f] = splitAt (need(), '=', "NAME=FILE.wav"); o.instance (n).output = f; }
        else if (a == "--stall") { auto [n, f] = splitAt (need(), '=', "NAME=AT:SECONDS"); o.instance (n).stall = atAndValue (f, "AT:SECONDS"); }
        else if (a == "--remove") { auto [n, f] = splitAt (need(), '=', "NAME=AT:SECONDS"); o.instance (n).removal = atAndValue (f, "AT:SECONDS"); }
        else if (a == "--rate-change")
        {
            // atAndValue lets the second half be anything up to 1e6, so the rate gets the same
            // range check here as --rate does.
            const auto [at, hz] = atAndValue (need(), "AT:HZ");
            if (hz < 44100 || hz > 192000)
                fail ("the new rate must be 44100..192000 Hz");
            o.rateChange = { at, hz };
        }
        else if (a == "--rate") o.rate = number (need(), 44100, 192000, "sample rate");
        else if (a == "--block") o.block = (int) number (need(), 1, 8192, "block size");
        else if (a == "--seconds") o.seconds = number (need(), 0.01, 3600, "length");
        else if (a == "--seed") o.seed = (std::uint32_t) number (need(), 0, 4294967295.0, "seed");
        else if (a == "--pace") o.pace = number (need(), 0, 1e6, "pace");
        else if (a == "--one-thread") o.ownThreads = false;
        else if (a == "--output-dir") o.outputDir = need();
        else if (a == "--truth") o.truth = need();
        else if (a == "--report") o.report = need();
        else
            fail ("unknown kit option " + a);
    }
    if (o.instances.empty())
        fail ("no --instance given");
    // These checks wait until all options are read, so the order of --bus and --track does not
    // matter. They leave each bus with distinct, existing sources that are not buses themselves,
    // so no bus can depend on another or on itself.
    for (const auto& k : o.instances)
    {
        // An empty source list is what marks an instance as an ordinary channel.
        if (k.busSources.empty())
            continue;
        if (! k.track.empty())
            fail ("'" + k.name + "' is a bus: it takes no --track");
        // A source listed twice would be added to the bus's sources twice, so repeats are refused.
        std::set<std::string> seen;
        for (const auto& s : k.busSources)
        {
            const auto& source = o.instance (s);
            if (source.name == k.name)
                fail ("the bus '" + k.name + "' cannot hear itself");
            if (! source.busSources.empty())
                fail ("the bus '" + k.name + "' cannot hear the bus '" + s + "' (buses sum channels only)");
            if (! seen.insert (s).second)
                fail ("the bus '" + k.name + "' lists '" + s + "' twice");
        }
    }
    return o;
}

// Relative paths start from the current working directory. getChildFile returns an absolute path
// unchanged, so both kinds can be given on the command line.
juce::File fileFor (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

/** A track: a WAV file, a generated signal, or "kit:NAME", a track of the generated multitrack. */
juce::AudioBuffer<float> trackFor (const std::string& source, int channels, double rate, std::int64_t length,
                                   const kit::DrumMultitrack& multitrack)
{
    juce::AudioBuffer<float> out;
    std::string error;
    // rfind with position 0 can only match at the very start, so this is a prefix test. The name
    // after "kit:" must exist in the multitrack.
    if (source.rfind ("kit:", 0) == 0)
    {
        const auto* t = multitrack.track (source.substr (4));
        if (t == nullptr)
            fail ("the generated multitrack has no track '" + source.substr (4) + "'");
        // The channel count comes from the generated track, not from `channels`. setSize does not
        // promise zeroed memory, so the buffer is cleared first; a track shorter than `length`
        // then ends in silence and a longer one is cut.
        out.setSize ((int) t->channels.size(), (int) length);
        out.clear();
        for (size_t c = 0; c < t->channels.size(); ++c)
            out.copyFrom ((int) c, 0, t->channels[c].data(), (int) std::min<std::int64_t> (length, (std::int64_t) t->channels[c].size()));
        return out;
    }
    // A WAV is returned with the length and rate it has on disk. It is not resampled: a 44100 Hz
    // file in a 48000 Hz run plays about 9 % fast, and the note on stderr says so.
    if (source.size() > 4 && source.substr (source.size() - 4) == ".wav")
    {
        double fileRate = 0;
        if (! readWav (fileFor (source), out, fileRate, error))
            fail (error);
        if (std::abs (fileRate - rate) > 0.5)
            std::cerr << "ambrelo-host: note: " << source << " is at " << fileRate << " Hz, played at " << rate << " Hz\n";
        return out;
    }
    // Any other text is passed on as the name of a signal. An instance without --track has an
    // empty source and gets silence.
    if (! makeSignal (source.empty() ? "silence" : source, channels, length, rate, out, error))
        fail (error);
    return out;
}

// Loads the plug-in and gives it its channel layout, or ends the run; it never returns null. It is
// used at the start and again when a removed instance comes back, so both go through the same
// steps.
std::unique_ptr<juce::AudioPluginInstance> makeInstance (const InstanceOptions& o, double rate, int block)
{
    std::string error;
    auto p = loadPlugin (o.bundle, rate, block, error);
    if (p == nullptr)
        fail (o.name + ": " + error);
    if (! setChannelLayout (*p, o.ins, o.outs, error))
        fail (o.name + ": " + error);
    return p;
}

// Applies the --set values in the order given, so the last one wins if an ID is repeated. An
// unknown ID or unreadable value ends the run rather than leaving the parameter as it was.
void setParameters (juce::AudioPluginInstance& p, const InstanceOptions& o)
{
    for (const auto& [id, value] : o.sets)
    {
        auto* param = findParameter (p, id);
        float v = 0;
        if (param == nullptr)
            fail (o.name + ": unknown parameter " + id);
        // The text is turned into the 0 to 1 range that setValueNotifyingHost expects.
        if (! normalisedValueFor (*param, value, v))
            fail (o.name + ": malformed value for " + id + ": '" + value + "'");
        param->setValueNotifyingHost (v);
    }
}

// What the periodic lock readings of one instance add up to, for the text output and the report's
// table.
struct LockHistory
{
    // Set at the first locked reading and never cleared, so it stays even if the lock is lost
    // again.
    std::optional<double> firstLockSeconds;
    LockReading last;
    // Counts readings that differ from the one before in lock, lag or polarity. The first reading
    // is compared with a default LockReading, so gaining the first lock can count as a change too.
    int changes = 0;
};
} // namespace

// Parses its own small set of options, generates the multitrack, then writes one WAV per track and
// truth.txt into the --out folder. Files written before a failure stay there.
int multitrackCommand (int argc, char** argv, int first)
{
    kit::MultitrackSettings s;
    std::string dir;
    for (int i = first; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto need = [&]() -> std::string {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--seed") s.seed = (std::uint32_t) number (need(), 0, 4294967295.0, "seed");
        else if (a == "--rate") s.sampleRate = number (need(), 44100, 192000, "sample rate");
        else if (a == "--seconds") s.seconds = number (need(), 0.5, 600, "length");
        else if (a == "--bpm") s.bpm = number (need(), 40, 300, "tempo");
        else if (a == "--blast-from") s.blastFrom = number (need(), 0, 1, "blast start (0..1)");
        else if (a == "--out") dir = need();
        else
            fail ("unknown multitrack option " + a);
    }
    if (dir.empty())
        fail ("no --out DIR given");
    const auto folder = fileFor (dir);
    if (! folder.createDirectory())
        fail ("cannot make " + dir);
    const auto mt = kit::makeDrumMultitrack (s);
    std::string error;
    for (const auto& t : mt.tracks)
    {
        // The length is taken from the first channel and used for all of them, so a track needs at
        // least one channel and no channel shorter than the first.
        juce::AudioBuffer<float> b ((int) t.channels.size(), (int) t.channels[0].size());
        for (size_t c = 0; c < t.channels.size(); ++c)
            b.copyFrom ((int) c, 0, t.channels[c].data(), b.getNumSamples());
        if (! writeWav (folder.getChildFile (t.name + ".wav"), b, s.sampleRate, error))
            fail (error);
        std::cout << "track " << t.name << ": " << folder.getChildFile (t.name + ".wav").getFullPathName() << "\n";
    }
    if (! folder.getChildFile ("truth.txt").replaceWithText (kit::truthText (mt, multitrackSyncBands())))
        fail ("cannot write the truth");
    std::cout << "truth: " << folder.getChildFile ("truth.txt").getFullPathName() << "\n";
    return 0;
}

// Runs in four steps: build and wire the instances, prepare the runner, play with a callback that
// injects faults and reads the locks, then print and save the results. `o.instances`, `instances`,
// `locks`, `history` and `stallSet` share one index throughout, so none of them may be reordered
// or shortened alone.
int kitCommand (int argc, char** argv, int first)
{
    auto o = parseKit (argc, argv, first);
    // Rounded to whole samples: 6 s at 48000 Hz is 288000.
    const auto length = (std::int64_t) std::llround (o.seconds * o.rate);

    kit::MultitrackSettings ms;
    ms.seed = o.seed;
    ms.sampleRate = o.rate;
    ms.seconds = o.seconds;
    // The multitrack is generated only if a track or the truth file needs it. Otherwise an empty
    // one is passed on, which is enough because no track then begins with "kit:".
    bool usesMultitrack = ! o.truth.empty();
    for (const auto& k : o.instances)
        usesMultitrack = usesMultitrack || k.track.rfind ("kit:", 0) == 0;
    const auto multitrack = usesMultitrack ? kit::makeDrumMultitrack (ms) : kit::DrumMultitrack {};
    if (! o.truth.empty() && ! fileFor (o.truth).replaceWithText (kit::truthText (multitrack, multitrackSyncBands())))
        fail ("cannot write " + o.truth);

    // `owned` keeps the instances alive until the command returns; `instances` holds plain
    // pointers to the same objects. They stay valid as `owned` grows, because only the unique_ptrs
    // move.
    std::vector<std::unique_ptr<KitInstance>> owned;
    std::vector<KitInstance*> instances;
    for (const auto& k : o.instances)
    {
        auto inst = std::make_unique<KitInstance>();
        inst->name = k.name;
        inst->bundle = k.bundle;
        inst->plugin = makeInstance (k, o.rate, o.block);
        inst->track = trackFor (k.track, k.ins, o.rate, length, multitrack);
        // The saved state goes in before setParameters, so a --set value overrides what the state
        // file holds. The other way round, the file could undo it.
        if (! k.loadState.empty())
        {
            juce::MemoryBlock blob;
            if (! fileFor (k.loadState).loadFileAsData (blob))
                fail (k.name + ": cannot read state file " + k.loadState);
            inst->plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        setParameters (*inst->plugin, k);
        instances.push_back (inst.get());
        owned.push_back (std::move (inst));
    }
    // A second pass, because a bus may be declared before its sources and the pointers exist only
    // once all instances are built. parseKit has checked the names, so each one matches exactly
    // one instance.
    for (size_t i = 0; i < instances.size(); ++i)
        for (const auto& s : o.instances[i].busSources)
            for (auto* k : instances)
                if (k->name == s)
                    instances[i]->sources.push_back (k);

    KitSettings settings;
    settings.sampleRate = o.rate;
    settings.blockSize = o.block;
    settings.ownThreads = o.ownThreads;
    // A position far from zero, as a host's timeline is after a while.
    settings.startPosition = (std::int64_t) 1'000'000'000;
    KitRunner runner (instances, settings);
    runner.prepare();

    // Faults as positions in samples; each happens once.
    struct Removal
    {
        KitInstance* k;
        const InstanceOptions* o;
        // Sample positions counted from the start of the run, not from startPosition. Removing at
        // 2 s for 1 s at 48000 Hz gives 96000 and 144000.
        std::int64_t out, back;
        juce::MemoryBlock state;
        // 0 is still in place, 1 is taken out, 2 is back for good. It only goes up, which is what
        // makes the removal happen once.
        int stage = 0;
    };
    std::vector<Removal> removals;
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const auto& io = o.instances[i];
        if (io.removal)
            removals.push_back ({ instances[i], &io, (std::int64_t) (io.removal->first * o.rate),
                                  (std::int64_t) ((io.removal->first + io.removal->second) * o.rate), {} });
    }
    // Marks the stalls already started. The time test stays true for the rest of the run, so
    // without the mark the stall would be extended at every callback.
    std::vector<bool> stallSet (instances.size(), false);
    bool rateChanged = false;
    std::vector<LockHistory> locks (instances.size());
    std::vector<ChannelHistory> history;
    for (auto* k : instances)
        history.push_back ({ k->name, {} });
    // Blocks between lock readings, about 50 ms: at 48000 Hz and 512 samples, 2400 / 512 gives 4
    // blocks, or 43 ms. Blocks longer than 2400 samples would give 0, and the modulo below would
    // divide by zero, hence the minimum of 1.
    const auto lockEvery = std::max<std::int64_t> (1, (std::int64_t) (0.05 * o.rate) / o.block);
    const auto wallStart = std::chrono::steady_clock::now();

    // `next` counts from the start of the run. Faults are tested with >=, because a requested time
    // rarely falls exactly on a callback; each takes effect at the first callback at or after it.
    runner.play (0, length, [&] (std::int64_t next, std::int64_t blockIndex) {
        const double seconds = (double) next / runner.settings.sampleRate;
        for (size_t i = 0; i < instances.size(); ++i)
        {
            const auto& io = o.instances[i];
            if (io.stall && ! stallSet[i] && seconds >= io.stall->first)
            {
                stallSet[i] = true;
                // An absolute timeline position, so startPosition is added. Half a second from
                // sample 96000 at 48000 Hz ends at 1000120000.
                instances[i]->stalledUntil = settings.startPosition + next + (std::int64_t) (io.stall->second * runner.settings.sampleRate);
            }
        }
        for (auto& r : removals)
        {
            if (r.stage == 0 && next >= r.out)
            {
                // Taken out as a host deletes a plug-in: its state kept as a project keeps it.
                r.k->plugin->getStateInformation (r.state);
                // The state has to be fetched before this point, since the plug-in is destroyed on
                // the next line. From then on its pointer is null, and code that uses the plug-in
                // must test for that.
                r.k->plugin->releaseResources();
                r.k->plugin.reset();
                r.stage = 1;
            }
            else if (r.stage == 1 && next >= r.back)
            {
                // A new plug-in object at the runner's current rate, which may have changed
                // meanwhile. It gets the state kept at removal; --load-state and --set are not
                // applied again. The state goes in before the instance is prepared, as at the
                // start.
                r.k->plugin = makeInstance (*r.o, runner.settings.sampleRate, runner.settings.blockSize);
                r.k->plugin->setStateInformation (r.state.getData(), (int) r.state.getSize());
                runner.prepareInstance (*r.k);
                r.stage = 2;
            }
        }
        if (o.rateChange && ! rateChanged && seconds >= o.rateChange->first)
        {
            rateChanged = true;
            // Settings and timeline each hold a rate, so both are changed before the instances are
            // prepared again. A plug-in put back later also reads its rate from the runner's
            // settings.
            runner.settings.sampleRate = o.rateChange->second;
            runner.timeline.sampleRate = o.rateChange->second;
            for (auto* k : instances)
                runner.prepareInstance (*k);
        }
        if (blockIndex % lockEvery == 0)
            for (size_t i = 0; i < instances.size(); ++i)
                if (instances[i]->plugin != nullptr)
                {
                    // An instance that is out is skipped: it adds nothing to the history, and its
                    // last reading stands until it returns.
                    const auto lock = readLock (*instances[i]->plugin);
                    auto& h = locks[i];
                    if (lock.locked && ! h.firstLockSeconds)
                        h.firstLockSeconds = seconds;
                    if (lock.locked != h.last.locked || lock.lagAt48k != h.last.lagAt48k || lock.polarity != h.last.polarity)
                        ++h.changes;
                    h.last = lock;
                    history[i].samples.push_back ({ seconds, lock.locked, lock.lagAt48k, lock.polarity });
                }
        // At most `pace` times real time: the analyser threads take their pairs in real time.
        if (o.pace > 0)
        {
            // The due time is always counted from the start, so one late block does not delay
            // those after it. At pace 4, 4 s of audio is due 1 s in. If that moment has passed,
            // sleep_until returns at once; a pace of 0 skips the wait and runs flat out.
            const auto due = wallStart + std::chrono::duration<double> ((double) next / runner.settings.sampleRate / o.pace);
            std::this_thread::sleep_until (due);
        }
    });

    // Read while the instances still exist; they are destroyed only when the command returns.
    const auto bus = readBus();
    const double audioSeconds = (double) runner.playedSamples / o.rate;
    std::cout << "kit: " << instances.size() << " instances, " << o.rate << " Hz, " << o.block << "-sample blocks, "
              << o.seconds << " s, " << (o.ownThreads ? "each on its own thread" : "all on one thread") << "\n";
    double busy = 0.0;
    std::int64_t nonFinite = 0;
    std::string error;
    for (size_t i = 0; i < instances.size(); ++i)
    {
        auto& k = *instances[i];
        const auto& io = o.instances[i];
        // CPU time summed over the instances. With each on its own thread, the sum can exceed the
        // wall time, which is why both are printed at the end.
        busy += k.busySeconds;
        nonFinite += k.stats.nonFinite;
        std::cout << "instance " << k.name << ": " << k.bundle << "\n";
        if (! io.busSources.empty())
        {
            std::cout << "  " << k.name << " bus of:";
            for (const auto& s : io.busSources)
                std::cout << " " << s;
            std::cout << "\n";
        }
        // An instance still out at the end has no plug-in to ask, so its latency line is left out,
        // and further down its state is not saved. Its statistics and recorded output are still
        // reported.
        if (k.plugin != nullptr)
            std::cout << "  " << k.name << " latency: " << k.plugin->getLatencySamples() << "\n";
        for (int c = 0; c < k.output.getNumChannels(); ++c)
            std::cout << "  " << k.name << " channel " << c << ": peak " << db (k.stats.peak[(size_t) c]) << " dBFS, rms "
                      << db (k.stats.rms (c)) << " dBFS\n";
        std::cout << "  " << k.name << " nonfinite: " << k.stats.nonFinite << "\n"
                  << "  " << k.name << " blocks: " << k.stats.blocks << " played, " << k.missedBlocks << " missed\n";
        const auto& h = locks[i];
        std::cout << "  " << k.name << " sync: ";
        // The sync line gives the last reading of the run, not the best one: a lock that was lost
        // before the end shows as not locked.
        if (h.last.locked)
        {
            std::cout << "locked, lag " << h.last.lagAt48k << " samples at 48 kHz, polarity " << (h.last.polarity < 0 ? "inverted" : "normal");
            if (h.firstLockSeconds)
                std::cout << ", first lock after " << *h.firstLockSeconds << " s";
            std::cout << ", " << h.changes << " changes\n";
        }
        else
            std::cout << "not locked\n";
        char line[160];
        std::snprintf (line, sizeof line, "  %s cpu: %.4f s, real-time factor %.4f\n", k.name.c_str(), k.busySeconds,
                       audioSeconds > 0 ? k.busySeconds / audioSeconds : 0.0);
        std::cout << line;

        // The instance's own --output wins; otherwise --output-dir gives NAME.wav in that folder.
        // With neither, nothing is written.
        std::string out = io.output;
        if (out.empty() && ! o.outputDir.empty())
        {
            fileFor (o.outputDir).createDirectory();
            out = fileFor (o.outputDir).getChildFile (k.name + ".wav").getFullPathName().toStdString();
        }
        if (! out.empty() && ! writeWav (fileFor (out), k.output, o.rate, error))
            fail (error);
        if (! io.saveState.empty() && k.plugin != nullptr)
        {
            juce::MemoryBlock blob;
            k.plugin->getStateInformation (blob);
            if (! fileFor (io.saveState).replaceWithData (blob.getData(), blob.getSize()))
                fail ("cannot write state file " + io.saveState);
        }
    }
    char line[200];
    std::snprintf (line, sizeof line, "kit cpu: %.4f s (real-time factor %.4f), wall %.4f s (real-time factor %.4f)\n", busy,
                   audioSeconds > 0 ? busy / audioSeconds : 0.0, runner.wallSeconds,
                   audioSeconds > 0 ? runner.wallSeconds / audioSeconds : 0.0);
    std::cout << line << "kit nonfinite: " << nonFinite << "\n";

    std::cout << "bus: " << (bus.mapped ? (bus.isPrivate ? "private block" : "shared block") : "not mapped")
              << ", " << bus.attachCount << " libraries attached\n";
    // Streams with no owner and no writes are left out. One whose owner has gone is still listed
    // if it was written to.
    for (const auto& s : bus.streams)
        if (s.ownerId != 0 || s.writeCount > 0)
            std::cout << "  stream " << s.index << ": owner " << s.ownerId << ", at " << s.lastPos << ", " << s.writeCount
                      << " writes, peak " << db (s.peak) << " dBFS\n";
    for (const auto& s : bus.satellites)
        if (s.active || s.writeCount > 0)
            std::cout << "  satellite " << s.slot << ": " << (s.active ? "active" : "inactive") << ", track \"" << s.trackName
                      << "\", at " << s.lastPos << ", " << s.writeCount << " writes, peak " << db (s.peak) << " dBFS\n";
    if (! o.report.empty())
    {
        // The folder comes first, then the picture, then the text that links to it by the bare
        // name lag.png, so both files must stay in one folder.
        const auto dir = fileFor (o.report);
        if (! dir.createDirectory() || ! writePng (drawLagPlot (history, o.seconds), dir.getChildFile ("lag.png")))
            fail ("cannot write the report to " + o.report);
        juce::String md;
        md << "# Kit run\n\n" << (int) instances.size() << " instances, " << o.rate << " Hz, " << o.block << "-sample blocks, "
           << o.seconds << " s, " << (o.ownThreads ? "each on its own thread" : "all on one thread") << ".\n\n"
           << "| instance | sync | locked after (s) | peak (dBFS) | RMS (dBFS) | non-finite | real-time factor |\n"
           << "|---|---|---|---|---|---|---|\n";
        for (size_t i = 0; i < instances.size(); ++i)
        {
            const auto& k = *instances[i];
            const auto& h = locks[i];
            juce::String sync = h.last.locked ? juce::String (h.last.lagAt48k) + " samples, " + (h.last.polarity < 0 ? "inverted" : "normal")
                                              : juce::String ("not locked");
            // For a bus the sync column lists its sources instead of a lock reading.
            if (! o.instances[i].busSources.empty())
            {
                sync = "bus of";
                for (const auto& s : o.instances[i].busSources)
                    sync << " " << s;
            }
            // Peak and RMS are those of channel 0 only; the console output above has every
            // channel. An empty peak list is shown as "-inf".
            md << "| " << k.name << " | " << sync
               << " | " << (h.firstLockSeconds ? juce::String (*h.firstLockSeconds, 2) : juce::String ("-")) << " | "
               << db (k.stats.peak.empty() ? 0.0 : k.stats.peak[0]) << " | " << db (k.stats.rms (0)) << " | " << (int) k.stats.nonFinite
               << " | " << juce::String (audioSeconds > 0 ? k.busySeconds / audioSeconds : 0.0, 4) << " |\n";
        }
        md << "\nWhole kit: real-time factor " << juce::String (audioSeconds > 0 ? busy / audioSeconds : 0.0, 4) << " (CPU), "
           << juce::String (audioSeconds > 0 ? runner.wallSeconds / audioSeconds : 0.0, 4) << " (wall).\n\n"
           << "## Lag and polarity over time\n\nEach channel's lag against the Snare as its state reports it (samples at 48 kHz);"
           << " dashed where the polarity is inverted, no line while it is not locked.\n\n![lag](lag.png)\n";
        if (! dir.getChildFile ("report.md").replaceWithText (md))
            fail ("cannot write the report to " + o.report);
        std::cout << "report: " << dir.getChildFile ("report.md").getFullPathName() << "\n";
    }
    return 0;
}
} // namespace ambrelo::host
