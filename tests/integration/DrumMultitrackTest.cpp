// The generated drum multitrack: the same tracks for a seed, and every path where its truth says.
#include "DrumMultitrack.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ambrelo::kit;

namespace
{
MultitrackSettings shortKit (std::uint32_t seed)
{
    MultitrackSettings s;
    s.seed = seed;
    s.seconds = 2.0;
    return s;
}

/** The lag (in samples, to within a tenth) at which b best matches a, by parabolic
    interpolation of the cross-correlation's peak. */
double lagOf (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    auto corr = [&] (int lag)
    {
        double s = 0.0;
        for (size_t i = (size_t) std::max (0, lag); i < a.size() && i - (size_t) lag < b.size(); ++i)
            s += (double) b[i] * a[i - (size_t) lag];
        return s;
    };
    int best = 0;
    double bestValue = -1e30;
    for (int lag = 0; lag <= maxLag; ++lag)
        if (const double v = std::abs (corr (lag)); v > bestValue)
        {
            bestValue = v;
            best = lag;
        }
    const double l = std::abs (corr (best - 1)), c = std::abs (corr (best)), r = std::abs (corr (best + 1));
    return best + 0.5 * (l - r) / (l - 2.0 * c + r);
}
} // namespace

TEST (DrumMultitrack, ASeedGivesTheSameTracksAndAnotherSeedOthers)
{
    const auto a = makeDrumMultitrack (shortKit (5)), b = makeDrumMultitrack (shortKit (5)), c = makeDrumMultitrack (shortKit (6));
    ASSERT_EQ (a.tracks.size(), 8u);
    for (size_t t = 0; t < a.tracks.size(); ++t)
    {
        EXPECT_EQ (a.tracks[t].channels, b.tracks[t].channels) << a.tracks[t].name;
        EXPECT_NE (a.tracks[t].channels, c.tracks[t].channels) << a.tracks[t].name;
        EXPECT_EQ (a.tracks[t].channels.size(), a.tracks[t].name == "overhead" || a.tracks[t].name == "room" ? 2u : 1u);
    }
    EXPECT_EQ (truthText (a, {}), truthText (b, {}));
}

TEST (DrumMultitrack, EveryPathIsDelayedByItsDistanceAndTheBottomIsInverted)
{
    const auto kit = makeDrumMultitrack (shortKit (2));
    // Each path of a few sources against its dry signal: the delay of the distance at 343 m/s,
    // to within a quarter of a sample (the peak found by parabolic interpolation), with the path's polarity.
    for (const auto& [source, mic] : std::vector<std::pair<const char*, const char*>> {
             { "snare", "snareTop" }, { "snare", "snareBottom" }, { "snare", "overhead.L" }, { "snare", "room.R" },
             { "kick", "snareTop" }, { "crash", "kick" }, { "hihat", "snareBottom" } })
    {
        SCOPED_TRACE (std::string (source) + " -> " + mic);
        const auto* p = kit.path (source, mic);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->delaySamples, p->distance / speedOfSound * kit.settings.sampleRate, 1e-9);
        const auto dry = kit.drySource (source), wet = kit.sourceAt (source, mic);
        // The cymbals are bright noise whose narrow peak the parabola fits less well.
        const bool bright = std::string (source) == "crash" || std::string (source) == "hihat";
        EXPECT_NEAR (lagOf (dry, wet, 600), p->delaySamples, bright ? 0.75 : 0.25);
        double agreement = 0.0;
        const auto shift = (size_t) std::llround (p->delaySamples);
        for (size_t i = shift; i < dry.size(); ++i)
            agreement += (double) wet[i] * dry[i - shift];
        EXPECT_EQ (agreement > 0 ? 1 : -1, p->polarity);
        EXPECT_EQ (p->bleed, std::string (mic) != "overhead.L" && std::string (mic) != "room.R"
                                 && (std::string (source) == "crash" || std::string (source) == "hihat"));
    }
    EXPECT_EQ (kit.path ("snare", "snareBottom")->polarity, -1);
    EXPECT_EQ (kit.path ("kick", "snareBottom")->polarity, 1);

    // The truth of a channel's sync is the snare's path against the snare top's.
    const auto t = kit.syncTruth ("overhead.L", 200, 3000);
    EXPECT_NEAR (t.lagSamples, kit.path ("snare", "overhead.L")->delaySamples - kit.path ("snare", "snareTop")->delaySamples, 1e-9);
    EXPECT_EQ (kit.syncTruth ("snareBottom", 80, 400).polarity, -1);
}

TEST (DrumMultitrack, ThePatternHasAGrooveAFillAndABlast)
{
    const auto kit = makeDrumMultitrack ({ .seed = 4, .sampleRate = 48000, .seconds = 6.0 });
    int blastSnares = 0, grooveSnares = 0, toms = 0;
    for (const auto& h : kit.hits)
    {
        EXPECT_GE (h.at, 0);
        EXPECT_LT (h.at, 6 * 48000);
        if (h.source == "snare")
            ++(h.at >= 4 * 48000 ? blastSnares : grooveSnares);
        toms += h.source == "tom1" || h.source == "tom2";
    }
    EXPECT_EQ (toms, 4);
    EXPECT_GE (grooveSnares, 3);
    EXPECT_EQ (blastSnares, 8); // every other sixteenth at 120 bpm for 2 s
}
