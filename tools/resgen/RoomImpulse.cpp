#include "RoomImpulse.h"

#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace ambrelo::resgen
{
namespace
{
constexpr double speedOfSound = 343.0;
// Image sources stop here; the diffuse tail takes over from the mixing time on.
constexpr double earlyEnd = 0.12;
constexpr double earlyFadeStart = 0.06;
constexpr int maxBucket = 5;

double imageCoordinate (int index, double size, double pos)
{
    return (index % 2 == 0) ? index * size + pos : (index + 1) * size - pos;
}

/** Adds a band-limited impulse at a fractional delay (Hann-windowed sinc, 16 taps). */
void addImpulse (std::vector<double>& out, double delaySamples, double gain)
{
    const int centre = (int) std::floor (delaySamples);
    for (int k = -7; k <= 8; ++k)
    {
        const int index = centre + k;
        if (index < 0 || index >= (int) out.size())
            continue;
        const double x = index - delaySamples;
        const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.5 + 0.5 * std::cos (std::numbers::pi * x / 8.5);
        out[(size_t) index] += gain * sinc * window;
    }
}

/** Early reflections of one microphone, darker with every wall they met. */
std::vector<double> earlyReflections (const RoomSpec& room, const double* mic, int n)
{
    const auto& roomSize = room.size;
    const auto& reflectance = room.reflectance;
    const auto& source = room.source;
    std::vector<std::vector<double>> buckets (maxBucket + 1, std::vector<double> ((size_t) n, 0.0));
    Noise scatter (0x7265666c65637473ull + (std::uint64_t) (mic[0] * 1000.0));
    const int range = 8;

    for (int ix = -range; ix <= range; ++ix)
        for (int iy = -range; iy <= range; ++iy)
            for (int iz = -range; iz <= range; ++iz)
            {
                const int index[3] = { ix, iy, iz };
                double distanceSquared = 0.0, gain = 1.0;
                int order = 0;
                for (int a = 0; a < 3; ++a)
                {
                    const double d = imageCoordinate (index[a], roomSize[a], source[a]) - mic[a];
                    distanceSquared += d * d;
                    gain *= std::pow (reflectance[a], std::abs (index[a]));
                    order += std::abs (index[a]);
                }
                const double distance = std::sqrt (distanceSquared);
                const double time = distance / speedOfSound;
                if (time >= earlyEnd)
                    continue;
                // Real walls are not perfect mirrors: later reflections scatter a little in level.
                const double jitter = order >= 2 ? 1.0 + 0.15 * scatter.uniform() : 1.0;
                double level = gain * jitter / distance;
                if (order == 0)
                    level *= room.directGain;
                if (time > earlyFadeStart)
                    level *= 0.5 + 0.5 * std::cos (std::numbers::pi * (time - earlyFadeStart) / (earlyEnd - earlyFadeStart));
                addImpulse (buckets[(size_t) std::min (order, maxBucket)], time * assetRate, level);
            }

    std::vector<double> sum ((size_t) n, 0.0);
    for (int b = 0; b <= maxBucket; ++b)
    {
        // Each wall takes some treble away; order 0 (the direct sound) stays open.
        Biquad absorb = Biquad::lowPass (std::min (18000.0, 20000.0 / (1.0 + 0.45 * b)), 0.6);
        for (int i = 0; i < n; ++i)
            sum[(size_t) i] += b == 0 ? buckets[0][(size_t) i] : absorb.process (buckets[(size_t) b][(size_t) i]);
    }
    return sum;
}

/** Exponentially decaying noise in three bands, bass lasting longest and treble shortest. */
std::vector<double> diffuseTail (const RoomSpec& room, std::uint64_t seed, int n, double onsetTime)
{
    const auto& rt60 = room.rt60;
    Noise noise (seed);
    Biquad lowSplit = Biquad::lowPass (250.0, 0.7071);
    Biquad highSplit = Biquad::highPass (4000.0, 0.7071);
    std::vector<double> out ((size_t) n, 0.0);
    const double ln1000 = std::log (1000.0);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / assetRate;
        const double w = noise.gaussian();
        const double low = lowSplit.process (w);
        const double high = highSplit.process (w);
        const double mid = w - low - high;
        if (t < onsetTime)
            continue;
        const double onset = 1.0 - std::exp (-(t - onsetTime) / 0.02);
        out[(size_t) i] = onset * (low * std::exp (-ln1000 * t / rt60[0]) + mid * std::exp (-ln1000 * t / rt60[1])
                                   + high * std::exp (-ln1000 * t / rt60[2]));
    }
    return out;
}

double rms (const std::vector<double>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / std::max (1, to - from));
}
} // namespace

