// The whole kit as a host plays it: the real bundles in one process, each instance on its own
// thread and its own track of the generated drum multitrack, meeting only through the bus. What
// they do together is measured against the multitrack's truth and printed as tables; the checks
// leave room for noise but catch a broken feature.
#include "DrumMultitrack.h"
#include "Kit.h"
#include "KitReport.h"
#include "PluginHost.h"
#include "bus/SyncAnalyser.h"
#include "support/Plugins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

using namespace ambrelo;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double seconds = 8.0;
/** Several times faster than real time, but never faster than the analyser threads take their
    pairs (each sleeps 40 ms when it has no full window). */
constexpr double pace = 4.0;

const kit::DrumMultitrack& multitrack()
{
    static const auto mt = []
    {
        kit::MultitrackSettings s;
        s.seed = 7;
        s.sampleRate = rate;
        s.seconds = seconds;
        return kit::makeDrumMultitrack (s);
    }();
    return mt;
}

/** One channel of the kit: an instance of a bundle on a track, with its parameters. */
struct Channel
{
    std::string name;
    const char* bundle;
    std::string track;      // a track of the multitrack
    std::string microphone; // whose truth it is measured against
    std::vector<std::pair<std::string, std::string>> params;
    std::string pairedMicrophone = {}; // a stereo track's right microphone
    std::vector<std::string> busOf = {}; // a bus: the channels whose outputs it sums (no track)
};

/** The channels whose bundles this build makes, every one with its sync on; the satellites
    first, so that on one thread they play each block before the channels that read them. */
std::vector<Channel> kitChannels()
{
    std::vector<Channel> c;
#ifdef AMBRELO_BUNDLE_HIHAT
    c.push_back ({ "hihat", AMBRELO_BUNDLE_HIHAT, "hihat", "hihat", { { "syncOn", "1" } } });
#endif
#ifdef AMBRELO_BUNDLE_SNARE
    c.push_back ({ "snare", AMBRELO_BUNDLE_SNARE, "snareTop", "snareTop", { { "syncOn", "1" } } });
#endif
    c.push_back ({ "kick", test::kickBundle, "kick", "kick", { { "syncOn", "1" } } });
#ifdef AMBRELO_BUNDLE_SNAREBOTTOM
    c.push_back ({ "snarebottom", AMBRELO_BUNDLE_SNAREBOTTOM, "snareBottom", "snareBottom", { { "syncOn", "1" } } });
#endif
#ifdef AMBRELO_BUNDLE_TOM
    // Two instances of one bundle.
    c.push_back ({ "tom1", AMBRELO_BUNDLE_TOM, "tom1", "tom1", { { "syncOn", "1" } } });
    c.push_back ({ "tom2", AMBRELO_BUNDLE_TOM, "tom2", "tom2", { { "syncOn", "1" } } });
#endif
#ifdef AMBRELO_BUNDLE_OVERHEAD
    // Two instances of one bundle in its two roles, on the stereo pairs.
    c.push_back ({ "overhead", AMBRELO_BUNDLE_OVERHEAD, "overhead", "overhead.L", { { "syncOn", "1" } }, "overhead.R" });
    c.push_back ({ "room", AMBRELO_BUNDLE_OVERHEAD, "room", "room.L", { { "role", "=1" }, { "syncOn", "1" } }, "room.R" });
#endif
#ifdef AMBRELO_BUNDLE_DRUMBUS
    // The drum group: every channel's output, summed as a host's bus sums them; no sync link.
    std::vector<std::string> all;
    for (const auto& ch : c)
        all.push_back (ch.name);
    c.push_back ({ "drumbus", AMBRELO_BUNDLE_DRUMBUS, "", "", {}, "", all });
#endif
    return c;
}

const test::PluginUnderTest* underTest (const char* bundle)
{
    for (const auto& p : test::pluginsUnderTest())
        if (std::string (p.bundle) == bundle)
            return &p;
    return nullptr;
}

juce::AudioBuffer<float> trackBuffer (const kit::Track& t)
{
    juce::AudioBuffer<float> b ((int) t.channels.size(), (int) t.channels[0].size());
    for (size_t c = 0; c < t.channels.size(); ++c)
        b.copyFrom ((int) c, 0, t.channels[c].data(), b.getNumSamples());
    return b;
}

void setAll (juce::AudioPluginInstance& p, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [id, value] : values)
    {
        auto* param = host::findParameter (p, id);
        float normalised = 0.0f;
        // "=x": a normalised value (a choice whose texts the hosted parameter does not list).
        if (param != nullptr && value.rfind ("=", 0) == 0)
            normalised = std::stof (value.substr (1));
        else
            ASSERT_TRUE (param != nullptr && host::normalisedValueFor (*param, value, normalised)) << id;
        param->setValueNotifyingHost (normalised);
    }
}

/** Keeps one idle instance of a bundle for the rest of the process, so that its library stays
    loaded. Each load of a bundle's library takes static TLS that its unload does not give back
    (the libraries are marked STATIC_TLS), and after a dozen or so loads and unloads in one
    process the next load fails; these tests make many kits one after another. The instance is
    never prepared, so it takes no part in the bus. */
void keepLoaded (const char* bundle)
{
    static std::map<std::string, juce::AudioPluginInstance*> kept;
    if (kept.count (bundle) == 0)
        kept[bundle] = test::loadBundle (bundle, rate, block).release(); // released at exit with the process
}

