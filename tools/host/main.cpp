// ambrelo-host: a headless VST3 host for development and the integration tests.
#include "FactoryInfo.h"
#include "KitCommand.h"
#include "PluginHost.h"
#include "Render.h"
#include "frame/PluginIdentity.h"

#include <cstdio>
#include <iostream>
#include <map>

using namespace ambrelo::host;

namespace
{
// Some defaults are given here as text only: the actual values sit in Options, in BlockPlan and,
// for the rate, in info and run. A changed default has to be changed in both places.
const char* usage = R"(usage:
  ambrelo-host info <bundle>... [--rate HZ] [--block N]
      identity, parameters (index, VST3 id, name, label, default, range) and latency
  ambrelo-host run <bundle>... [options]      the bundles in series
      --rate HZ              sample rate (48000)
      --block N | MIN:MAX    fixed block size, or random per block (512)
      --seed N               seed of the random block sizes (1)
      --channels IN:OUT      1 or 2 each (2:2)
      --input FILE.wav       input audio (its rate is used unless --rate is given)
      --signal KIND          impulse[:at], sine[:Hz[:dBFS]], noise[:dBFS], silence, nan, inf, hits[:Hz]
      --length SAMPLES       length of a generated signal (48000)
      --output FILE.wav      write the result (32-bit float)
      --set ID=VALUE         set a parameter before the run (ID, index or unique name; VALUE in its units)
      --set-at SAMPLE:ID=VALUE   set a parameter during the run
      --load-state FILE      load a state blob into the first bundle before the run
      --save-state FILE      save the first bundle's state after the run
  Prints peak and RMS per channel (dBFS), and the number of NaN or infinite output samples.
  ambrelo-host kit --instance NAME=BUNDLE... [options]   several instances in one process, each
                             on its own track and thread, on one timeline
      --instance NAME=BUNDLE an instance named NAME (several of one bundle allowed)
      --track NAME=SOURCE    its track: FILE.wav, a signal as above, or kit:TRACK from the
                             generated multitrack (kick snareTop snareBottom tom1 tom2 hihat
                             overhead room); silence when not given
      --bus NAME=A+B+...     NAME is a bus (a drum bus group): its input is the sum of the outputs
                             of A, B, ... in the same block, not a track. Each block the kit plays
                             the other instances first, then the buses; each source is delayed to
                             line up with the kit's channel of the longest latency, as a host's
                             delay compensation does. Sources are summed at unity (set a channel's
                             own output level to balance the mix); a mono source feeds both
                             channels of a stereo bus. Buses sum channels only, not other buses.
      --channels NAME=IN:OUT 1 or 2 each (2:2)
      --set NAME:ID=VALUE    set a parameter of one instance before the run
      --load-state NAME=FILE, --save-state NAME=FILE, --output NAME=FILE.wav
      --output-dir DIR       every instance's output as DIR/NAME.wav
      --rate HZ (48000), --block N (512), --seconds S (6), --seed N (the multitrack's, 1)
      --truth FILE           write the generated multitrack's truth
      --report DIR           a Markdown page (report.md) with a plot of every lag over time (lag.png)
      --one-thread           every instance on the playing thread, in order
      --pace X               at most X times real time (4; 0: as fast as it goes)
      --stall NAME=AT:S      fault: NAME's thread held up at AT seconds for S seconds, the kit goes on
      --remove NAME=AT:S     fault: NAME deleted at AT seconds, made again S seconds later with its state
      --rate-change AT:HZ    fault: the whole kit prepared again at a new sample rate
  Prints every instance's output level, sync lock (from its state), real-time factor (processing
  time over audio time), the kit's, and the bus as this process's mapping shows it.
  ambrelo-host multitrack --out DIR [--seed N] [--rate HZ] [--seconds S] [--bpm B] [--blast-from F]
      writes the generated drum multitrack (one WAV per track) and truth.txt to DIR)";

// Ends the process with exit code 2. As it never returns, the helpers below can go on after a
// failed check without an else branch, for example to dereference a pointer just tested for
// nullptr.
[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "ambrelo-host: " << message << std::endl;
    std::exit (2);
}

// Zero has no logarithm, so silence is written as "-inf". A linear 0.5 gives "-6.02".
std::string dbText (double linear)
{
    char buf[32];
    if (linear <= 0.0)
        return "-inf";
    std::snprintf (buf, sizeof buf, "%.2f", 20.0 * std::log10 (linear));
    return buf;
}

