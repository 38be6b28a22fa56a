#include "DrumMultitrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

namespace ambrelo::kit
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** A small generator of our own: the standard distributions differ between libraries, and the
    tracks must be the same everywhere for a seed. */
struct Random
{
    std::uint64_t state;
    explicit Random (std::uint32_t seed) : state (0x9E3779B97F4A7C15ull ^ seed) {}
    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (std::uint32_t) (state >> 33);
    }
    double uniform() { return (double) next() / 2147483648.0; }  // [0, 1)
    double bipolar() { return 2.0 * uniform() - 1.0; }           // [-1, 1)
};

double distance (const Point& a, const Point& b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool isCymbal (SourceKind k) { return k == SourceKind::hihat || k == SourceKind::cymbal; }

/** One hit of a source, velocity 1, at sample 0. */
std::vector<float> hitSound (const Source& s, double sr, Random& rng)
{
    const double seconds = s.kind == SourceKind::kick ? 0.5
                         : s.kind == SourceKind::snare ? 0.4
                         : s.kind == SourceKind::tom ? 0.8
                         : s.kind == SourceKind::hihat ? 0.15
                                                       : 2.5;
    std::vector<float> x ((size_t) (seconds * sr));
    double phase = 0.0, prev = 0.0, prev2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / sr;
        const double noise = rng.bipolar();
        // Twice differenced noise: the bright part of snares and cymbals.
        const double bright = noise - 2.0 * prev + prev2;
        prev2 = prev;
        prev = noise;
        double y = 0.0;
        switch (s.kind)
        {
            case SourceKind::kick:
                phase += 2.0 * pi * (s.pitchHz + 90.0 * std::exp (-t / 0.03)) / sr;
                y = 0.9 * std::exp (-t / 0.25) * std::sin (phase) + 0.3 * std::exp (-t / 0.003) * noise;
                break;
            case SourceKind::snare:
                phase += 2.0 * pi * s.pitchHz / sr;
                y = std::exp (-t / 0.08) * (0.6 * std::sin (phase) + 0.3 * std::sin (1.74 * phase))
                  + 0.25 * std::exp (-t / 0.15) * bright;
                break;
            case SourceKind::tom:
                phase += 2.0 * pi * s.pitchHz * (1.0 + 0.3 * std::exp (-t / 0.05)) / sr;
                y = 0.8 * std::exp (-t / 0.35) * std::sin (phase) + 0.1 * std::exp (-t / 0.004) * noise;
                break;
            case SourceKind::hihat: y = 0.18 * std::exp (-t / 0.04) * bright; break;
            case SourceKind::cymbal: y = 0.15 * std::exp (-t / 1.2) * bright * std::min (1.0, t / 0.002 + 0.2); break;
        }
        x[i] = (float) y;
    }
    return x;
}

/** A path's rendering of a dry signal: a fractional delay (four-point Lagrange), the gain and
    polarity, then a three-tap linear-phase high cut read centred (one sample ahead of the
    delayed signal, which is delayed one sample more for it), so the path's delay is exactly the
    distance's. */
void addPath (const std::vector<float>& dry, const Path& p, double sideTap, std::vector<float>& out)
{
    const double delay = p.delaySamples + (sideTap > 0.0 ? 1.0 : 0.0);
    const auto whole = (std::int64_t) std::floor (delay);
    const double f = delay - (double) whole;
    // Lagrange weights for taps at whole-1 .. whole+2 samples back... written as x[n - whole - k].
    const double d = f + 1.0; // position of the wanted point from the tap at whole - 1
    const double w0 = -(d - 1) * (d - 2) * (d - 3) / 6.0;
    const double w1 = d * (d - 2) * (d - 3) / 2.0;
    const double w2 = -d * (d - 1) * (d - 3) / 2.0;
    const double w3 = d * (d - 1) * (d - 2) / 6.0;
    const double g = p.gain * p.polarity;
    const auto n = (std::int64_t) out.size();
    const auto at = [&dry] (std::int64_t i) { return i >= 0 && i < (std::int64_t) dry.size() ? (double) dry[(size_t) i] : 0.0; };

    std::vector<double> delayed ((size_t) n + 2);
    for (std::int64_t i = 0; i < n + 2; ++i)
    {
        const std::int64_t base = i - whole + 1; // the tap at whole - 1 samples back
        delayed[(size_t) i] = w0 * at (base) + w1 * at (base - 1) + w2 * at (base - 2) + w3 * at (base - 3);
    }
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double y = sideTap > 0.0
                           ? sideTap * delayed[(size_t) i] + (1.0 - 2.0 * sideTap) * delayed[(size_t) i + 1] + sideTap * delayed[(size_t) i + 2]
                           : delayed[(size_t) i];
        out[(size_t) i] += (float) (g * y);
    }
}