struct LockHistory
{
    std::optional<double> firstLock;
    host::LockReading last;
    std::vector<host::LockSample> samples; // for the report's plot
};

/** A kit of instances on their tracks, ready to play. */
struct Kit
{
    std::vector<std::unique_ptr<host::KitInstance>> owned;
    std::vector<host::KitInstance*> instances;
    std::vector<Channel> channels;
    std::vector<LockHistory> locks;
    std::unique_ptr<host::KitRunner> runner;

    Kit (std::vector<Channel> kitChannels, bool ownThreads, std::int64_t start,
         const std::map<std::string, juce::MemoryBlock>& states = {},
         const std::map<std::string, juce::AudioBuffer<float>>& tracks = {})
        : channels (std::move (kitChannels))
    {
        for (const auto& c : channels)
        {
            auto k = std::make_unique<host::KitInstance>();
            k->name = c.name;
            k->bundle = c.bundle;
            keepLoaded (c.bundle);
            k->plugin = test::loadBundle (c.bundle, rate, block);
            if (k->plugin == nullptr)
                return;
            if (const auto s = states.find (c.name); s != states.end())
                k->plugin->setStateInformation (s->second.getData(), (int) s->second.getSize());
            setAll (*k->plugin, c.params);
            const auto t = tracks.find (c.name);
            if (t != tracks.end())
                k->track = t->second;
            else if (c.busOf.empty())
                k->track = trackBuffer (*multitrack().track (c.track));
            instances.push_back (k.get());
            owned.push_back (std::move (k));
        }
        for (size_t i = 0; i < channels.size(); ++i)
            for (const auto& source : channels[i].busOf)
                for (auto* k : instances)
                    if (k->name == source)
                        instances[i]->sources.push_back (k);
        host::KitSettings s;
        s.sampleRate = rate;
        s.blockSize = block;
        s.ownThreads = ownThreads;
        s.startPosition = start;
        runner = std::make_unique<host::KitRunner> (instances, s);
        runner->prepare();
        locks.resize (instances.size());
    }

    bool loaded() const { return instances.size() == channels.size(); }

    host::KitInstance& operator[] (const std::string& name)
    {
        for (auto* k : instances)
            if (k->name == name)
                return *k;
        throw std::logic_error ("no instance " + name);
    }

    /** Plays [from, to) at the test's pace, reading every instance's lock every few blocks;
        `between` runs after every block too. */
    void play (std::int64_t from, std::int64_t to, double atMostTimesRealTime = pace, const host::BetweenBlocks& between = {})
    {
        const auto wallStart = std::chrono::steady_clock::now();
        runner->play (from, to, [&] (std::int64_t next, std::int64_t index) {
            if (index % 4 == 0)
                readLocks ((double) next / rate);
            if (between)
                between (next, index);
            if (atMostTimesRealTime > 0)
                std::this_thread::sleep_until (wallStart + std::chrono::duration<double> ((double) (next - from) / rate / atMostTimesRealTime));
        });
        readLocks ((double) to / rate);
    }

    void readLocks (double at)
    {
        for (size_t i = 0; i < instances.size(); ++i)
            if (instances[i]->plugin != nullptr)
            {
                locks[i].last = host::readLock (*instances[i]->plugin);
                if (locks[i].last.locked && ! locks[i].firstLock)
                    locks[i].firstLock = at;
                locks[i].samples.push_back ({ at, locks[i].last.locked, locks[i].last.lagAt48k, locks[i].last.polarity });
            }
    }

    LockHistory& lockOf (const std::string& name)
    {
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].name == name)
                return locks[i];
        throw std::logic_error ("no instance " + name);
    }

    std::map<std::string, juce::MemoryBlock> states()
    {
        std::map<std::string, juce::MemoryBlock> s;
        for (auto* k : instances)
            k->plugin->getStateInformation (s[k->name]);
        return s;
    }
};

/** Plays a kit from start to end and gives back every instance's output. Only one kit lives at a
    time: a second Snare could not take the reference record while the first holds it. */
std::map<std::string, juce::AudioBuffer<float>> outputsOf (const std::vector<Channel>& channels, std::int64_t start, std::int64_t n,
                                                           const std::map<std::string, juce::AudioBuffer<float>>& tracks = {},
                                                           double atMostTimesRealTime = 0.0, int* latencyOf = nullptr,
                                                           const char* latencyName = nullptr)
{
    Kit kit (channels, true, start, {}, tracks);
    std::map<std::string, juce::AudioBuffer<float>> out;
    if (! kit.loaded())
        return out;
    kit.play (0, n, atMostTimesRealTime);
    for (auto* k : kit.instances)
    {
        EXPECT_EQ (k->stats.nonFinite, 0) << k->name;
        out[k->name] = k->output;
    }
    if (latencyOf != nullptr)
        *latencyOf = kit[latencyName].plugin->getLatencySamples();
    return out;
}

std::string fixed (double v, int decimals = 2)
{
    char b[32];
    std::snprintf (b, sizeof b, "%.*f", decimals, v);
    return b;
}

/** Prints a table and gives it back as Markdown for the report. */
std::string printTable (const std::string& title, const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "\n" + title + "\n\n|";
    for (const auto& h : header)
        out += " " + h + " |";
    out += "\n|";
    for (size_t i = 0; i < header.size(); ++i)
        out += "---|";
    out += "\n";
    for (const auto& r : rows)
    {
        out += "|";
        for (const auto& c : r)
            out += " " + c + " |";
        out += "\n";
    }
    std::cout << out << std::flush;
    return out;
}

