/*
 * Drives ClickLayer over synthetic kick tracks and checks when a click starts, how loud and long
 * it is, and how its filters are retuned. The helper runClick calls update once per chunk, detect
 * and then process on each sample, and snapToZero at the chunk's end. It returns the output minus
 * the dry input, with the samples on which clicks started. The last test splits detection from
 * playback by holding a chunk's hits back, and expects exactly the same audio.
 */
#include "KickTrack.h"
#include "layers/ClickLayer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrelo
{
namespace
{
struct ClickSettings
{
    float click = 70.0f, tightMs = 20.0f, driveDb = 12.0f;
    double freq = 2500.0, from = 200.0;
};

/** What the layer adds to the left channel of the track (detect and process per sample), and at
    which samples a hit set up a new click. */
struct ClickRun
{
    std::vector<float> added;
    std::vector<int> hits;
    /** Every hit the detector reported, with any velocity. */
    int reports = 0;
    float lastNorm = 1.0f;
};

ClickRun runClick (const test::KickTrack& t, const ClickSettings& s = {}, double sr = 48000.0)
{
    ClickLayer layer;
    layer.prepare (sr, 90.0);
    auto out = t;
    ClickRun r;
    test::runChunks (out.left, out.right, 512, [&] (float* const* ch, int numChannels, int start, int n)
                     {
                         layer.update (s.click, s.tightMs, s.driveDb, s.freq, s.from, false);
                         for (int i = 0; i < n; ++i)
                         {
                             // Detect has to read the sample before process adds the click to it
                             // in place; the other way round the detector would hear the layer's
                             // own click.
                             layer.detect (ch, numChannels, i);
                             const auto& d = layer.voice.detector;
                             // The lock-out stands at its full length only on the sample that set
                             // it, so a report counts once, whether or not a click follows.
                             r.reports += (d.lockout == d.lockoutSamples) ? 1 : 0;
                             // A click that is set up but not yet played looks like this. Process
                             // moves the envelope off 0, so the check has to stand between detect
                             // and process.
                             if (layer.voice.decay == 1.0f && layer.voice.envelope == 0.0f)
                                 r.hits.push_back (start + i);
                             layer.process (ch, numChannels, i);
                         }
                         layer.snapToZero();
                     });
    r.added.resize ((size_t) t.size());
    for (int i = 0; i < t.size(); ++i)
        r.added[(size_t) i] = out.left[(size_t) i] - t.left[(size_t) i];
    r.lastNorm = layer.voice.norm;
    return r;
}
} // namespace

TEST (ClickLayer, LevelAndDriveCurves)
{
    // Linear to 40 %, then exponential; the pieces meet at 0.12 and 100 % gives 1.1.
    const std::pair<float, float> levels[] = { { -10.0f, 0.0f }, { 0.0f, 0.0f }, { 20.0f, 0.06f }, { 40.0f, 0.12f },
                                               { 40.1f, 0.120444f }, { 100.0f, 1.1f }, { 150.0f, 1.1f } };
    // The linear slope is 0.003 per percent. At 40.1 % the exponential gives 0.12 * (1.1 /
    // 0.12)^(0.1 / 60) = 0.120444, where the straight line would give 0.1203, so this case tells
    // the pieces apart.
    for (const auto& [click, level] : levels)
        EXPECT_NEAR (ClickLayer::amountFor (click), level, 1.0e-5f) << click;

    const std::pair<float, float> drives[] = { { -6.0f, 1.0f }, { 0.0f, 1.0f }, { 20.0f, 10.0f }, { 60.0f, 1000.0f }, { 80.0f, 1000.0f } };
    // The gain is 10^(dB / 20) with the dB held between 0 and 60. The tolerance grows with it, as
    // floats near 1000 lie about 6e-5 apart, coarser than a fixed 1e-5.
    for (const auto& [db, gain] : drives)
        EXPECT_NEAR (ClickLayer::driveFor (db), gain, gain * 1.0e-5f) << db;
}

TEST (ClickLayer, ClicksRightAfterEveryKickAndNowhereElse)
{
    const auto t = test::makeKickTrack();
    const auto r = runClick (t);

    // One click per kick, set up once the detector's 6 ms capture is over; the snare bleed
    // between the kicks starts none.
    ASSERT_EQ (r.hits.size(), t.kickOnsets.size());
    // Kicks and clicks are paired by index, which the size check before makes valid.
    for (size_t k = 0; k < t.kickOnsets.size(); ++k)
    {
        const int onset = t.kickOnsets[k];
        EXPECT_NEAR (r.hits[k] - onset, test::ms (6.0), test::ms (1.0));
        EXPECT_GT (test::rms (r.added, r.hits[k], r.hits[k] + test::ms (10.0)), 0.01f) << k;
        // The click has died away long before the snare bleed arrives.
        EXPECT_EQ (test::peak (r.added, onset + test::ms (120.0), onset + test::ms (500.0)), 0.0f) << k;
    }
}

TEST (ClickLayer, TightShortensTheClick)
{
    const auto t = test::makeKickTrack();
    // Measures from the second click's start to the last sample above 5 % of its peak. As the
    // threshold follows the peak, a change in loudness alone doesn't count as a change in length.
    auto length = [&] (float tightMs)
    {
        ClickSettings s;
        s.tightMs = tightMs;
        const auto r = runClick (t, s);
        const int hit = r.hits[1];
        const float p = test::peak (r.added, hit, hit + test::ms (5.0));
        int last = hit;
        for (int i = hit; i < hit + test::ms (200.0); ++i)
            if (std::abs (r.added[(size_t) i]) > 0.05f * p)
                last = i;
        return last - hit;
    };
    EXPECT_GT (length (60.0f), 2 * length (15.0f));
}

TEST (ClickLayer, ZeroClickAddsNothing)
{
    ClickSettings s;
    s.click = 0.0f;
    const auto r = runClick (test::makeKickTrack(), s);
    EXPECT_FALSE (r.hits.empty()); // the detector still runs
    EXPECT_EQ (test::peak (r.added, 0, (int) r.added.size()), 0.0f);
}

TEST (ClickLayer, AHitMuchQuieterThanTheRecentOnesAddsNoClick)
{
    // Three loud kicks, then one at the level in the table.
    struct Case { float quietLevel; bool clicks; };
    for (const auto c : { Case { 0.2f, false }, Case { 0.7f, true } })
    {
        test::KickTrackSettings s;
        s.seconds = 1.2;
        s.kickIntervalMs = 300.0;
        s.snareBleed = 0.0f;
        auto t = test::makeKickTrack (s);
        const int last = t.kickOnsets[3];
        // Silence before it, so its onset stands out of the loud kick's tail.
        for (int i = t.kickOnsets[2] + test::ms (150.0); i < last; ++i)
            t.left[(size_t) i] = t.right[(size_t) i] = 0.0f;
        for (int i = last; i < t.size(); ++i)
        {
            // Dividing by kickLevel makes quietLevel the last kick's own level instead of a factor
            // on it.
            t.left[(size_t) i] *= c.quietLevel / s.kickLevel;
            t.right[(size_t) i] *= c.quietLevel / s.kickLevel;
        }
        const auto r = runClick (t);
        EXPECT_EQ (r.reports, 4); // the quiet hit is heard, with its own velocity
        const float added = test::peak (r.added, last, t.size());
        if (c.clicks)
            EXPECT_GT (added, 0.01f) << c.quietLevel;
        else
            EXPECT_EQ (added, 0.0f) << c.quietLevel;
    }
}

TEST (ClickLayer, QuietKicksAreNormalisedByAtMost24Db)
{
    // The level follower forgets slowly (2.5 s), so the kicks play long enough to be learnt.
    struct Case { float kickLevel; float minNorm, maxNorm; };
    // Level 0.1 is 5 dB short of -15 dBFS, a gain of 1.78; its range leaves room for the
    // follower's reading to differ from the kick's peak. Level 0.008 would need about 27 dB, or 22
    // times, and stops at 16.
    const Case cases[] = {
        { 0.8f, 1.0f, 1.0f },    // above -15 dBFS: left alone
        { 0.1f, 1.3f, 2.2f },    // -20 dBFS: brought up to -15 dBFS
        { 0.008f, 16.0f, 16.0f }, // about -42 dBFS: the 24 dB limit
    };
    for (const auto& c : cases)
    {
        test::KickTrackSettings s;
        // More than five times the follower's 2.5 s, and lastNorm is read after the whole run.
        s.seconds = 14.0;
        s.kickLevel = c.kickLevel;
        s.snareBleed = 0.0f;
        s.cymbalBleed = 0.0f;
        const auto r = runClick (test::makeKickTrack (s));
        ASSERT_FALSE (r.hits.empty()) << c.kickLevel;
        EXPECT_GE (r.lastNorm, c.minNorm) << c.kickLevel;
        EXPECT_LE (r.lastNorm, c.maxNorm) << c.kickLevel;
    }
}

TEST (ClickLayer, ToneAndSourceAreClamped)
{
    struct Case { double asked, tone, from; };
    // The asked value goes to both settings: the tone is held to 600 to 6000 Hz, the source to 60
    // to 600 Hz. At 300 the tone is raised while the source passes.
    const Case cases[] = { { 10.0, 600.0, 60.0 }, { 300.0, 600.0, 300.0 }, { 2500.0, 2500.0, 600.0 }, { 20000.0, 6000.0, 600.0 } };
    for (const double sr : { 44100.0, 192000.0 })
        for (const auto& c : cases)
        {
            ClickLayer layer;
            layer.prepare (sr, 90.0);
            layer.update (50.0f, 20.0f, 0.0f, c.asked, c.asked, false);
            EXPECT_EQ (layer.toneHz, c.tone) << c.asked;
            EXPECT_EQ (layer.fromHz, c.from) << c.asked;

            // Filters designed here at the clamped values are the reference. Comparing responses
            // shows that the layer's filters were really designed for this rate, beyond toneHz and
            // fromHz being stored. The peak's gain of 10^0.4 is 8 dB.
            IirPair expectTone, expectFrom;
            expectTone.setPeak (sr, (float) c.tone, 0.6f, std::pow (10.0f, 0.4f));
            expectFrom.setHighPass (sr, (float) c.from, 0.7071f);
            for (const double f : { 100.0, 1000.0, 5000.0 })
            {
                EXPECT_FLOAT_EQ ((float) layer.tonePeak.getMagnitudeForFrequency (f, sr), (float) expectTone.getMagnitudeForFrequency (f, sr));
                EXPECT_FLOAT_EQ ((float) layer.fromHighPass.getMagnitudeForFrequency (f, sr), (float) expectFrom.getMagnitudeForFrequency (f, sr));
            }
        }
}
TEST (ClickLayer, ToneAndSourceMovesRedesignInPlace)
{
    // Automating "clickFreq" and "clickFrom" redesigns filters on the audio thread.
    auto t = test::makeKickTrack();
    ClickLayer layer;
    layer.prepare (48000.0, 90.0);
    // Kept for the end: the same addresses after the sweep show that the coefficients were not
    // moved to new objects.
    const auto* toneObject = layer.tonePeak.coefficients.get();
    const auto* fromObject = layer.fromHighPass.coefficients.get();
    double freq = 600.0;
    test::AllocationCounter counter;
    test::runChunks (t.left, t.right, 256, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         // Each chunk asks for a new pair. The sweep climbs by 10 % a chunk to
                         // about 6500, past the tone's upper limit, then starts over at 600; a
                         // tenth of it takes the source from 60 to 650, past its limit too.
                         freq = freq > 6000.0 ? 600.0 : freq * 1.1;
                         layer.update (80.0f, 30.0f, 20.0f, freq, freq / 10.0, true);
                         for (int i = 0; i < n; ++i)
                         {
                             layer.detect (ch, numChannels, i);
                             layer.process (ch, numChannels, i);
                         }
                         layer.snapToZero();
                     });
    EXPECT_EQ (counter.total(), 0);
    EXPECT_EQ (layer.tonePeak.coefficients.get(), toneObject);
    EXPECT_EQ (layer.fromHighPass.coefficients.get(), fromObject);
    EXPECT_TRUE (test::allFinite (t.left));
}
TEST (ClickLayer, HeldHitsStartedAtTheirSamplesAreTheHitsInPlace)
{
    // The chain's order: detection over a whole chunk, the hits it found held back and started
    // when the layer reaches their samples; against detect and process per sample. Blast mode
    // on, so the lock-out breaks too.
    const auto t = test::makeKickTrack();
    auto inPlace = t, held = t;
    ClickLayer a, b;
    for (auto* l : { &a, &b })
    {
        l->prepare (48000.0, 90.0);
        l->update (70.0f, 20.0f, 12.0f, 2500.0, 200.0, true);
    }
    int hits = 0;
    // Both runs use chunks of 333 so that snapToZero falls on the same samples; otherwise their
    // states could part.
    test::runChunks (inPlace.left, inPlace.right, 333, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         for (int i = 0; i < n; ++i)
                         {
                             a.detect (ch, numChannels, i);
                             a.process (ch, numChannels, i);
                         }
                         a.snapToZero();
                     });
    test::runChunks (held.left, held.right, 333, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         std::vector<LayerOnset> onsets;
                         for (int i = 0; i < n; ++i)
                         {
                             LayerOnset o;
                             o.i = i;
                             // The key filters and the level follower carry state, so they run on
                             // every sample, hit or not. The chunk is still dry throughout this
                             // pass, as process has not written to it yet.
                             const float k = peakThrough (b.key, ch, numChannels, i);
                             const float bp = peakThrough (b.blastKey, ch, numChannels, i);
                             const float level = b.voice.levelEnv.process (peakOf (ch, numChannels, i));
                             if (b.detectPeaksHeld (k, bp, level, o))
                                 onsets.push_back (o);
                         }
                         hits += (int) onsets.size();
                         size_t next = 0;
                         for (int i = 0; i < n; ++i)
                         {
                             // Onsets were collected in rising order, so one cursor is enough. By
                             // now levelEnv has run to the chunk's end, so start has to work from
                             // what the onset recorded at its own sample.
                             for (; next < onsets.size() && onsets[next].i == i; ++next)
                                 b.voice.start (onsets[next]);
                             b.process (ch, numChannels, i);
                         }
                         b.snapToZero();
                     });
    // Without hits both outputs would be the untouched track, and the comparison would pass while
    // proving nothing.
    EXPECT_GT (hits, 2);
    for (int i = 0; i < t.size(); ++i)
    {
        ASSERT_EQ (inPlace.left[(size_t) i], held.left[(size_t) i]) << i;
        ASSERT_EQ (inPlace.right[(size_t) i], held.right[(size_t) i]) << i;
    }
    // A difference in the voices that has not reached the audio yet would show here.
    EXPECT_EQ (a.voice.norm, b.voice.norm);
    EXPECT_EQ (a.voice.hitGain, b.voice.hitGain);
    EXPECT_EQ (a.voice.envelope, b.voice.envelope);
}
} // namespace ambrelo