/** The high cut's side tap of a path: none for the direct path, growing with distance (at most
    0.25, where the cut reaches zero at the Nyquist frequency). */
double sideTapFor (const Path& p) { return p.highCutHz <= 0.0 ? 0.0 : std::min (0.25, 0.06 + 0.06 * p.distance); }

/** Band energy through a second-order high pass and low pass (RBJ, Q 0.707). */
double bandEnergy (const std::vector<float>& x, double sr, double lowHz, double highHz)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        double process (double v)
        {
            const double y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b2 * v - a2 * y;
            return y;
        }
    };
    auto design = [sr] (double hz, bool high)
    {
        const double w = 2.0 * pi * std::clamp (hz, 1.0, 0.45 * sr) / sr, c = std::cos (w), al = std::sin (w) / (2.0 * 0.7071);
        const double a0 = 1.0 + al;
        Biquad q;
        q.b0 = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
        q.b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
        q.b2 = q.b0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - al) / a0;
        return q;
    };
    auto hp = design (lowHz, true), lp = design (highHz, false);
    double e = 0.0;
    for (float v : x)
    {
        const double y = lp.process (hp.process (v));
        e += y * y;
    }
    return e;
}
} // namespace

const Track* DrumMultitrack::track (const std::string& name) const
{
    for (const auto& t : tracks)
        if (t.name == name)
            return &t;
    return nullptr;
}

const Path* DrumMultitrack::path (const std::string& source, const std::string& microphone) const
{
    for (const auto& p : paths)
        if (p.source == source && p.microphone == microphone)
            return &p;
    return nullptr;
}

std::vector<float> DrumMultitrack::drySource (const std::string& source) const
{
    const auto n = (std::int64_t) std::llround (settings.seconds * settings.sampleRate);
    std::vector<float> dry ((size_t) n);
    // Each hit's sound from its own generator, seeded by the kit's seed and the hit, so one
    // source's dry track does not depend on the others.
    std::uint32_t index = 0;
    for (const auto& h : hits)
    {
        ++index;
        if (h.source != source)
            continue;
        const auto s = std::find_if (sources.begin(), sources.end(), [&] (const Source& x) { return x.name == source; });
        Random rng (settings.seed * 7919u + index * 104729u);
        const auto sound = hitSound (*s, settings.sampleRate, rng);
        for (size_t i = 0; i < sound.size() && h.at + (std::int64_t) i < n; ++i)
            dry[(size_t) (h.at + (std::int64_t) i)] += h.velocity * sound[i];
    }
    return dry;
}

std::vector<float> DrumMultitrack::sourceAt (const std::string& source, const std::string& microphone) const
{
    const auto n = (std::int64_t) std::llround (settings.seconds * settings.sampleRate);
    std::vector<float> out ((size_t) n);
    if (const auto* p = path (source, microphone))
        addPath (drySource (source), *p, sideTapFor (*p), out);
    return out;
}

std::vector<std::int64_t> DrumMultitrack::onsetsAt (const std::string& source, const std::string& microphone) const
{
    std::vector<std::int64_t> onsets;
    const auto* p = path (source, microphone);
    for (const auto& h : hits)
        if (h.source == source)
            onsets.push_back (h.at + (p != nullptr ? (std::int64_t) std::llround (p->delaySamples) : 0));
    return onsets;
}

SyncTruth DrumMultitrack::syncTruth (const std::string& microphone, double lowHz, double highHz) const
{
    SyncTruth truth;
    truth.microphone = microphone;
    double snare = 0.0, rival = 0.0;
    for (const auto& s : sources)
    {
        const auto* own = path (s.name, microphone);
        const auto* ref = path (s.name, "snareTop");
        if (own == nullptr || ref == nullptr)
            continue;
        // What both microphones hear of this source in the band: the cross term that its
        // correlation peak comes from.
        const double w = own->gain * ref->gain * bandEnergy (drySource (s.name), settings.sampleRate, lowHz, highHz);
        if (s.kind == SourceKind::snare)
        {
            snare = w;
            truth.lagSamples = own->delaySamples - ref->delaySamples;
            truth.polarity = own->polarity * ref->polarity;
        }
        else if (w > rival)
        {
            rival = w;
            truth.rival = s.name;
            truth.rivalLagSamples = own->delaySamples - ref->delaySamples;
        }
    }
    truth.rivalShare = snare > 0.0 ? rival / snare : 0.0;
    return truth;
}