/** Where the system test leaves its report: kit-report/ beside the test program (the build's
    tests/ folder), one Markdown page per measurement with its plots, wherever the program is run
    from, so a run from the source tree leaves nothing there. */
juce::File reportDir()
{
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("kit-report");
    dir.createDirectory();
    return dir;
}

void writePage (const char* name, const std::string& markdown)
{
    EXPECT_TRUE (reportDir().getChildFile (name).replaceWithText (markdown)) << name;
}

std::pair<double, double> bandOf (const std::string& microphone)
{
    for (const auto& [mic, band] : host::multitrackSyncBands())
        if (mic == microphone)
            return band;
    return { 100.0, 1500.0 };
}

double rmsOf (const juce::AudioBuffer<float>& b, int channel, std::int64_t from, std::int64_t to)
{
    double e = 0.0;
    to = std::min<std::int64_t> (to, b.getNumSamples());
    for (auto i = from; i < to; ++i)
        e += (double) b.getSample (channel, (int) i) * b.getSample (channel, (int) i);
    return to > from ? std::sqrt (e / (double) (to - from)) : 0.0;
}

double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }
} // namespace

#ifdef AMBRELO_BUNDLE_SNARE

TEST (KitSystem, EveryChannelLocksToTheSnareAndAReopenedProjectIsAlignedFromItsFirstBlock)
{
    const auto n = (std::int64_t) (seconds * rate);
    auto kitOwner = std::make_unique<Kit> (kitChannels(), true, 200'000'000);
    auto& kit = *kitOwner;
    ASSERT_TRUE (kit.loaded());
    kit.play (0, n);

    std::vector<std::vector<std::string>> rows;
    for (const auto& c : kit.channels)
    {
        const auto& lock = kit.lockOf (c.name);
        auto& k = kit[c.name];
        EXPECT_EQ (k.stats.nonFinite, 0) << c.name;
        if (c.microphone.empty())
        {
            rows.push_back ({ c.name, "no sync link", "", "", "", "", "" });
            continue;
        }
        if (c.microphone == "snareTop")
        {
            // The reference holds record 0 and has no lag of its own.
            EXPECT_FALSE (lock.last.locked);
            rows.push_back ({ c.name, "reference", "", "", "", "", "" });
            continue;
        }
        const auto band = bandOf (c.microphone);
        const auto truth = multitrack().syncTruth (c.microphone, band.first, band.second);
        const auto pairTruth = c.pairedMicrophone.empty() ? std::string() : " (right " + fixed (multitrack().syncTruth (c.pairedMicrophone, band.first, band.second).lagSamples) + ")";
        rows.push_back ({ c.name, fixed (truth.lagSamples) + pairTruth + (truth.polarity < 0 ? " inverted" : " normal"),
                          lock.last.locked ? std::to_string (lock.last.lagAt48k) + (lock.last.polarity < 0 ? " inverted" : " normal") : "not locked",
                          lock.last.locked ? fixed (lock.last.lagAt48k - truth.lagSamples) : "",
                          lock.firstLock ? fixed (*lock.firstLock) : "",
                          truth.rival + " at " + fixed (truth.rivalLagSamples) + " (" + fixed (toDb (truth.rivalShare), 1) + " dB)" });
        ASSERT_TRUE (lock.last.locked) << c.name;
        // The Hihat + Cymbal's microphone hears the kick 7.9 samples after the snare's path: both
        // lie within its analyser's tolerance (a quarter period of its band's top, 8 samples), so
        // its votes from windows with a snare (56 to 57), with a kick (63 to 65) and with both
        // in the blast (60 to 62) count as one, and the lock is their median. Where the rival
        // lies that close, the lock is held between the two paths; every other channel to a
        // sample of the snare's.
        const bool rivalWithinTolerance = ! truth.rival.empty()
            && std::abs (truth.rivalLagSamples - truth.lagSamples) <= virveli::SyncAnalyser::tolerance (rate, (float) band.second);
        const double tolerance = 1.0;
        // A pair's sync source is the mean of its two microphones (after its centre alignment):
        // its lag is the left's, the right's or one between.
        const double other = ! c.pairedMicrophone.empty() ? multitrack().syncTruth (c.pairedMicrophone, band.first, band.second).lagSamples
                           : rivalWithinTolerance ? truth.rivalLagSamples
                                                  : truth.lagSamples;
        const bool onSnare = lock.last.lagAt48k >= std::min (truth.lagSamples, other) - tolerance
                             && lock.last.lagAt48k <= std::max (truth.lagSamples, other) + tolerance;
        // Both microphones hear the kick louder in the Kick's band than the snare, at the
        // opposite lag (the toms likewise in theirs): from one run to the next such a channel
        // locks on either path. Either lines the two microphones up on a drum they share;
        // anything else is a fault.
        const bool ownDrum = truth.rival == c.microphone; // the kick's and the toms' microphones
        const bool onRival = ownDrum && std::abs (lock.last.lagAt48k - truth.rivalLagSamples) <= 1.0;
        EXPECT_TRUE (onSnare || onRival) << c.name << " locked at " << lock.last.lagAt48k;
        if (onSnare)
        {
            EXPECT_EQ (lock.last.polarity, truth.polarity) << c.name;
        }
        const bool between = onSnare && std::abs (lock.last.lagAt48k - truth.lagSamples) > tolerance && c.pairedMicrophone.empty();
        rows.back().push_back (between ? "between the snare and the " + truth.rival : onSnare ? "snare" : onRival ? truth.rival : "none");
    }
    const auto alignment = printTable ("Alignment to the Snare (generated multitrack, seed 7, 48 kHz, 512-sample blocks, each instance on its own thread)",
                { "channel", "truth: lag (samples), polarity", "locked", "error (samples)", "locked after (s)", "strongest rival peak", "locked on" }, rows);
    std::vector<host::ChannelHistory> history;
    for (size_t i = 0; i < kit.channels.size(); ++i)
        if (! kit.channels[i].microphone.empty() && kit.channels[i].microphone != "snareTop")
            history.push_back ({ kit.channels[i].name, kit.locks[i].samples });
    EXPECT_TRUE (host::writePng (host::drawLagPlot (history, seconds), reportDir().getChildFile ("lag.png")));

    // Every stream the kit writes is where the timeline is.
    const auto bus = host::readBus();
    ASSERT_TRUE (bus.mapped);
    EXPECT_NE (bus.streams[0].ownerId, 0);
    EXPECT_EQ (bus.streams[0].lastPos, 200'000'000 + n - 1);

    // The project saved, closed and reopened: every lock is back before the first block has
    // played, and stays as it was.
    // (The analysers may still publish a window they had queued: the lock saved is the one to
    // compare with.)
    const auto saved = kit.states();
    std::map<std::string, host::LockReading> before;
    for (const auto& c : kit.channels)
    {
        before[c.name] = host::readLock (saved.at (c.name));
    }
    const auto channels = kit.channels;
    kitOwner.reset();
    Kit reopened (channels, true, 300'000'000, saved);
    ASSERT_TRUE (reopened.loaded());
    reopened.readLocks (0.0);
    std::vector<std::vector<std::string>> reopenedRows;
    for (const auto& c : channels)
    {
        const auto atOpen = reopened.lockOf (c.name).last;
        EXPECT_EQ (atOpen.locked, before[c.name].locked) << c.name;
        EXPECT_EQ (atOpen.lagAt48k, before[c.name].lagAt48k) << c.name;
        EXPECT_EQ (atOpen.polarity, before[c.name].polarity) << c.name;
        if (c.microphone != "snareTop" && ! c.microphone.empty())
            reopenedRows.push_back ({ c.name, std::to_string (before[c.name].lagAt48k), atOpen.locked ? std::to_string (atOpen.lagAt48k) : "not locked" });
    }
    reopened.play (0, (std::int64_t) rate);
    for (const auto& c : channels)
    {
        if (c.microphone != "snareTop" && ! c.microphone.empty())
        {
            EXPECT_LE (std::abs (reopened.lockOf (c.name).last.lagAt48k - before[c.name].lagAt48k), 2) << c.name;
        }
    }
    const auto reopenedTable = printTable ("A reopened project", { "channel", "saved lag", "lag at the first block" }, reopenedRows);
    writePage ("alignment.md", "# Alignment to the Snare\n" + alignment + "\nEach channel's lag against the Snare as its state reports it "
                               "(samples at 48 kHz), dashed where the polarity is inverted, no line while it is not locked.\n\n"
                               "![lag and polarity](lag.png)\n" + reopenedTable);
}