// What the command line asks of info and run, filled by parse. Both commands share one set of
// options, and info uses just the bundles, the rate, the largest block and the channels.
struct Options
{
    std::vector<std::string> bundles;
    // 0 means that no rate was given. run needs to tell this from an explicit 48000, because only
    // then does the input file's own rate apply.
    double rate = 0.0;
    BlockPlan plan;
    int inChannels = 2, outChannels = 2;
    std::string input, signal = "impulse", output, loadState, saveState;
    long long length = 48000;
    // Kept in command-line order and applied in that order, so a later --set of the same parameter
    // overrides an earlier one.
    std::vector<std::pair<std::string, std::string>> sets;               // id, value
    std::vector<std::tuple<long long, std::string, std::string>> setsAt; // sample, id, value
};

// Reads the arguments from index first on. Anything that does not start with "--" and is not an
// option's value is a bundle, and the order of the bundles becomes the order of the chain. Any
// malformed argument ends the program through fail, so the caller gets checked values and at least
// one bundle.
Options parse (int argc, char** argv, int first)
{
    Options o;
    // Moves the caller's i on to the value, so the loop does not read it again as an argument and
    // the error messages can quote it as argv[i]. The next argument is taken whatever it looks
    // like, even if it starts with "--".
    auto need = [&] (int& i) -> std::string
    {
        if (i + 1 >= argc)
            fail (std::string ("missing value after ") + argv[i]);
        return argv[++i];
    };
    // Splits at the first '=', so the value may hold more of them: "gateThr=-30" gives "gateThr"
    // and "-30". An empty ID is refused here; an empty value passes and is refused later by
    // normalisedValueFor.
    auto splitAssign = [] (const std::string& s) -> std::pair<std::string, std::string>
    {
        const auto eq = s.find ('=');
        if (eq == std::string::npos || eq == 0)
            fail ("expected ID=VALUE, got '" + s + "'");
        return { s.substr (0, eq), s.substr (eq + 1) };
    };

    for (int i = first; i < argc; ++i)
    {
        const std::string a = argv[i];
        double v = 0;
        if (a == "--rate")
        {
            if (! parseNumber (need (i), v) || v < 8000 || v > 768000)
                fail (std::string ("malformed sample rate: ") + argv[i]);
            o.rate = v;
        }
        else if (a == "--block")
        {
            if (! o.plan.parse (need (i)))
                fail (std::string ("malformed block size: ") + argv[i]);
        }
        else if (a == "--seed")
        {
            // The upper bound is the largest 32-bit unsigned number, which keeps the cast below in
            // range. A fraction is cut off.
            if (! parseNumber (need (i), v) || v < 0 || v > 4294967295.0)
                fail (std::string ("malformed seed: ") + argv[i]);
            o.plan.seed = (std::uint32_t) v;
        }
        else if (a == "--channels")
        {
            const auto s = need (i);
            // Exactly three characters, a digit 1 or 2 on each side of a colon, so subtracting '0'
            // gives the count directly.
            if (s.size() != 3 || s[1] != ':' || (s[0] != '1' && s[0] != '2') || (s[2] != '1' && s[2] != '2'))
                fail ("malformed channels (1:1, 1:2 or 2:2): " + s);
            o.inChannels = s[0] - '0';
            o.outChannels = s[2] - '0';
        }
        else if (a == "--input") o.input = need (i);
        else if (a == "--signal") o.signal = need (i);
        else if (a == "--output") o.output = need (i);
        else if (a == "--load-state") o.loadState = need (i);
        else if (a == "--save-state") o.saveState = need (i);
        else if (a == "--length")
        {
            // 2^28 samples is also the limit that readWav sets, and it keeps the length within
            // int, to which makeSignal casts it. A fractional length is rounded.
            if (! parseNumber (need (i), v) || v < 1 || v > (double) (1 << 28))
                fail (std::string ("malformed length: ") + argv[i]);
            o.length = std::llround (v);
        }
        else if (a == "--set") o.sets.push_back (splitAssign (need (i)));
        else if (a == "--set-at")
        {
            // The first colon ends the sample position, and the rest is split as for --set:
            // "24000:gateThr=-30" sets gateThr to -30 from sample 24000 on.
            const auto s = need (i);
            const auto colon = s.find (':');
            if (colon == std::string::npos || ! parseNumber (s.substr (0, colon), v) || v < 0)
                fail ("expected SAMPLE:ID=VALUE, got '" + s + "'");
            auto [id, value] = splitAssign (s.substr (colon + 1));
            o.setsAt.emplace_back ((long long) v, id, value);
        }
        else if (a.rfind ("--", 0) == 0)
            fail ("unknown option " + a);
        else
            o.bundles.push_back (a);
    }
    if (o.bundles.empty())
        fail ("no bundle given");
    return o;
}