DrumMultitrack makeDrumMultitrack (const MultitrackSettings& settings)
{
    DrumMultitrack kit;
    kit.settings = settings;
    const double sr = settings.sampleRate;
    const auto n = (std::int64_t) std::llround (settings.seconds * sr);

    // Positions in metres: x to the drummer's right, y away from the drummer, z up.
    kit.sources = {
        { "kick", SourceKind::kick, { 0.0, 0.0, 0.35 }, 48.0 },
        { "snare", SourceKind::snare, { -0.25, 0.25, 0.65 }, 190.0 },
        { "tom1", SourceKind::tom, { 0.05, 0.45, 0.85 }, 140.0 },
        { "tom2", SourceKind::tom, { 0.55, 0.2, 0.6 }, 88.0 },
        { "hihat", SourceKind::hihat, { -0.55, 0.35, 0.95 }, 0.0 },
        { "crash", SourceKind::cymbal, { -0.35, 0.8, 1.35 }, 0.0 },
    };
    kit.microphones = {
        { "kick", "kick", { 0.0, 0.1, 0.35 }, "kick", 0.1, 1 }, // inside the shell
        { "snareTop", "snareTop", { -0.25, 0.17, 0.7 }, "snare", 0.3, 1 },
        { "snareBottom", "snareBottom", { -0.25, 0.25, 0.45 }, "snare", 0.3, -1 },
        { "tom1", "tom1", { 0.05, 0.37, 0.92 }, "tom1", 0.3, 1 },
        { "tom2", "tom2", { 0.55, 0.12, 0.68 }, "tom2", 0.3, 1 },
        { "hihat", "hihat", { -0.55, 0.25, 1.05 }, "hihat", 0.4, 1 },
        { "overhead.L", "overhead", { -0.45, 0.3, 1.8 }, "", 1.0, 1 },
        { "overhead.R", "overhead", { 0.35, 0.3, 1.8 }, "", 1.0, 1 },
        { "room.L", "room", { -1.5, 2.8, 1.5 }, "", 1.0, 1 },
        { "room.R", "room", { 1.5, 2.8, 1.5 }, "", 1.0, 1 },
    };

    for (const auto& m : kit.microphones)
    {
        // Level: inverse distance from 10 cm, the microphone trimmed so its nearest source is
        // near full scale; the sources it is not aimed at come in through its rejection.
        double nearest = 1e9;
        for (const auto& s : kit.sources)
            nearest = std::min (nearest, distance (s.at, m.at));
        for (const auto& s : kit.sources)
        {
            Path p;
            p.source = s.name;
            p.microphone = m.name;
            p.distance = distance (s.at, m.at);
            p.delaySamples = p.distance / speedOfSound * sr;
            const bool aimed = m.aimedAt == s.name;
            p.gain = nearest / p.distance * (m.aimedAt.empty() || aimed ? 1.0 : m.rejection);
            p.polarity = aimed ? m.polarity : 1;
            p.bleed = ! m.aimedAt.empty() && ! aimed && isCymbal (s.kind);
            p.highCutHz = aimed ? 0.0 : 1.0;
            kit.paths.push_back (p);
        }
    }
    // The high cut's -3 dB point, from its side tap.
    for (auto& p : kit.paths)
    {
        const double a = sideTapFor (p);
        if (a <= 0.0)
            continue;
        const double c = 1.0 - (1.0 - std::sqrt (0.5)) / (2.0 * a);
        p.highCutHz = c >= -1.0 ? std::acos (c) / (2.0 * pi) * sr : sr / 2.0;
    }

    // The pattern on a sixteenth grid: a groove with a tom fill in the bar before the blast,
    // then a blast beat (kick and snare alternating on every sixteenth) with the crash on the
    // quarters.
    Random rng (settings.seed);
    const double step = 60.0 / settings.bpm / 4.0;
    const double blastAt = std::clamp (settings.blastFrom, 0.0, 1.0) * settings.seconds;
    const auto steps = (int) std::floor (settings.seconds / step);
    const int blastStep = (int) std::ceil (blastAt / step);
    auto add = [&] (const char* source, int s, double level)
    {
        const double jitter = 0.001 * rng.bipolar(); // a drummer is never on the grid
        const auto at = (std::int64_t) std::llround (std::max (0.0, s * step + jitter) * sr);
        if (at < n)
            kit.hits.push_back ({ source, at, (float) (level * (0.8 + 0.2 * rng.uniform())) });
    };
    for (int s = 0; s < steps; ++s)
    {
        const int inBar = s % 16;
        const bool fillBar = s < blastStep && s + 16 - inBar >= blastStep && blastStep < steps;
        if (s < blastStep)
        {
            if (inBar == 0 || inBar == 8 || (inBar == 10 && rng.uniform() < 0.5))
                add ("kick", s, 1.0);
            if ((inBar == 4 || inBar == 12) && ! (fillBar && inBar == 12))
                add ("snare", s, 1.0);
            if (inBar % 2 == 0 && ! (fillBar && inBar >= 12))
                add ("hihat", s, inBar % 4 == 0 ? 1.0 : 0.7);
            if (fillBar && (inBar == 12 || inBar == 13))
                add ("tom1", s, 1.0);
            if (fillBar && (inBar == 14 || inBar == 15))
                add ("tom2", s, 1.0);
            if (s == 0)
                add ("crash", s, 1.0);
        }
        else
        {
            add ((s - blastStep) % 2 == 0 ? "kick" : "snare", s, 0.9);
            if ((s - blastStep) % 4 == 0)
                add ("crash", s, 0.8);
        }
    }
    std::stable_sort (kit.hits.begin(), kit.hits.end(), [] (const Hit& a, const Hit& b) { return a.at < b.at; });

    // The tracks: every source along every path into each microphone, and its own noise floor.
    std::map<std::string, std::vector<float>> dry;
    for (const auto& s : kit.sources)
        dry[s.name] = kit.drySource (s.name);
    const double noise = std::pow (10.0, settings.noiseDb / 20.0) * std::sqrt (3.0);
    Random noiseRng (settings.seed ^ 0xA5A5A5A5u);
    for (const auto& m : kit.microphones)
    {
        auto t = std::find_if (kit.tracks.begin(), kit.tracks.end(), [&] (const Track& x) { return x.name == m.track; });
        if (t == kit.tracks.end())
        {
            kit.tracks.push_back ({ m.track, {}, {} });
            t = kit.tracks.end() - 1;
        }
        std::vector<float> x ((size_t) n);
        for (const auto& p : kit.paths)
            if (p.microphone == m.name)
                addPath (dry[p.source], p, sideTapFor (p), x);
        for (auto& v : x)
            v += (float) (noise * noiseRng.bipolar());
        t->microphones.push_back (m.name);
        t->channels.push_back (std::move (x));
    }
    return kit;
}