#ifdef AMBRELO_BUNDLE_HIHAT

namespace
{
/** The canceller takes about ten seconds to converge: a longer groove, the blast at its end. */
const kit::DrumMultitrack& longMultitrack()
{
    static const auto mt = []
    {
        kit::MultitrackSettings s;
        s.seed = 7;
        s.sampleRate = rate;
        s.seconds = 13.0;
        s.blastFrom = 12.0 / 13.0;
        return kit::makeDrumMultitrack (s);
    }();
    return mt;
}

/** A drum microphone's track without the cymbals (what it would be with no bleed). */
juce::AudioBuffer<float> withoutCymbals (const std::string& microphone)
{
    auto b = trackBuffer (*longMultitrack().track (microphone));
    for (const char* cymbal : { "hihat", "crash" })
    {
        const auto part = longMultitrack().sourceAt (cymbal, microphone);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.getWritePointer (0)[i] -= part[(size_t) i];
    }
    return b;
}
} // namespace

TEST (KitSystem, SatelliteCancellingTakesTheCymbalBleedOutOfTheDrumMicrophones)
{
    // The drum channels with every module off but the canceller, sync off (the bleed alone); the
    // Hihat + Cymbal transmits its microphone on link 1. Each kit is played twice, on the full
    // tracks and on the drum microphones' tracks without the cymbals (the same satellite): the
    // difference of the two outputs is what is left of the cymbals. The drum-only output with
    // cancelling on against off is what the canceller takes of the drum itself, since the
    // satellite microphone hears the drums too.
    std::vector<Channel> channels;
    for (const auto& c : kitChannels())
        if (c.name != "drumbus" && c.name != "overhead" && c.name != "room") // the Hihat + Cymbal is the satellite here
            channels.push_back (c);
    for (auto& c : channels)
    {
        if (c.name == "hihat")
        {
            c.params = { { "syncOn", "0" }, { "satOn", "1" }, { "satSlot", "1" } };
            continue;
        }
        c.params.clear();
        for (const auto& [id, value] : underTest (c.bundle)->modulesOff)
            c.params.push_back ({ id, value });
        c.params.push_back ({ "satSlot", "1" });
        c.params.push_back ({ "satAmount", "100" });
    }
    auto withCancel = [&] (bool on)
    {
        auto c = channels;
        for (auto& ch : c)
            if (ch.name != "hihat")
                ch.params.push_back ({ "satOn", on ? "1" : "0" });
        return c;
    };
    std::map<std::string, juce::AudioBuffer<float>> full, dry;
    for (const auto& c : channels)
    {
        full[c.name] = trackBuffer (*longMultitrack().track (c.track));
        if (c.name != "hihat")
            dry[c.name] = withoutCymbals (c.track);
        else
            dry[c.name] = full[c.name];
    }
    const auto n = (std::int64_t) (longMultitrack().settings.seconds * rate);
    // The canceller works on the audio thread: no pace needed.
    auto off = outputsOf (withCancel (false), 400'000'000, n, full), on = outputsOf (withCancel (true), 410'000'000, n, full);
    auto offDry = outputsOf (withCancel (false), 420'000'000, n, dry), onDry = outputsOf (withCancel (true), 430'000'000, n, dry);
    ASSERT_TRUE (! off.empty() && ! on.empty() && ! offDry.empty() && ! onDry.empty());

    std::vector<std::vector<std::string>> rows;
    std::vector<host::BleedSpectra> spectra;
    // After the canceller has converged, and before the blast, where the hihat stops and the
    // crash on every beat and the drums on every sixteenth leave no room to adapt.
    const auto from = (std::int64_t) (10.0 * rate), to = (std::int64_t) (12.0 * rate);
    for (const auto& c : channels)
    {
        if (c.name == "hihat")
            continue;
        auto difference = [&] (auto& a, auto& b)
        {
            juce::AudioBuffer<float> r (1, (int) n);
            r.copyFrom (0, 0, a[c.name], 0, 0, (int) n);
            r.addFrom (0, 0, b[c.name], 0, 0, (int) n, -1.0f);
            return r;
        };
        // With cancelling off the chain is linear: the full output less the drum-only one is the
        // cymbal bleed itself. With it on, the canceller learns differently on the two tracks
        // (it also learns the drums, which the satellite hears too), so the same difference
        // would count the drum it takes out of one run and not the other as bleed; what is
        // measured instead is what the cancelled output holds that is not the clean drum.
        const auto bleed = difference (off, offDry), notDrum = difference (on, offDry), sameDifference = difference (on, onDry),
                   drumTaken = difference (onDry, offDry);
        const double bleedOff = rmsOf (bleed, 0, from, to), bleedOn = rmsOf (notDrum, 0, from, to);
        const double drum = rmsOf (offDry[c.name], 0, from, to);
        rows.push_back ({ c.name, fixed (toDb (bleedOff / drum), 1), fixed (toDb (bleedOn / drum), 1), fixed (toDb (bleedOn / bleedOff), 1),
                          fixed (toDb (rmsOf (sameDifference, 0, from, to) / drum), 1), fixed (toDb (rmsOf (drumTaken, 0, from, to) / drum), 1) });
        ASSERT_GT (bleedOff, 0.0) << c.name;
        const int count = (int) (to - from);
        spectra.push_back ({ c.name, host::powerSpectrum (bleed.getReadPointer (0, (int) from), count, rate),
                             host::powerSpectrum (notDrum.getReadPointer (0, (int) from), count, rate),
                             host::powerSpectrum (offDry[c.name].getReadPointer (0, (int) from), count, rate) });
        // The part of the output that the cymbals decide falls where the bleed is loudest (the
        // snare's microphones); and what cancelling does to a drum with no cymbal in its track
        // stays well under the drum. Both go for a canceller that stops working or runs wild.
        if (c.name == "snare" || c.name == "snarebottom")
        {
            EXPECT_LT (toDb (rmsOf (sameDifference, 0, from, to) / bleedOff), -0.8) << c.name;
        }
        EXPECT_LT (toDb (rmsOf (drumTaken, 0, from, to) / drum), -5.0) << c.name;
        // A diverged model starts over without a gap in the drum.
        for (auto* outputs : { &on, &onDry })
        {
            int zeros = 0, longest = 0;
            for (int i = (int) rate; i < (int) n; ++i)
                longest = std::max (longest, zeros = (*outputs)[c.name].getSample (0, i) == 0.0f ? zeros + 1 : 0);
            EXPECT_LT (longest, 64) << c.name;
        }
    }
    const auto table = printTable ("Cymbal bleed in the drum outputs, 10 s to 12 s (dB against the channel's drum-only output)",
                                   { "channel", "bleed, cancelling off", "not the drum, cancelling on", "on against off",
                                     "on: the full output less the drum-only output", "the drum taken out by cancelling alone" },
                                   rows);
    const auto dir = reportDir();
    ASSERT_TRUE (host::writePng (host::drawBleedSpectra (spectra), dir.getChildFile ("bleed.png")));
    writePage ("bleed.md", "# Cymbal bleed in the drum channels\n\nThe drum channels with every module but the satellite "
                           "canceller off, the Hihat + Cymbal's microphone on the satellite link, 10 s to 12 s of the generated "
                           "multitrack (seed 7).\n" + table + "\n![bleed spectra](bleed.png)\n");
}