// Returns a plug-in with its channel layout set but not yet prepared, since the layout has to be
// fixed first. The caller passes the largest block size and calls prepareToPlay itself.
std::unique_ptr<juce::AudioPluginInstance> load (const std::string& bundle, double rate, int block, const Options& o)
{
    std::string error;
    auto p = loadPlugin (bundle, rate, block, error);
    if (p == nullptr)
        fail (error);
    if (! setChannelLayout (*p, o.inChannels, o.outChannels, error))
        fail (bundle + ": " + error);
    return p;
}

// The parameter belongs to the plug-in, so the reference holds only as long as the instance lives.
juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& p, const std::string& id)
{
    auto* param = findParameter (p, id);
    if (param == nullptr)
        fail ("unknown parameter: " + id);
    return *param;
}

// Gives the 0 to 1 value for a text in the parameter's units. The ID serves only to name the
// parameter in the error message.
float valueFor (juce::AudioProcessorParameter& p, const std::string& id, const std::string& text)
{
    float v = 0;
    if (! normalisedValueFor (p, text, v))
        fail ("malformed value for " + id + ": '" + text + "'");
    return v;
}

// Prints each bundle in two steps: first what its factory says about its classes, read through
// readFactoryInfo, then what a loaded instance reports. A failure on one bundle ends the program,
// with the output of the bundles before it already written.
int info (const Options& o)
{
    const double rate = o.rate > 0 ? o.rate : 48000.0;
    for (const auto& bundle : o.bundles)
    {
        FactoryInfo fi;
        std::string error;
        if (! readFactoryInfo (bundle, fi, error))
            fail (error);

        std::cout << "bundle: " << bundle << "\n"
                  << "factory: vendor=\"" << fi.vendor << "\" url=\"" << fi.url << "\" email=\"" << fi.email
                  << "\" flags=" << fi.flags << "\n";
        for (size_t i = 0; i < fi.classes.size(); ++i)
        {
            const auto& c = fi.classes[i];
            std::cout << "class " << i << ": cid=" << ambrelo::identity::toHex (c.cid) << " category=\"" << c.category << "\" name=\""
                      << c.name << "\" flags=" << c.classFlags << " subcategories=\"" << c.subCategories
                      << "\" vendor=\"" << c.vendor << "\" version=\"" << c.version << "\" sdk=\"" << c.sdkVersion
                      << "\" cardinality=" << c.cardinality << "\n";
            std::cout << "class " << i << " unicode: name=\"" << c.nameW << "\" subcategories=\"" << c.subCategoriesW
                      << "\" vendor=\"" << c.vendorW << "\" version=\"" << c.versionW << "\" sdk=\"" << c.sdkVersionW
                      << "\"\n";
        }

        auto p = load (bundle, rate, o.plan.maxSize, o);
        // Prepared before the latency is read, because a plug-in's latency can depend on the
        // sample rate and block size; both are printed beside it.
        p->prepareToPlay (rate, o.plan.maxSize);
        std::cout << "name: " << p->getName() << "\n"
                  << "latency: " << p->getLatencySamples() << " (at " << rate << " Hz, " << o.plan.maxSize
                  << "-sample blocks)\n"
                  << "tail: " << p->getTailLengthSeconds() << " s\n";
        const auto& params = p->getParameters();
        std::cout << "parameters: " << params.size() << "\n";
        // The index and the ID printed here are both keys that findParameter accepts, so they can
        // be copied into --set. The range is the plug-in's own text for the normalised values 0
        // and 1. A parameter that is not a hosted one gets an empty ID.
        for (int i = 0; i < params.size(); ++i)
        {
            auto* q = params[i];
            const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (q);
            std::cout << "  " << i << "\t" << (hosted != nullptr ? hosted->getParameterID() : juce::String())
                      << "\t\"" << q->getName (1024) << "\"\t\"" << q->getLabel() << "\"\tdefault="
                      << q->getText (q->getDefaultValue(), 64) << "\trange=" << q->getText (0.0f, 64) << ".."
                      << q->getText (1.0f, 64) << "\tsteps=" << q->getNumSteps() << "\n";
        }
        p->releaseResources();
    }
    return 0;
}