std::string truthText (const DrumMultitrack& kit, const std::vector<std::pair<std::string, std::pair<double, double>>>& bands)
{
    std::ostringstream o;
    char line[512];
    o << "# Generated drum multitrack: seed " << kit.settings.seed << ", " << kit.settings.sampleRate << " Hz, "
      << kit.settings.seconds << " s, " << kit.settings.bpm << " bpm, blast from " << kit.settings.blastFrom * kit.settings.seconds
      << " s, noise " << kit.settings.noiseDb << " dBFS\n";
    o << "# tracks:";
    for (const auto& t : kit.tracks)
    {
        o << " " << t.name << "(";
        for (size_t i = 0; i < t.microphones.size(); ++i)
            o << (i > 0 ? "," : "") << t.microphones[i];
        o << ")";
    }
    o << "\n# path: source microphone distance_m delay_samples gain_dB polarity highcut_Hz(0=none) bleed\n";
    for (const auto& p : kit.paths)
    {
        std::snprintf (line, sizeof line, "path %s %s %.4f %.3f %.2f %+d %.0f %s\n", p.source.c_str(), p.microphone.c_str(),
                       p.distance, p.delaySamples, 20.0 * std::log10 (p.gain), p.polarity, p.highCutHz, p.bleed ? "bleed" : "-");
        o << line;
    }
    o << "# sync: microphone band_low_Hz band_high_Hz lag_samples polarity rival rival_lag_samples rival_share\n";
    for (const auto& [mic, band] : bands)
    {
        const auto t = kit.syncTruth (mic, band.first, band.second);
        std::snprintf (line, sizeof line, "sync %s %.0f %.0f %.3f %+d %s %.3f %.3f\n", mic.c_str(), band.first, band.second,
                       t.lagSamples, t.polarity, t.rival.empty() ? "-" : t.rival.c_str(), t.rivalLagSamples, t.rivalShare);
        o << line;
    }
    o << "# hit: source sample velocity\n";
    for (const auto& h : kit.hits)
    {
        std::snprintf (line, sizeof line, "hit %s %lld %.3f\n", h.source.c_str(), (long long) h.at, h.velocity);
        o << line;
    }
    return o.str();
}
} // namespace ambrelo::kit