TEST (KitSystem, TheHihatAndTheOverheadDuckUnderTheSnaresAndTheKicksHits)
{
    // The Hihat + Cymbal and the Overhead with every module off but the duck (sync off), ducking
    // 12 dB under one drum against 0 dB: their level in the 40 ms after each of that drum's hits
    // reaches them, and between the hits.
    const auto n = (std::int64_t) (seconds * rate);
    const auto channels = kitChannels();
    auto duckAt = [&] (const char* snareDb, const char* kickDb)
    {
        std::vector<Channel> c;
        for (auto ch : channels)
        {
            if (ch.name == "hihat" || ch.name == "overhead")
            {
                ch.params.clear();
                for (const auto& [id, value] : underTest (ch.bundle)->modulesOff)
                    ch.params.push_back ({ id, value });
                ch.params.push_back ({ "duckOn", "1" });
                ch.params.push_back ({ "duckSnare", snareDb });
                if (ch.name == "overhead")
                    ch.params.push_back ({ "duckKick", kickDb });
            }
            c.push_back (ch);
        }
        return c;
    };
    auto plain = outputsOf (duckAt ("0", "0"), 500'000'000, n), underSnare = outputsOf (duckAt ("12", "0"), 510'000'000, n),
         underKick = outputsOf (duckAt ("0", "12"), 520'000'000, n);
    ASSERT_TRUE (! plain.empty() && ! underSnare.empty() && ! underKick.empty());

    std::vector<std::vector<std::string>> rows;
    auto measure = [&] (const std::string& name, const std::string& microphone, const char* drum, std::map<std::string, juce::AudioBuffer<float>>& ducked)
    {
        int latency = 0; // at 48 kHz and 512-sample blocks, from the table
        for (const auto& c : channels)
            if (c.name == name)
                latency = underTest (c.bundle)->latency[1];
        const auto& a = plain[name];
        const auto& b = ducked[name];
        std::vector<bool> nearHit ((size_t) n, false);
        for (auto onset : multitrack().onsetsAt (drum, microphone))
            for (auto i = onset + latency; i < std::min<std::int64_t> (n, onset + latency + (std::int64_t) (0.04 * rate)); ++i)
                nearHit[(size_t) i] = true;
        double ePlain = 0, eDucked = 0, qPlain = 0, qDucked = 0;
        for (std::int64_t i = (std::int64_t) rate; i < n; ++i)
        {
            const double x = a.getSample (0, (int) i), y = b.getSample (0, (int) i);
            (nearHit[(size_t) i] ? ePlain : qPlain) += x * x;
            (nearHit[(size_t) i] ? eDucked : qDucked) += y * y;
        }
        ASSERT_GT (ePlain, 0.0) << name;
        const double during = 10.0 * std::log10 (eDucked / ePlain), between = 10.0 * std::log10 (qDucked / qPlain);
        rows.push_back ({ name, drum, fixed (during, 1), fixed (between, 1) });
        EXPECT_LT (during, -3.0) << name << " under the " << drum;
        // The kick plays every other sixteenth in the blast, so the Overhead's kick duck (150 ms
        // release) hardly lets go between its hits: only the snare's duck is held to its shape.
        if (std::string (drum) == "snare")
        {
            EXPECT_LT (during, between - 2.0) << name << " under the " << drum;
        }
    };
    measure ("hihat", "hihat", "snare", underSnare);
    if (plain.count ("overhead") != 0)
    {
        measure ("overhead", "overhead.L", "snare", underSnare);
        measure ("overhead", "overhead.L", "kick", underKick);
    }
    writePage ("ducking.md", "# Ducking\n" + printTable ("Ducking (12 dB against 0 dB), the level in the 40 ms after each hit and between the hits",
                                                         { "channel", "under the", "during hits (dB)", "between hits (dB)" }, rows));
}

