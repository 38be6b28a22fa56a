#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A generated drum multitrack whose every path is known: the sources (drums and cymbals) are
// placed in a room, each microphone hears each source after the time sound takes to cover the
// distance, at a level that falls with distance and with the microphone's rejection, through a
// gentle linear-phase high cut. Everything follows from the seed, so a test can compare what the
// plug-ins measure against the truth.
namespace ambrelo::kit
{
inline constexpr double speedOfSound = 343.0; // m/s

struct Point
{
    double x = 0, y = 0, z = 0;
};

enum class SourceKind
{
    kick,
    snare,
    tom,
    hihat,
    cymbal
};

struct Source
{
    std::string name;
    SourceKind kind;
    Point at;
    double pitchHz; // the body's pitch; noise sources ignore it
};

struct Microphone
{
    std::string name;    // channel name: a mono track's, or "overhead.L" for a pair's
    std::string track;   // the track it belongs to
    Point at;
    std::string aimedAt; // the source it is placed for ("" for the overheads and the room)
    double rejection;    // gain on every other source (cardioid off-axis, shells in the way)
    int polarity;        // -1 when the microphone faces the other side of its source's head
};

/** One source reaching one microphone. */
struct Path
{
    std::string source, microphone;
    double distance;     // metres
    double delaySamples; // distance / speedOfSound · rate, fractional
    double gain;         // linear
    int polarity;        // +1 or -1
    double highCutHz;    // where the path's gentle high cut is 3 dB down (0: none, the direct path)
    bool bleed;          // a cymbal reaching a drum microphone
};

struct Hit
{
    std::string source;
    std::int64_t at; // sample at the source
    float velocity;  // 0..1
};

struct Track
{
    std::string name;
    std::vector<std::string> microphones;     // one per channel
    std::vector<std::vector<float>> channels; // [channel][sample]
};

/** Where one channel's sync should lock against the reference (the snare top): the snare as
    this microphone hears it, lined up with the snare as the snare top hears it. Every common
    source gives the correlation a peak of its own; the rival is the strongest other one, by
    what both microphones hear of it in the channel's band. */
struct SyncTruth
{
    std::string microphone;
    double lagSamples = 0; // > 0: the channel hears the snare later than the snare top
    int polarity = 1;
    std::string rival;     // the strongest other common source
    double rivalLagSamples = 0;
    double rivalShare = 0; // its common band energy over the snare's (0: none)
};

struct MultitrackSettings
{
    std::uint32_t seed = 1;
    double sampleRate = 48000.0;
    double seconds = 6.0;
    double bpm = 120.0;
    /** Where the blast section starts, as a share of the length (0..1; 1: none). */
    double blastFrom = 2.0 / 3.0;
    /** Noise floor of every microphone, dBFS. */
    double noiseDb = -72.0;
};

struct DrumMultitrack
{
    MultitrackSettings settings;
    std::vector<Source> sources;
    std::vector<Microphone> microphones;
    std::vector<Path> paths;
    std::vector<Hit> hits;
    std::vector<Track> tracks;

    const Track* track (const std::string& name) const;
    const Path* path (const std::string& source, const std::string& microphone) const;
    /** The sync truth of a microphone for a band (the channel's sync band), against "snareTop". */
    SyncTruth syncTruth (const std::string& microphone, double lowHz, double highHz) const;
    /** Onsets of one source's hits as they reach a microphone (rounded samples). */
    std::vector<std::int64_t> onsetsAt (const std::string& source, const std::string& microphone) const;
    /** The part of a microphone's signal that one source puts there (the same rendering as the track). */
    std::vector<float> sourceAt (const std::string& source, const std::string& microphone) const;
    /** The dry signal of one source (before any path). */
    std::vector<float> drySource (const std::string& source) const;
};

/** The kit: kick, snare top and bottom (inverted), two toms, hihat, a stereo overhead pair and a
    room pair, from a groove with a tom fill and a blast section, with a crash on top. */
DrumMultitrack makeDrumMultitrack (const MultitrackSettings& settings);

/** The truth as plain text, one path per line, and the sync truth of every microphone for the
    given bands ("name lowHz highHz" per line of `bands`). */
std::string truthText (const DrumMultitrack& kit, const std::vector<std::pair<std::string, std::pair<double, double>>>& bands);
} // namespace ambrelo::kit