const RoomSpec& kickRoom()
{
    // A 5.6 x 4.3 x 3.0 m room with hard walls and a wooden floor; the kick sits low near one wall
    // and the spaced pair (1.6 m apart) looks at the kit from the far side. Room microphones hear
    // the kit itself well below the room's build-up.
    static const RoomSpec room { .lengthSeconds = 1.1,
                                 .size = { 5.6, 4.3, 3.0 },
                                 .reflectance = { 0.86, 0.84, 0.78 },
                                 .source = { 2.8, 1.5, 0.45 },
                                 .microphones = { { { 2.0, 3.6, 1.7 }, { 3.6, 3.6, 1.7 } } },
                                 .directGain = 0.35,
                                 .rt60 = { 0.85, 0.7, 0.4 },
                                 .tailSeed = 0x7461696c00000000ull };
    return room;
}

const RoomSpec& snareRoom()
{
    // A larger, livelier 7.4 x 5.6 x 3.6 m live room with a brighter top: the snare sits at
    // waist height in the middle, the pair (2 m apart) is further out and higher, so the snare's
    // crack rings on in the room longer than the kick's body does.
    static const RoomSpec room { .lengthSeconds = 1.4,
                                 .size = { 7.4, 5.6, 3.6 },
                                 .reflectance = { 0.88, 0.87, 0.82 },
                                 .source = { 3.5, 2.2, 0.75 },
                                 .microphones = { { { 2.5, 4.9, 2.2 }, { 4.5, 4.9, 2.2 } } },
                                 .directGain = 0.3,
                                 .rt60 = { 0.95, 0.9, 0.6 },
                                 .tailSeed = 0x736e617265000000ull };
    return room;
}

const RoomSpec& tomRoom()
{
    // A 6.2 x 4.8 x 3.3 m room with a dark, dense build-up: the toms sit high at the kit's centre,
    // the pair (1.8 m apart) stands well away and low, so the toms' low mids bloom in the room.
    static const RoomSpec room { .lengthSeconds = 1.2,
                                 .size = { 6.2, 4.8, 3.3 },
                                 .reflectance = { 0.87, 0.86, 0.8 },
                                 .source = { 3.0, 2.0, 0.9 },
                                 .microphones = { { { 2.3, 4.1, 1.4 }, { 4.1, 4.1, 1.4 } } },
                                 .directGain = 0.32,
                                 .rt60 = { 0.95, 0.8, 0.45 },
                                 .tailSeed = 0x746f6d0000000000ull };
    return room;
}

std::array<std::vector<float>, 2> renderRoomImpulse (const RoomSpec& room)
{
    const auto& source = room.source;
    const int n = (int) std::lround (room.lengthSeconds * assetRate);
    const int fade = (int) std::lround (0.1 * assetRate);
    std::array<std::vector<double>, 2> channels;
    double peak = 0.0;

    for (int c = 0; c < 2; ++c)
    {
        const double* mic = room.microphones[(size_t) c].data();
        double direct = 0.0;
        for (int a = 0; a < 3; ++a)
            direct += (source[a] - mic[a]) * (source[a] - mic[a]);
        const double directTime = std::sqrt (direct) / speedOfSound;

        std::vector<double> early = earlyReflections (room, mic, n);
        // Independent noise per side keeps the tail decorrelated, as with a real spaced pair.
        std::vector<double> tail = diffuseTail (room, room.tailSeed + (std::uint64_t) c * 7919, n, directTime + 0.004);

        // Match the tail to the reflections where they hand over, so the build-up has no step.
        const int from = (int) (0.035 * assetRate), to = (int) (earlyFadeStart * assetRate);
        const double tailRms = rms (tail, from, to);
        const double tailGain = tailRms > 0.0 ? 0.8 * rms (early, from, to) / tailRms : 0.0;

        Biquad rumble = Biquad::highPass (40.0, 0.7071);
        Biquad air = Biquad::lowPass (12000.0, 0.7071);
        std::vector<double>& out = channels[(size_t) c];
        out.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            double v = air.process (rumble.process (early[(size_t) i] + tailGain * tail[(size_t) i]));
            if (i >= n - fade)
                v *= 0.5 + 0.5 * std::cos (std::numbers::pi * (i - (n - fade) + 1) / fade);
            out[(size_t) i] = v;
            peak = std::max (peak, std::abs (v));
        }
    }

    const double norm = peak > 0.0 ? std::pow (10.0, -1.0 / 20.0) / peak : 1.0;
    std::array<std::vector<float>, 2> result;
    for (int c = 0; c < 2; ++c)
    {
        result[(size_t) c].resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            result[(size_t) c][(size_t) i] = (float) (channels[(size_t) c][(size_t) i] * norm);
    }
    return result;
}
} // namespace ambrelo::resgen