#ifdef AMBRELO_BUNDLE_DRUMBUS

namespace
{
struct KickOutFigures
{
    double depth;    // the Kick's part of the processed group, BD Thru Full against Off (dB)
    double mismatch; // the kick put back less the Kick's own output, against that output (dB)
    double added;    // the whole output less the group without the Kick, against the Kick's output (dB)
};

/** The whole kit into four Drum Buses in one run, each the group of the channels' outputs,
    with Squash and Dist (Loud, Floor and Mono Low out; the input low enough that the output
    limiter never acts), the channels at the given output levels (dB, by name):
      on, onQuiet: every channel, BD Thru Full, the Level at 0 dB and at -20 dB;
      off:         every channel, BD Thru Off;
      rest:        every channel but the Kick, BD Thru Off.
    After the Level the chain is linear and the kick comes back past it, so the two Levels
    separate what the bus processed from the kick it put back: out = g · processed + kick. The
    Kick's part of what is processed is then `on`'s or `off`'s processed less `rest`'s. */
std::optional<KickOutFigures> kickOut (const std::map<std::string, std::string>& levels, std::int64_t start)
{
    std::vector<Channel> channels;
    std::vector<std::string> all, rest;
    for (auto c : kitChannels())
        if (c.busOf.empty())
        {
            if (const auto l = levels.find (c.name); l != levels.end())
                c.params.push_back ({ "output", l->second });
            channels.push_back (c);
            all.push_back (c.name);
            if (c.name != "kick")
                rest.push_back (c.name);
        }
    constexpr double trimDb = -12.0, quietDb = -20.0;
    auto bus = [&] (const char* name, const std::vector<std::string>& of, const char* bdThru, double levelDb)
    {
        channels.push_back ({ name, AMBRELO_BUNDLE_DRUMBUS, "", "",
                              { { "floorOn", "0" }, { "monoLowOn", "0" }, { "loudOn", "0" }, { "input", fixed (trimDb) },
                                { "ceiling", "0" }, { "compOn", "1" }, { "swell", "8" }, { "violence", "50" }, { "dist", "40" },
                                { "bdThru", bdThru }, { "output", fixed (levelDb) } },
                              "", of });
    };
    bus ("on", all, "Full", 0.0);
    bus ("onQuiet", all, "Full", quietDb);
    bus ("off", all, "Off", 0.0);
    bus ("rest", rest, "Off", 0.0);

    std::map<std::string, juce::AudioBuffer<float>> tracks;
    for (const auto& c : channels)
        if (c.busOf.empty())
            tracks[c.name] = trackBuffer (*longMultitrack().track (c.track));
    const auto n = (std::int64_t) (longMultitrack().settings.seconds * rate);
    Kit kit (channels, true, start, {}, tracks);
    if (! kit.loaded())
        return std::nullopt;
    // The Drum Bus's kick tracker analyses on its own thread in real time: the test's pace.
    kit.play (0, n);
    for (auto* k : kit.instances)
    {
        EXPECT_EQ (k->stats.nonFinite, 0) << k->name;
        EXPECT_LT (k->stats.peak[0], 1.0) << k->name; // the output limiter never acted
    }
    EXPECT_EQ (kit["on"].latency, kit["onQuiet"].latency);
    EXPECT_GT (kit["on"].latency, kit["off"].latency); // BD Thru's own delay

    // Every bus's output read at the input position it belongs to (its latency later), and the
    // Kick's output where the group hears it (delayed as the kit lines the channels up), through
    // the buses' input trim.
    int longest = 0;
    for (const auto& name : all)
        longest = std::max (longest, kit[name].latency);
    const int kickDelay = longest - kit["kick"].latency;
    const double trim = juce::Decibels::decibelsToGain (trimDb), quiet = juce::Decibels::decibelsToGain (quietDb);
    // From 6 s, when the tracker has long locked, to the end less the longest latency.
    const auto from = (std::int64_t) (6.0 * rate), to = n - 4096;
    auto at = [&] (const char* name, int c, std::int64_t i) { auto& k = kit[name]; return (double) k.output.getSample (c, (int) (i + k.latency)); };
    double eOn = 0, eOff = 0, eKick = 0, eMismatch = 0, eAdded = 0;
    for (int c = 0; c < 2; ++c)
        for (auto i = from; i < to; ++i)
        {
            const double loud = at ("on", c, i), soft = at ("onQuiet", c, i);
            const double processedOn = (loud - soft) / (1.0 - quiet), putBack = (soft - quiet * loud) / (1.0 - quiet);
            const double processedRest = at ("rest", c, i);
            const double kickOn = processedOn - processedRest, kickOff = at ("off", c, i) - processedRest;
            const double kick = trim * kit["kick"].output.getSample (c, (int) (i - kickDelay));
            eOn += kickOn * kickOn;
            eOff += kickOff * kickOff;
            eKick += kick * kick;
            eMismatch += (putBack - kick) * (putBack - kick);
            eAdded += (loud - processedRest) * (loud - processedRest);
        }
    EXPECT_GT (eOff, 0.0);
    EXPECT_GT (eKick, 0.0);
    auto ratio = [] (double a, double b) { return 10.0 * std::log10 (std::max (a, 1e-30) / std::max (b, 1e-30)); };
    return KickOutFigures { ratio (eOn, eOff), ratio (eMismatch, eKick), ratio (eAdded, eKick) };
}
} // namespace