// Works in a fixed order: input, plug-ins, state, parameters, preparation, render, report, files.
// Texts for parameters are resolved before any audio runs, so a mistyped ID or value ends the
// program before the render starts.
int run (const Options& o)
{
    juce::AudioBuffer<float> input;
    double rate = o.rate > 0 ? o.rate : 48000.0;
    std::string error;
    if (! o.input.empty())
    {
        double fileRate = 0;
        if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (o.input), input, fileRate, error))
            fail (error);
        // No resampling takes place. With --rate given, the file's samples are fed in unchanged
        // and treated as being at that rate: a 44100 Hz file run at 48000 has the same number of
        // samples but lasts less time.
        if (o.rate <= 0)
            rate = fileRate;
        if (input.getNumChannels() != o.inChannels)
        {
            juce::AudioBuffer<float> fitted (o.inChannels, input.getNumSamples());
            // A mono file feeds both inputs of a stereo run, as channel 1 is held to channel 0,
            // the last one there is. A stereo file in a mono run gives only its first channel.
            for (int c = 0; c < o.inChannels; ++c)
                fitted.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, input.getNumSamples());
            input = std::move (fitted);
        }
    }
    else if (! makeSignal (o.signal, o.inChannels, o.length, rate, input, error))
        fail (error);

    // owned keeps the instances alive until run returns; chain holds plain pointers to them for
    // render. Growing the vector moves the owning pointers but not the instances, so the addresses
    // in chain stay valid.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> owned;
    std::vector<juce::AudioPluginInstance*> chain;
    for (const auto& b : o.bundles)
    {
        owned.push_back (load (b, rate, o.plan.maxSize, o));
        chain.push_back (owned.back().get());
    }
    // State and parameter options reach only this first plug-in. parse guarantees at least one
    // bundle, so the chain is not empty.
    auto& first = *chain.front();

    // The state goes in before the --set values, which therefore override what it holds. In the
    // other order the state would undo them.
    if (! o.loadState.empty())
    {
        juce::MemoryBlock blob;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (o.loadState).loadFileAsData (blob))
            fail ("cannot read state file: " + o.loadState);
        first.setStateInformation (blob.getData(), (int) blob.getSize());
    }
    for (const auto& [id, value] : o.sets)
    {
        auto& p = parameter (first, id);
        p.setValueNotifyingHost (valueFor (p, id, value));
    }
    // Each event carries a pointer to its parameter and a value already normalised, so render has
    // no texts to look up between blocks. They need no order here, since render sorts them.
    std::vector<ParameterEvent> events;
    for (const auto& [at, id, value] : o.setsAt)
    {
        auto& p = parameter (first, id);
        events.push_back ({ at, &p, valueFor (p, id, value) });
    }

    // State and parameters are in place by now, so the plug-ins are prepared with their final
    // settings. render does not prepare them itself and relies on this call having the same plan.
    prepareChain (chain, rate, o.plan);
    juce::AudioBuffer<float> output;
    const auto stats = render (chain, input, o.outChannels, o.plan, events, output);

    std::cout << "samples: " << stats.samples << "\nblocks: " << stats.blocks << "\n";
    // Read after the render, so a latency that a parameter change altered during the run shows its
    // final value.
    for (size_t i = 0; i < chain.size(); ++i)
        std::cout << "latency " << i << ": " << chain[i]->getLatencySamples() << "\n";
    for (int c = 0; c < o.outChannels; ++c)
        std::cout << "channel " << c << ": peak " << dbText (stats.peak[(size_t) c]) << " dBFS, rms "
                  << dbText (stats.rms (c)) << " dBFS\n";
    std::cout << "nonfinite: " << stats.nonFinite << "\n";

    // Written at the rate the run used, which is the file's own when --input was given without
    // --rate.
    if (! o.output.empty() && ! writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (o.output), output, rate, error))
        fail (error);
    // Taken after the render and before releaseResources, so it includes the changes made by
    // --set-at. An existing file is replaced.
    if (! o.saveState.empty())
    {
        juce::MemoryBlock blob;
        first.getStateInformation (blob);
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (o.saveState).replaceWithData (blob.getData(), blob.getSize()))
            fail ("cannot write state file: " + o.saveState);
    }
    for (auto* p : chain)
        p->releaseResources();
    return 0;
}
} // namespace

// Returns 2 when no command is given and 0 when help was asked for; otherwise the command's own
// result. The JUCE initialiser lives until main returns, so it outlasts the plug-ins, which are
// locals of info and run.
int main (int argc, char** argv)
{
    if (argc < 2 || std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h")
    {
        std::cout << usage << std::endl;
        return argc < 2 ? 2 : 0;
    }
    // A console program has no JUCE application object, and without one JUCE's X11 code neither
    // initialises Xlib threads nor installs its X error handler, so a plug-in's first editor window
    // would die on an X error. Claiming to be an application turns both on; no object is made.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    // Plug-ins are created and driven on this thread, which is the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string command = argv[1];
    // kit and multitrack read their own arguments from index 2 on. They must be picked out before
    // parse, which would end the program on options it does not know, such as --instance.
    if (command == "kit")
        return kitCommand (argc, argv, 2);
    if (command == "multitrack")
        return multitrackCommand (argc, argv, 2);
    const auto options = parse (argc, argv, 2);
    if (command == "info")
        return info (options);
    if (command == "run")
        return run (options);
    // Reached only after parse has accepted the arguments, so an unknown command without a bundle
    // is reported as a missing bundle instead.
    fail ("unknown command " + command + " (info, run, kit or multitrack)");
}