TEST (KitSystem, TheDrumBusTakesTheKickOutOfItsProcessingAndPutsItBack)
{
    // Two balances of one kit: the close microphones forward (the toms, the overheads and the
    // room 24 dB down), and every channel at its own default level. BD Thru removes only while
    // the Kick's output explains the bus's band around 150 Hz well (a gate on the residual):
    // with the toms, which ring in that band, and the overheads and room, whose kick arrives
    // at other delays, all at full level it holds off, and then it must leave the kick as it is.
    const auto forward = kickOut ({ { "tom1", "-24" }, { "tom2", "-24" }, { "overhead", "-24" }, { "room", "-24" } }, 800'000'000);
    const auto flat = kickOut ({}, 810'000'000);
    ASSERT_TRUE (forward && flat);
    const auto table = printTable ("The Drum Bus with the Kick taken out (BD Thru Full against Off, Squash at 8 dB, Dist 40 %; 6 s to 12.9 s)",
                { "group balance", "the Kick's part of the processed group (dB)", "the kick put back less the Kick's output (dB)",
                  "the output less the group without the Kick, against the Kick's output (dB)" },
                { { "toms, overheads and room -24 dB", fixed (forward->depth, 1), fixed (forward->mismatch, 1), fixed (forward->added, 1) },
                  { "every channel at its default level", fixed (flat->depth, 1), fixed (flat->mismatch, 1), fixed (flat->added, 1) } });
    // Full takes most of the kick out of the processing (the bus's own figure, on a plain group
    // of the real Kick and a snare, is about 25 dB) and puts back the Kick's own output.
    EXPECT_LT (forward->depth, -12.0);
    EXPECT_LT (forward->mismatch, -12.0);
    // Where it holds off it neither adds kick to the processing nor puts back more than it took.
    EXPECT_LT (flat->depth, 1.0);
    EXPECT_LT (flat->mismatch, 1.0);
    writePage ("kick-out.md", "# The Drum Bus with the Kick taken out\n\nThe Drum Bus as the group of every channel of the kit "
                              "(the kit's delay compensation lines the channels up), on the generated multitrack (seed 7).\n" + table);
}

#endif

#endif

TEST (KitSystem, RealTimeFactorOnOneThreadAndOnOwnThreads)
{
    // Figures, not checks: the kit played as fast as it goes, all instances on one thread and
    // each on its own (real-time factor: processing time over audio time).
    const auto n = (std::int64_t) (3.0 * rate);
    std::vector<std::vector<std::string>> rows;
    for (const bool own : { false, true })
    {
        Kit kit (kitChannels(), own, own ? 600'000'000 : 610'000'000);
        ASSERT_TRUE (kit.loaded());
        kit.play (0, n, 0.0);
        double busy = 0.0;
        for (auto* k : kit.instances)
        {
            busy += k->busySeconds;
            EXPECT_EQ (k->stats.nonFinite, 0);
            rows.push_back ({ own ? "own threads" : "one thread", k->name, fixed (k->busySeconds / 3.0, 4) });
        }
        rows.push_back ({ own ? "own threads" : "one thread", "whole kit (CPU)", fixed (busy / 3.0, 4) });
        rows.push_back ({ own ? "own threads" : "one thread", "whole kit (wall)", fixed (kit.runner->wallSeconds / 3.0, 4) });
    }
    writePage ("cost.md", "# The kit's cost\n" + printTable ("Real-time factor (48 kHz, 512-sample blocks, default settings; lower is faster)",
                                                             { "threads", "instance", "real-time factor" }, rows));
}

TEST (KitSystem, FaultsInTheMiddleOfARunLeaveTheOthersWorking)
{
    // Mid-run: the Snare Bottom's thread held up for a second at 2.5 s while the others go on;
    // the Kick deleted at 5 s and made again from its state half a second later; the whole kit
    // prepared again at 96 kHz at 6.5 s. Nothing non-finite comes out, the Snare keeps writing its reference, and the
    // channels keep their locks through the removal and the stall (the Kick's comes back with its
    // state); after the rate change each measures again, which the table shows.
    const auto n = (std::int64_t) (seconds * rate);
    Kit kit (kitChannels(), true, 700'000'000);
    ASSERT_TRUE (kit.loaded());
    juce::MemoryBlock kickState;
    bool rateChanged = false;
    std::map<std::string, host::LockReading> beforeRateChange;
    kit.play (0, n, pace, [&] (std::int64_t next, std::int64_t) {
        auto& kick = kit["kick"];
        if (next >= (std::int64_t) (5.0 * rate) && next < (std::int64_t) (5.5 * rate) && kick.plugin != nullptr)
        {
            kick.plugin->getStateInformation (kickState);
            kick.plugin->releaseResources();
            kick.plugin.reset();
        }
        if (next >= (std::int64_t) (5.5 * rate) && kick.plugin == nullptr)
        {
            kick.plugin = test::loadBundle (test::kickBundle, kit.runner->settings.sampleRate, block);
            ASSERT_NE (kick.plugin, nullptr);
            kick.plugin->setStateInformation (kickState.getData(), (int) kickState.getSize());
            kit.runner->prepareInstance (kick);
            const auto saved = host::readLock (kickState), back = host::readLock (*kick.plugin);
            EXPECT_TRUE (saved.locked);
            EXPECT_EQ (back.locked, saved.locked);
            EXPECT_EQ (back.lagAt48k, saved.lagAt48k);
        }
#ifdef AMBRELO_BUNDLE_SNAREBOTTOM
        auto& bottom = kit["snarebottom"];
        if (next >= (std::int64_t) (2.5 * rate) && bottom.stalledUntil == std::numeric_limits<std::int64_t>::min())
            bottom.stalledUntil = 700'000'000 + next + (std::int64_t) rate;
#endif
        if (next >= (std::int64_t) (6.5 * rate) && ! rateChanged)
        {
            rateChanged = true;
            for (auto* k : kit.instances)
                beforeRateChange[k->name] = host::readLock (*k->plugin);
            kit.runner->settings.sampleRate = 96000.0;
            kit.runner->timeline.sampleRate = 96000.0;
            for (auto* k : kit.instances)
                kit.runner->prepareInstance (*k);
        }
    });

    std::vector<std::vector<std::string>> rows;
    for (auto* k : kit.instances)
    {
        EXPECT_EQ (k->stats.nonFinite, 0) << k->name;
        const auto& lock = kit.lockOf (k->name).last;
        const auto& atChange = beforeRateChange[k->name];
        rows.push_back ({ k->name, std::to_string (k->stats.blocks), std::to_string (k->missedBlocks), std::to_string (k->stats.nonFinite),
                          atChange.locked ? std::to_string (atChange.lagAt48k) : "not locked",
                          lock.locked ? std::to_string (lock.lagAt48k) : "not locked" });
        if (k->name != "snare" && k->name != "drumbus")
        {
            EXPECT_TRUE (atChange.locked) << k->name;
        }
    }
#ifdef AMBRELO_BUNDLE_SNAREBOTTOM
    EXPECT_GT (kit["snarebottom"].missedBlocks, 80);
#endif
    const auto bus = host::readBus();
    EXPECT_EQ (bus.streams[0].lastPos, 700'000'000 + n - 1);
    writePage ("faults.md", "# Faults in the middle of a run\n" + printTable ("Faults in the middle of a run", { "instance", "blocks played", "blocks missed", "non-finite samples", "lock at 6.5 s, before the rate change (48 kHz samples)", "lock at the end, 1.5 s after it" }, rows));
}

#endif
